// One D-Bus connection's socket, spoken to without libdbus's connection
// machinery: calls go out many to a write, replies come in many to a read
// and are matched to their calls by serial.
//
// libdbus opens and authenticates the connection (and registers it with a
// bus daemon); from the hand-over on (Wire::adopt) only the Wire reads or
// writes its socket. libdbus still builds and checks every message: calls
// are turned into bytes with dbus_message_marshal, and what arrives is cut
// into messages and each checked whole by dbus_message_demarshal.
//
// Why: through libdbus every call costs a pending-call record, a ready-made
// time-out error reply, a lock round and its own sendmsg, and every reply a
// poll and reads of at most 2 KiB; for a tree of a few hundred elements
// that was about half of the processor time of the whole tool.
//
// Contract:
//   * queue() gives a method call its serial and keeps its bytes; nothing is
//     written before flush(), which writes all that is queued.
//   * await() reads until the reply (method return or error) to a serial has
//     come and hands it over, or the deadline passes, or the connection
//     breaks. Replies to other calls still awaited are kept for their own
//     await(); anything else that arrives (signals, calls, replies to calls
//     given up) is dropped.
//   * The connection breaks for good when the peer closes it, a read or
//     write fails, or the peer sends bytes that are not a well-formed
//     message or a message longer than kMaxMessage: nothing after them could
//     be trusted to be framed right. Every call still awaited then fails.
//   * Memory is bounded whatever peers send: a message longer than kMaxReply
//     is passed over as it streams in, never held whole, and fails its call
//     (kUnusable); replies held for calls not yet awaited take at most
//     kMaxHeld bytes, and one that would pass that fails its call too.
//
// Not thread-safe.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_WIRE_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_WIRE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

typedef struct DBusConnection DBusConnection;
typedef struct DBusMessage DBusMessage;

namespace vesk::platform::atspi {

// libdbus's own limit for one message.
inline constexpr size_t kMaxMessage = 128u * 1024 * 1024;
// The longest message taken in. No accessibility reply comes near it (a
// text of several million characters does); one that does comes from a
// broken or hostile peer, and holding it would cost the tool three times
// its size.
inline constexpr size_t kMaxReply = 16u * 1024 * 1024;
// The most that replies waiting for their await() may hold together.
inline constexpr size_t kMaxHeld = 64u * 1024 * 1024;

// Cuts a byte stream into D-Bus messages.
class MessageStream {
 public:
  // kUnusable: a message that libdbus will not take (one that carries file
  // descriptors, which a plain read leaves behind, or a body that does not
  // match its signature), or one longer than `longest`. It is skipped (a
  // long one as its bytes come, without holding them); the stream goes on.
  enum class Next { kMessage, kNeedMore, kInvalid, kUnusable };

  explicit MessageStream(size_t longest = kMaxReply) : longest_(longest) {}

  void append(const char* data, size_t n);
  // The next whole message (owned by the caller) in *out, when kMessage,
  // and its length in bytes in *length; when kUnusable, *unusableReplyTo is
  // the call it answers, if it says. kInvalid (the bytes are not D-Bus
  // messages) stays kInvalid.
  Next next(DBusMessage** out, std::optional<std::uint32_t>* unusableReplyTo = nullptr, size_t* length = nullptr);
  size_t buffered() const { return buffer_.size() - start_; }

 private:
  void consume(size_t n);

  size_t longest_;
  std::string buffer_;
  size_t start_ = 0;
  size_t skipping_ = 0;  // bytes of a long message still to pass over
  bool invalid_ = false;
};

// The serial of the call a marshalled message answers (its REPLY_SERIAL
// header field), read from the bytes alone; nothing when it has none or
// the header cannot be read.
std::optional<std::uint32_t> replySerialOf(std::string_view message);

class Wire {
 public:
  using Clock = std::chrono::steady_clock;
  // kUnusable: the reply came but could not be read; only its call fails.
  enum class Outcome { kReply, kTimedOut, kBroken, kUnusable };

  // Takes over an authenticated (and, on a bus, registered) connection whose
  // incoming queue libdbus has emptied; null when it has no socket. The Wire
  // closes and releases the connection when it goes.
  static std::unique_ptr<Wire> adopt(DBusConnection* c);
  // Takes over a connected socket whose authentication is done (tests speak
  // to a Wire through one end of a socket pair); closes it when it goes.
  static std::unique_ptr<Wire> overSocket(int fd);
  ~Wire();
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  // The serial given to the call, or 0 when it could not be turned into
  // bytes (or the connection is broken).
  std::uint32_t queue(DBusMessage* call);
  // Writes everything queued; false (and broken) when it cannot be written
  // by the deadline.
  bool flush(Clock::time_point deadline);
  // The reply to `serial`, owned by the caller, when kReply; its length in
  // bytes in *length when asked.
  Outcome await(std::uint32_t serial, Clock::time_point deadline, DBusMessage** reply, size_t* length = nullptr);
  // Stops waiting for a reply (its time is up); a late one is dropped.
  void abandon(std::uint32_t serial);

  bool broken() const { return broken_; }

 private:
  Wire(DBusConnection* c, int fd) : connection_(c), fd_(fd) {}
  // Reads what the socket holds, waiting until the deadline for something.
  // False when nothing came in time or the connection broke.
  bool read(Clock::time_point deadline);
  void take(DBusMessage* m, size_t length);
  void breakDown();

  DBusConnection* connection_;
  int fd_;
  bool broken_ = false;
  bool drained_ = false;  // the last read left the socket empty
  std::uint32_t lastSerial_ = 0x10000;  // clear of the serials libdbus used
  std::string out_;
  MessageStream in_;
  std::unordered_set<std::uint32_t> awaited_;
  struct Held {
    DBusMessage* message;
    size_t length;
  };
  std::unordered_map<std::uint32_t, Held> arrived_;
  size_t held_ = 0;  // bytes in arrived_
  // Calls whose reply came and could not be read.
  std::unordered_set<std::uint32_t> unusable_;
};

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_WIRE_H_
