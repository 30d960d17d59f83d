#include "platform/linux/atspi/atspi_wire.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace vesk::platform::atspi {
namespace {

// D-Bus's fixed header: endianness, type, flags, version, body length,
// serial, length of the header fields array.
constexpr size_t kFixedHeader = 16;
constexpr size_t kReadChunk = 64 * 1024;
// Headers carry a handful of short fields; libdbus's own messages stay far
// below this.
constexpr size_t kLongestHeader = 64 * 1024;

int millisUntil(Wire::Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Wire::Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left) + 1;
}

std::optional<std::uint32_t> wordAt(std::string_view m, size_t at, bool little) {
  if (at + 4 > m.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(m[at + (little ? i : 3 - i)]));
    v |= byte << (8 * i);
  }
  return v;
}

// The length of the header fields array, padded to where the body starts.
std::optional<std::uint32_t> headerFieldsLength(std::string_view m) {
  if (m.size() < kFixedHeader || (m[0] != 'l' && m[0] != 'B')) return std::nullopt;
  const std::optional<std::uint32_t> fields = wordAt(m, 12, m[0] == 'l');
  if (!fields || *fields > kMaxMessage) return std::nullopt;
  return (*fields + 7) / 8 * 8;
}

}  // namespace

std::optional<std::uint32_t> replySerialOf(std::string_view m) {
  if (m.size() < kFixedHeader || (m[0] != 'l' && m[0] != 'B')) return std::nullopt;
  const bool little = m[0] == 'l';
  auto word = [&](size_t at) { return wordAt(m, at, little); };
  auto align = [](size_t at, size_t to) { return (at + to - 1) / to * to; };
  const std::optional<std::uint32_t> fieldsLength = word(12);
  if (!fieldsLength) return std::nullopt;
  const size_t end = kFixedHeader + *fieldsLength;
  if (end > m.size()) return std::nullopt;
  constexpr unsigned char kReplySerialField = 5;
  // Each field: a code, a one-type signature, then the value.
  for (size_t at = kFixedHeader; (at = align(at, 8)) < end;) {
    if (at + 4 > end) return std::nullopt;
    const auto code = static_cast<unsigned char>(m[at]);
    if (m[at + 1] != 1 || m[at + 3] != '\0') return std::nullopt;
    const char type = m[at + 2];
    at += 4;
    switch (type) {
      case 'u':
      case 'h': {
        at = align(at, 4);
        const std::optional<std::uint32_t> v = word(at);
        if (!v || at + 4 > end) return std::nullopt;
        if (code == kReplySerialField && type == 'u') return v;
        at += 4;
        break;
      }
      case 's':
      case 'o': {
        at = align(at, 4);
        const std::optional<std::uint32_t> length = word(at);
        if (!length || *length > end) return std::nullopt;
        at += 4 + *length + 1;
        break;
      }
      case 'g': {
        if (at >= end) return std::nullopt;
        at += 1 + static_cast<unsigned char>(m[at]) + 1;
        break;
      }
      default:
        return std::nullopt;
    }
    if (at > end) return std::nullopt;
  }
  return std::nullopt;
}

void MessageStream::consume(size_t n) {
  start_ += n;
  // Keep the buffer from growing with what has been read.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
}

void MessageStream::append(const char* data, size_t n) {
  if (skipping_ > 0) {
    const size_t passed = std::min(skipping_, n);
    skipping_ -= passed;
    data += passed;
    n -= passed;
  }
  buffer_.append(data, n);
}

MessageStream::Next MessageStream::next(DBusMessage** out, std::optional<std::uint32_t>* unusableReplyTo,
                                        size_t* length) {
  *out = nullptr;
  if (invalid_) return Next::kInvalid;
  if (skipping_ > 0) return Next::kNeedMore;
  const size_t have = buffer_.size() - start_;
  if (have < kFixedHeader) return Next::kNeedMore;
  const char* at = buffer_.data() + start_;
  // libdbus reads the lengths from the fixed header (and refuses a header
  // whose byte order or lengths are not D-Bus's); it answers 0 while it
  // cannot yet tell.
  const int need = dbus_message_demarshal_bytes_needed(at, static_cast<int>(std::min<size_t>(have, INT_MAX)));
  if (need < 0 || static_cast<size_t>(need) > kMaxMessage) {
    invalid_ = true;
    return Next::kInvalid;
  }
  // Another protocol version: nothing after it can be trusted either.
  if (at[3] != DBUS_MAJOR_PROTOCOL_VERSION) {
    invalid_ = true;
    return Next::kInvalid;
  }
  if (need == 0) return Next::kNeedMore;
  const auto whole = static_cast<size_t>(need);
  if (whole > longest_) {
    // Only its header is waited for, to learn which call it answers; a
    // header too long to be an honest one is not waited for either.
    const std::optional<std::uint32_t> fields = headerFieldsLength(std::string_view(at, have));
    const size_t header = fields ? kFixedHeader + *fields : 0;
    if (fields && header <= kLongestHeader && have < header) return Next::kNeedMore;
    if (unusableReplyTo != nullptr) *unusableReplyTo = replySerialOf(std::string_view(at, std::min(have, whole)));
    const size_t here = std::min(have, whole);
    consume(here);
    skipping_ = whole - here;
    return Next::kUnusable;
  }
  if (whole > have) return Next::kNeedMore;
  DBusError err;
  dbus_error_init(&err);
  DBusMessage* m = dbus_message_demarshal(at, need, &err);
  dbus_error_free(&err);
  if (m == nullptr) {
    // Its length is known, so the messages after it are still found.
    if (unusableReplyTo != nullptr) *unusableReplyTo = replySerialOf(std::string_view(at, whole));
    consume(whole);
    return Next::kUnusable;
  }
  consume(whole);
  *out = m;
  if (length != nullptr) *length = whole;
  return Next::kMessage;
}

std::unique_ptr<Wire> Wire::adopt(DBusConnection* c) {
  int fd = -1;
  if (c == nullptr || !dbus_connection_get_socket(c, &fd) || fd < 0) return nullptr;
  // Whatever libdbus has read and not handed out is not for any call of
  // ours (a bus's NameAcquired): dropped here, as the Wire drops it later.
  while (DBusMessage* m = dbus_connection_pop_message(c)) dbus_message_unref(m);
  return std::unique_ptr<Wire>(new Wire(c, fd));
}

std::unique_ptr<Wire> Wire::overSocket(int fd) {
  if (fd < 0) return nullptr;
  return std::unique_ptr<Wire>(new Wire(nullptr, fd));
}

Wire::~Wire() {
  for (auto& [serial, held] : arrived_) dbus_message_unref(held.message);
  if (connection_ != nullptr) {
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
  } else {
    ::close(fd_);
  }
}

std::uint32_t Wire::queue(DBusMessage* call) {
  if (broken_) return 0;
  if (++lastSerial_ == 0) ++lastSerial_;
  const std::uint32_t serial = lastSerial_;
  dbus_message_set_serial(call, serial);
  char* bytes = nullptr;
  int length = 0;
  if (!dbus_message_marshal(call, &bytes, &length)) return 0;
  out_.append(bytes, static_cast<size_t>(length));
  dbus_free(bytes);
  awaited_.insert(serial);
  return serial;
}

bool Wire::flush(Clock::time_point deadline) {
  size_t sent = 0;
  while (!broken_ && sent < out_.size()) {
    ssize_t n = ::send(fd_, out_.data() + sent, out_.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The peer is slow to read: what it answers meanwhile is read so that
      // neither side waits on the other's full buffer.
      pollfd p{fd_, POLLOUT | POLLIN, 0};
      int ready = ::poll(&p, 1, millisUntil(deadline));
      if (ready > 0 && (p.revents & POLLIN) != 0) {
        read(Clock::now());
        continue;
      }
      if (ready > 0 && (p.revents & POLLOUT) != 0) continue;
      if (ready < 0 && errno == EINTR) continue;
    }
    breakDown();
  }
  out_.erase(0, sent);
  return !broken_ && out_.empty();
}

bool Wire::read(Clock::time_point deadline) {
  bool gotSome = false;
  // After a short read the socket was empty: wait before reading again
  // rather than spend a read on learning that it still is.
  bool mayHold = !drained_;
  for (;;) {
    if (!mayHold) {
      if (gotSome) return true;
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, millisUntil(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      if ((p.revents & POLLIN) == 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        breakDown();
        return false;
      }
    }
    char chunk[kReadChunk];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      in_.append(chunk, static_cast<size_t>(n));
      DBusMessage* m = nullptr;
      MessageStream::Next next;
      std::optional<std::uint32_t> unusable;
      size_t length = 0;
      while ((next = in_.next(&m, &unusable, &length)) == MessageStream::Next::kMessage ||
             next == MessageStream::Next::kUnusable) {
        if (next == MessageStream::Next::kMessage) {
          take(m, length);
        } else if (unusable && awaited_.erase(*unusable) != 0) {
          unusable_.insert(*unusable);
        }
        unusable.reset();
      }
      if (next == MessageStream::Next::kInvalid) {
        breakDown();
        return false;
      }
      gotSome = true;
      // A short read has emptied the socket; a full one may have left more.
      mayHold = static_cast<size_t>(n) == sizeof chunk;
      drained_ = !mayHold;
      if (Clock::now() >= deadline) return true;
      continue;
    }
    if (n == 0) {
      breakDown();
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      breakDown();
      return false;
    }
    drained_ = true;
    mayHold = false;
  }
}

void Wire::take(DBusMessage* m, size_t length) {
  const int type = dbus_message_get_type(m);
  if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
    const std::uint32_t to = dbus_message_get_reply_serial(m);
    if (awaited_.erase(to) != 0) {
      if (held_ + length <= kMaxHeld) {
        arrived_[to] = Held{m, length};
        held_ += length;
        return;
      }
      unusable_.insert(to);
    }
  }
  dbus_message_unref(m);
}

Wire::Outcome Wire::await(std::uint32_t serial, Clock::time_point deadline, DBusMessage** reply, size_t* length) {
  *reply = nullptr;
  for (;;) {
    if (auto it = arrived_.find(serial); it != arrived_.end()) {
      *reply = it->second.message;
      if (length != nullptr) *length = it->second.length;
      held_ -= it->second.length;
      arrived_.erase(it);
      return Outcome::kReply;
    }
    if (unusable_.erase(serial) != 0) return Outcome::kUnusable;
    if (broken_ || awaited_.count(serial) == 0) return Outcome::kBroken;
    const bool gotSome = read(deadline);
    if (!gotSome && broken_) continue;  // a reply may have come before the end
    // A peer that keeps other messages coming holds no call past its time.
    if (Clock::now() >= deadline && arrived_.count(serial) == 0 && unusable_.count(serial) == 0) {
      abandon(serial);
      return Outcome::kTimedOut;
    }
  }
}

void Wire::abandon(std::uint32_t serial) {
  awaited_.erase(serial);
  unusable_.erase(serial);
  if (auto it = arrived_.find(serial); it != arrived_.end()) {
    dbus_message_unref(it->second.message);
    held_ -= it->second.length;
    arrived_.erase(it);
  }
}

void Wire::breakDown() {
  broken_ = true;
  out_.clear();
}

}  // namespace vesk::platform::atspi
