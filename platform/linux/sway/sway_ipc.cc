/*
 * Sends one request over a unix socket and reads the one reply, under a deadline that covers the
 * whole exchange. request() connects if needed, writes the framed message, reads the fixed-size
 * header and then as many bytes as the header announces. The socket stays open between requests.
 * It is closed whenever an exchange breaks off midway, since the next bytes could then belong to
 * an old reply. Requests on one channel must not overlap, as nothing in a reply tells which
 * request it answers.
 */
#include "platform/linux/sway/sway_ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vesk::platform::sway {
namespace {

constexpr std::string_view kMagic = "i3-ipc";

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time-out as "wait for ever". Zero makes it look
// once and return.
int millisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // The time left is worked out anew on each turn, so a wait interrupted by signals does not
    // stretch the deadline.
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, millisLeft(deadline));
    // A hang-up or error counts as ready too: the send or recv that follows then reports what
    // happened.
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool writeAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!waitFor(fd, POLLOUT, deadline)) return false;
    // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into an
    // error; otherwise SIGPIPE would by default end the process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      // The socket does not block, so EAGAIN can follow a wait that said ready. Going round again
      // passes through waitFor, which keeps the deadline in force.
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Succeeds only with exactly `size` bytes. A size of zero succeeds at once without waiting, which
// is what a reply with an empty payload needs.
bool readAll(int fd, char* into, std::size_t size, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < size) {
    if (!waitFor(fd, POLLIN, deadline)) return false;
    const ssize_t n = ::recv(fd, into + got, size - got, 0);
    // The peer closed the connection before the full amount arrived.
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void putWord(std::string* out, std::uint32_t v) {
  char bytes[sizeof v];
  std::memcpy(bytes, &v, sizeof v);
  out->append(bytes, sizeof v);
}

std::uint32_t wordAt(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  // memcpy because the words start at offsets 6 and 10, which need not be aligned for a 32-bit
  // read. The caller makes sure that four bytes are there.
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

}  // namespace

std::string encodeMessage(MessageType type, std::string_view payload) {
  // The magic's 6 bytes and two words of 4 make up the 14 bytes of kHeaderSize.
  std::string out(kMagic);
  putWord(&out, static_cast<std::uint32_t>(payload.size()));
  putWord(&out, static_cast<std::uint32_t>(type));
  out.append(payload);
  return out;
}

std::optional<Header> decodeHeader(std::string_view bytes) {
  if (bytes.size() < kHeaderSize || bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  return Header{wordAt(bytes, kMagic.size()), wordAt(bytes, kMagic.size() + 4)};
}

SocketChannel::SocketChannel(std::string path, double timeoutSeconds)
    : path_(std::move(path)), timeoutSeconds_(timeoutSeconds) {}

SocketChannel::~SocketChannel() { disconnect(); }

void SocketChannel::disconnect() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the channel as unconnected, so a second call does nothing and the next request connects
  // again.
  fd_ = -1;
}

bool SocketChannel::connectSocket() {
  if (fd_ >= 0) return true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equal length is refused as well, which leaves room for the closing zero that the cleared
  // address already holds.
  if (path_.empty() || path_.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path_.data(), path_.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // A local stream socket connects at once or not at all; a listener whose
  // backlog is full is as good as gone.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

std::optional<std::string> SocketChannel::request(MessageType type, std::string_view payload) {
  if (!connectSocket()) return std::nullopt;
  // One deadline for writing, header and body together: with a time-out of 1 second, a header that
  // took 0.7 leaves 0.3 for the body.
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(timeoutSeconds_));
  char head[kHeaderSize];
  std::optional<Header> header;
  // The order matters: the length is checked against the limit before the body is allocated, so a
  // wrong header cannot ask for up to 4 GiB.
  if (!writeAll(fd_, encodeMessage(type, payload), deadline) || !readAll(fd_, head, sizeof head, deadline) ||
      !(header = decodeHeader(std::string_view(head, sizeof head))) || header->length > kMaxPayload) {
    // The stream's place is lost: the next request starts a new one.
    disconnect();
    return std::nullopt;
  }
  std::string body(header->length, '\0');
  if (!readAll(fd_, body.data(), body.size(), deadline)) {
    disconnect();
    return std::nullopt;
  }
  // The body has been read in full by now, so the stream stands at the start of the next message
  // and the connection can stay open.
  if (header->type != static_cast<std::uint32_t>(type)) return std::nullopt;
  return body;
}

}  // namespace vesk::platform::sway
