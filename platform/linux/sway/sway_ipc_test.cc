/*
 * Checks the sway IPC framing on plain strings, then the socket channel against a small server on
 * a real Unix socket. The server's thread takes one connection, reads a header and then as many
 * body bytes as it states, and sends back the raw bytes a plain function makes of them. The server
 * is built before the channel, so its socket already listens when the channel is given the path.
 * The failure cases swap in replies that are wrong, short or withheld and expect an empty result.
 */
#include "platform/linux/sway/sway_ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace vesk::platform::sway {
namespace {

TEST(SwayIpc, MessagesRoundTrip) {
  const std::string bytes = encodeMessage(MessageType::kRunCommand, "[con_id=7] focus");
  // Ten bytes of criterion, one space and five of command make the 16.
  ASSERT_EQ(bytes.size(), kHeaderSize + 16);
  EXPECT_EQ(bytes.substr(0, 6), "i3-ipc");
  std::optional<Header> h = decodeHeader(bytes);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->length, 16u);
  EXPECT_EQ(h->type, 0u);
  EXPECT_EQ(bytes.substr(kHeaderSize), "[con_id=7] focus");
  EXPECT_FALSE(decodeHeader("i3-ip"));
  // These 14 bytes are long enough for a header, so it is the wrong case of the magic that is
  // refused, not the length.
  EXPECT_FALSE(decodeHeader(std::string("i3-IPC") + std::string(8, '\0')));
}

// A compositor stand-in on a real socket: it answers each request with
// what `answer` makes of it, in its own thread.
class FakeCompositor {
 public:
  using Answer = std::string (*)(const Header&, const std::string&);

  // The thread starts last: a client that connects before serve() reaches accept waits in the
  // listen queue.
  explicit FakeCompositor(Answer answer) : answer_(answer) {
    // mkdtemp writes the unique name over the X's, so this must be a writable array.
    char dir[] = "/tmp/vesk-sway-ipc-XXXXXX";
    EXPECT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/ipc.sock";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The address was zeroed, so stopping one byte short leaves the terminator in place.
    std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    thread_ = std::thread([this] { serve(); });
  }
  // The shutdown wakes an accept that no client answered. With a client connected, join waits
  // until serve() sees it go, so a channel must be declared after its compositor and die first.
  ~FakeCompositor() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  void serve() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    for (;;) {
      char head[kHeaderSize];
      // MSG_WAITALL waits for the whole header; a smaller count means the client left or the read
      // failed.
      if (::recv(fd, head, sizeof head, MSG_WAITALL) != static_cast<ssize_t>(sizeof head)) break;
      std::optional<Header> h = decodeHeader(std::string_view(head, sizeof head));
      if (!h) break;
      std::string body(h->length, '\0');
      if (h->length > 0 && ::recv(fd, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size())) {
        break;
      }
      const std::string reply = answer_(*h, body);
      if (reply == "hang") {
        // Answers nothing, until the client gives up and goes.
        char c;
        (void)::recv(fd, &c, 1, 0);
        break;
      }
      // Without MSG_NOSIGNAL, writing to a client that has gone would kill the test process with
      // SIGPIPE.
      if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
    }
    ::close(fd);
  }

  Answer answer_;
  std::string dir_;
  std::string path_;
  int listener_ = -1;
  std::thread thread_;
};

TEST(SwayIpc, AsksAndReadsTheReplyOfTheSameType) {
  FakeCompositor compositor([](const Header& h, const std::string& body) {
    return encodeMessage(static_cast<MessageType>(h.type), "echo:" + body);
  });
  SocketChannel channel(compositor.path(), 5.0);
  EXPECT_EQ(channel.request(MessageType::kRunCommand, "focus"), "echo:focus");
  // The server accepts only once, so this second request has to travel over the first one's
  // connection.
  EXPECT_EQ(channel.request(MessageType::kGetTree, ""), "echo:") << "the connection serves many requests";
}

TEST(SwayIpc, AWrongOrMissingReplyIsNothing) {
  struct Case {
    const char* name;
    FakeCompositor::Answer answer;
  };
  const Case cases[] = {
      {"reply of another type",
       [](const Header&, const std::string&) { return encodeMessage(MessageType::kGetTree, "{}"); }},
      {"no magic", [](const Header&, const std::string&) { return std::string("xxxxxxxxxxxxxxxxxxxx"); }},
      {"reply cut short",
       [](const Header& h, const std::string&) {
         // The header promises ten bytes and three follow; the server then waits for another
         // request, so the rest never comes.
         return encodeMessage(static_cast<MessageType>(h.type), "0123456789").substr(0, kHeaderSize + 3);
       }},
      {"reply beyond any tree",
       [](const Header& h, const std::string&) {
         std::string m = encodeMessage(static_cast<MessageType>(h.type), "");
         const std::uint32_t huge = kMaxPayload + 1;
         // The length field lies right behind the six bytes of magic.
         std::memcpy(m.data() + 6, &huge, sizeof huge);
         return m;
       }},
      {"silence", [](const Header&, const std::string&) { return std::string("hang"); }},
  };
  for (const Case& c : cases) {
    FakeCompositor compositor(c.answer);
    SocketChannel channel(compositor.path(), 0.3);
    EXPECT_FALSE(channel.request(MessageType::kRunCommand, "focus")) << c.name;
  }
}

TEST(SwayIpc, NoCompositorIsNothing) {
  SocketChannel missing("/nonexistent/vesk-sway.sock", 0.3);
  EXPECT_FALSE(missing.request(MessageType::kGetTree, ""));
  // 200 characters do not fit a Unix socket address, whose path holds 108 bytes on Linux.
  SocketChannel tooLong(std::string(200, 'x'), 0.3);
  EXPECT_FALSE(tooLong.request(MessageType::kGetTree, ""));
}

}  // namespace
}  // namespace vesk::platform::sway
