// The D-Bus side of the accessibility backend: finding the session's
// accessibility bus, and calls to accessible objects on it that always end
// within a bounded time and report failure as a result code.
//
// Contract:
//   * Nothing is connected until first needed. The accessibility bus address
//     comes from AT_SPI_BUS_ADDRESS or, failing that, from the session bus's
//     org.a11y.Bus service; the session bus is only ever reached through
//     DBUS_SESSION_BUS_ADDRESS or $XDG_RUNTIME_DIR/bus (never by starting a
//     bus of its own). Only the socket entries of any address are used
//     (atspi_address.h): no address makes this process start a program. When no bus can be reached every call fails with
//     kAXErrorAPIDisabled, and connecting is not tried again.
//   * Registering with a bus daemon waits at most kCallTimeout, and so do
//     the session bus's answers; a daemon that does not answer in time
//     counts as no bus.
//   * Every call waits at most kCallTimeout. An owner that has let a call
//     time out is taken to be hung: for kHungHoldOff further calls to it
//     fail at once with kAXErrorCannotComplete instead of waiting again
//     (one hung application must not make a tool wait once per attribute).
//   * Failures map to result codes as atspi_errors.h says; a timed-out call
//     to an owner that has meanwhile left the bus reads as
//     kAXErrorInvalidUIElement. An owner seen gone stays gone (unique bus
//     names are never reused): later calls to it fail at once.
//   * callMany sends its calls without waiting for each reply (at most
//     kMaxInFlight at a time) and answers in request order. The replies it
//     keeps together take at most kMaxBatchReplies bytes: one that would
//     pass that fails (kAXErrorFailure, as an unreadable reply), and so does
//     a reply longer than kMaxReply (atspi_wire.h).
//   * A request's deadline (limitTo), once passed, fails every call at once
//     with kAXErrorCannotComplete, as unanswered; no call waits past it. A
//     slow application thus holds a request no longer than its deadline.
//   * Everything happens on the calling thread; no thread is started.
//     libdbus connects to the buses and builds and checks every message;
//     calls to the accessibility bus and to applications' own sockets are
//     sent and received through a Wire (atspi_wire.h): a batch of calls is
//     one write, and replies are matched to calls by serial. Arguments and
//     replies are GVariants, except that a call may ask for the reply
//     message itself, of a signature it names, and read it with libdbus's
//     iterators (atspi_reply_read.h).
//   * An application called often (kDirectAfterCalls) is asked for its own
//     accessibility socket (GTK offers one, Qt does not) and called there
//     directly, without the bus daemon in between; if that connection
//     breaks, calls go through the bus again.
//   * Neither the connections nor a lost bus ever end the process, and
//     nothing is written to standard error.
//
// Not thread-safe; one instance per process is enough.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_BUS_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_BUS_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/linux/atspi/atspi_identity.h"
#include "platform/platform.h"

// GLib and libdbus types, declared here so that users of this header need
// neither.
typedef struct _GVariant GVariant;
typedef struct _GVariantType GVariantType;
typedef struct DBusConnection DBusConnection;
typedef struct DBusMessage DBusMessage;

namespace vesk::platform::atspi {

class Wire;

inline constexpr std::chrono::milliseconds kCallTimeout{1000};
inline constexpr std::chrono::milliseconds kHungHoldOff{3000};
inline constexpr size_t kMaxInFlight = 64;
inline constexpr int kDirectAfterCalls = 16;
inline constexpr size_t kMaxBatchReplies = 64u * 1024 * 1024;

struct VariantDeleter {
  void operator()(GVariant* v) const;
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// Takes ownership of a (possibly floating) reference.
VariantPtr adopt(GVariant* v);

struct MessageDeleter {
  void operator()(DBusMessage* m) const;
};
using MessagePtr = std::unique_ptr<DBusMessage, MessageDeleter>;

// A Call's replySignature that takes a reply of any signature: for a reply
// whose reader tells its layouts apart itself.
inline constexpr const char* kAnySignature = "*";

struct Reply {
  VariantPtr value;  // the reply's tuple, when the call succeeded
  AXError error = kAXErrorSuccess;
  // No reply came within the time-out while the owner stayed on the bus
  // (error is kAXErrorCannotComplete): busy, hung, or still carrying out.
  bool unanswered = false;
  // The reply itself instead of `value`, when the call named its signature.
  MessagePtr message = nullptr;
  size_t length = 0;  // bytes of the reply message, when one came
  bool ok() const { return error == kAXErrorSuccess && (value != nullptr || message != nullptr); }
};

// An argument that goes into the message as it is, without a GVariant in
// between: a text with static storage (an interface or property name), or
// a 32-bit number.
using PlainArg = std::variant<const char*, std::int32_t, std::uint32_t>;

struct Call {
  ObjectRef object;
  const char* interface = nullptr;
  const char* method = nullptr;
  VariantPtr args;                           // a tuple, or null for none
  const GVariantType* replyType = nullptr;  // checked when given
  bool mayTakeLong = false;                  // a time-out does not mark the owner hung
  bool sendOnce = false;                     // a change: never sent again on another connection
  // When given, the reply is kept as the message (Reply::message), which
  // must have exactly this D-Bus signature ("u", "a(so)", "v", ...); no
  // GVariant is made of it, and replyType is not looked at.
  const char* replySignature = nullptr;
  std::vector<PlainArg> plainArgs = {};  // after `args`
};

class AccessibilityBus {
 public:
  AccessibilityBus();
  ~AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  // Whether accessibility is switched on for the session (org.a11y.Status
  // IsEnabled); nothing when the session's accessibility service cannot be
  // reached.
  std::optional<bool> enabled();

  // Whether the accessibility bus can be used (connecting on first use).
  bool reachable();

  // Whether the owner of this bus name has been seen leaving the bus.
  bool gone(const std::string& bus) const { return gone_.count(bus) != 0; }

  // No call waits past `deadline`, and none is made after it.
  void limitTo(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }

  Reply call(Call c);
  std::vector<Reply> callMany(std::vector<Call> calls);

  // A property of the object's interface, unwrapped from its variant.
  Reply property(const ObjectRef& o, const char* interface, const char* name);
  AXError setProperty(const ObjectRef& o, const char* interface, const char* name, VariantPtr value);

  // The process behind a bus name, asked of the bus daemon once per name
  // (unique names are never reused).
  AXError pidOf(const std::string& bus, pid_t* out);

  // The applications registered with the accessibility registry, in its
  // order (the objects are their root objects).
  std::vector<ObjectRef> applications();

 private:
  DBusConnection* session();
  Wire* a11y();
  DBusMessage* message(const Call& c);
  Reply send(Wire* via, const Call& c);
  // The reply to a call queued on `via` as `serial` (0: it could not be).
  Reply receive(Wire* via, std::uint32_t serial, std::chrono::steady_clock::time_point due, const Call& c);
  Reply finish(const Call& c, DBusMessage* reply, const char* errorName);
  // The connection to call this owner on: its own socket, or the bus.
  Wire* route(const std::string& bus);
  // Whether `via` was an owner's own socket and has broken; forgets it.
  bool lost(Wire* via, const std::string& bus);
  AXError failure(const ObjectRef& o, const char* errorName, bool mayTakeLong);
  bool hung(const std::string& bus);
  bool pastDeadline() const;
  // When a call made now is given up: its own time-out or the deadline.
  std::chrono::steady_clock::time_point dueForCall() const;

  DBusConnection* session_ = nullptr;
  bool sessionTried_ = false;
  std::unique_ptr<Wire> a11y_;
  bool a11yTried_ = false;
  std::map<std::string, std::chrono::steady_clock::time_point> hungSince_;
  std::map<std::string, pid_t> pids_;
  std::set<std::string> gone_;
  std::map<std::string, std::unique_ptr<Wire>> direct_;  // null: asked, none
  std::map<std::string, int> callsTo_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_BUS_H_
