// The IPC of sway and of the compositors that speak its protocol: one
// request, one reply, over the unix socket named in SWAYSOCK.
//
// A message is the magic "i3-ipc", the payload's length and the message type
// (both 32-bit, in the host's byte order), then the payload. Every wait on
// the compositor is bounded: a compositor that stops answering costs at
// most the channel's time-out, and its reply is then nothing.
#ifndef VESK_PLATFORM_LINUX_SWAY_SWAY_IPC_H_
#define VESK_PLATFORM_LINUX_SWAY_SWAY_IPC_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::platform::sway {

enum class MessageType : std::uint32_t {
  kRunCommand = 0,
  kGetTree = 4,
};

inline constexpr std::size_t kHeaderSize = 14;
// Larger replies are refused rather than read: a tree of thousands of
// windows stays far below this.
inline constexpr std::uint32_t kMaxPayload = 64u << 20;

// The bytes of one message.
std::string encodeMessage(MessageType type, std::string_view payload);

struct Header {
  std::uint32_t length = 0;
  std::uint32_t type = 0;
};
// The header at the start of `bytes` (at least kHeaderSize of them);
// nothing when the magic is wrong.
std::optional<Header> decodeHeader(std::string_view bytes);

// What answers requests: the compositor's socket, or a stand-in in tests.
class Channel {
 public:
  virtual ~Channel() = default;
  // The reply's payload to one request, nothing when the compositor cannot
  // be reached, does not answer in time, or answers with another type.
  virtual std::optional<std::string> request(MessageType type, std::string_view payload) = 0;
};

// A channel over a unix socket, connected on first use and again after a
// failure.
class SocketChannel final : public Channel {
 public:
  SocketChannel(std::string path, double timeoutSeconds);
  ~SocketChannel() override;
  SocketChannel(const SocketChannel&) = delete;
  SocketChannel& operator=(const SocketChannel&) = delete;

  std::optional<std::string> request(MessageType type, std::string_view payload) override;

 private:
  bool connectSocket();
  void disconnect();

  std::string path_;
  double timeoutSeconds_;
  int fd_ = -1;
};

}  // namespace vesk::platform::sway

#endif  // VESK_PLATFORM_LINUX_SWAY_SWAY_IPC_H_
