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

int millisUntil(Wire::Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Wire::Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left) + 1;
}

}  // namespace

MessageStream::Next MessageStream::next(DBusMessage** out) {
  *out = nullptr;
  if (invalid_) return Next::kInvalid;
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
  if (need == 0 || static_cast<size_t>(need) > have) return Next::kNeedMore;
  DBusError err;
  dbus_error_init(&err);
  DBusMessage* m = dbus_message_demarshal(at, need, &err);
  dbus_error_free(&err);
  if (m == nullptr) {
    invalid_ = true;
    return Next::kInvalid;
  }
  start_ += static_cast<size_t>(need);
  // Keep the buffer from growing with what has been read.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  *out = m;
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
  for (auto& [serial, m] : arrived_) dbus_message_unref(m);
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
      while ((next = in_.next(&m)) == MessageStream::Next::kMessage) take(m);
      if (next == MessageStream::Next::kInvalid) {
        breakDown();
        return false;
      }
      gotSome = true;
      // A short read has emptied the socket; a full one may have left more.
      mayHold = static_cast<size_t>(n) == sizeof chunk;
      drained_ = !mayHold;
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

void Wire::take(DBusMessage* m) {
  const int type = dbus_message_get_type(m);
  if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
    const std::uint32_t to = dbus_message_get_reply_serial(m);
    if (awaited_.erase(to) != 0) {
      arrived_[to] = m;
      return;
    }
  }
  dbus_message_unref(m);
}

Wire::Outcome Wire::await(std::uint32_t serial, Clock::time_point deadline, DBusMessage** reply) {
  *reply = nullptr;
  for (;;) {
    if (auto it = arrived_.find(serial); it != arrived_.end()) {
      *reply = it->second;
      arrived_.erase(it);
      return Outcome::kReply;
    }
    if (broken_ || awaited_.count(serial) == 0) return Outcome::kBroken;
    if (!read(deadline)) {
      if (broken_) continue;  // a reply may have come before the end
      if (Clock::now() >= deadline) {
        abandon(serial);
        return Outcome::kTimedOut;
      }
    }
  }
}

void Wire::abandon(std::uint32_t serial) {
  awaited_.erase(serial);
  if (auto it = arrived_.find(serial); it != arrived_.end()) {
    dbus_message_unref(it->second);
    arrived_.erase(it);
  }
}

void Wire::breakDown() {
  broken_ = true;
  out_.clear();
}

}  // namespace vesk::platform::atspi
