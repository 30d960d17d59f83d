/*
 * Talks to the window-list extension over a private session bus connection that is opened lazily
 * and kept in bus_ between calls. Each public operation builds a method call, passes it down
 * through callAndWait, which gets a live connection from bus(), and on to sendAndWait, which
 * blocks for the reply. Failures along that path collapse into a null reply, which the public
 * methods turn into nullopt or false. Messages change hands on the way down: whoever receives one
 * must unref it, on failure too.
 */
#include "platform/linux/gnome/gnome_shell_source.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/linux/atspi/atspi_address.h"
#include "platform/linux/gnome/gnome_window_list.h"

namespace vesk::platform {
namespace {

constexpr const char* kDaemonName = "org.freedesktop.DBus";
constexpr const char* kDaemonPath = "/org/freedesktop/DBus";

// Replies larger than a window list can be are not read (libdbus's own
// limit is 128 MiB).
constexpr long kMaxMessageBytes = static_cast<long>(gnome::kMaxWindowListBytes) + 4096;

std::optional<std::string> sessionBusAddress() {
  // Only unix sockets: no entry may make this process start a program
  // (unixexec:, autolaunch:), and the bus the Shell of this login serves
  // is a local socket.
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr) {
    // An address that yields no socket entries counts as unset, so the lookup goes on to the
    // runtime folder.
    if (std::string address = atspi::socketEntries(env, atspi::AddressOf::kPeer); !address.empty()) return address;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  const std::string path = std::string(runtime) + "/bus";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  // Characters such as a comma or a semicolon have a meaning in a D-Bus address, so the path is
  // escaped: a space becomes %20, while /run/user/1000/bus stays as it is.
  char* escaped = dbus_address_escape_value(path.c_str());
  if (escaped == nullptr) return std::nullopt;
  std::string address = std::string("unix:path=") + escaped;
  dbus_free(escaped);
  return address;
}

// libdbus wants a private connection closed before its last reference is dropped. Clearing the
// caller's pointer makes a second release harmless.
void release(DBusConnection*& c) {
  if (c == nullptr) return;
  dbus_connection_close(c);
  dbus_connection_unref(c);
  c = nullptr;
}

// Takes ownership of `m`, and accepts null so that a failed message constructor can be passed
// straight in. An error reply, a time-out and a lost connection all come back as null; the error
// text is dropped.
DBusMessage* sendAndWait(DBusConnection* c, DBusMessage* m, int timeoutMs) {
  if (m == nullptr) return nullptr;
  DBusError err;
  dbus_error_init(&err);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(c, m, timeoutMs, &err);
  dbus_message_unref(m);
  dbus_error_free(&err);
  return reply;
}

// libdbus would otherwise authenticate inside the first call and there
// wait, whatever the call's time-out, for a peer that accepted the
// connection but never speaks.
bool authenticate(DBusConnection* c, int timeoutMs) {
  // One fixed deadline for the whole loop: dbus_connection_read_write returns after any traffic,
  // so a fresh time-out for each round could add up without end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!dbus_connection_get_is_authenticated(c)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond left truncates to 0 and counts as expired. This also keeps a
    // negative value from reaching read_write, where -1 means wait for ever.
    if (left.count() <= 0 || !dbus_connection_get_is_connected(c)) return false;
    dbus_connection_read_write(c, static_cast<int>(left.count()));
  }
  return true;
}

// dbus_bus_register would wait for the daemon as long as libdbus's default
// (25 s).
bool hello(DBusConnection* c, int timeoutMs) {
  DBusMessage* reply =
      sendAndWait(c, dbus_message_new_method_call(kDaemonName, kDaemonPath, kDaemonName, "Hello"), timeoutMs);
  if (reply == nullptr) return false;
  const char* name = nullptr;
  // `name` points into the reply, so the reply is released only after the name has been handed to
  // libdbus.
  const bool ok = dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
                  dbus_bus_set_unique_name(c, name);
  dbus_message_unref(reply);
  return ok;
}

DBusMessage* extensionCall(const char* method) {
  return dbus_message_new_method_call(kGnomeWindowListName, kGnomeWindowListPath, kGnomeWindowListInterface, method);
}

// A value outside the enumerators gives null, and request() then refuses before building a
// message.
const char* methodOf(WindowRequest what) {
  switch (what) {
    case WindowRequest::kActivate:
      return "Activate";
    case WindowRequest::kRaise:
      return "Raise";
    case WindowRequest::kMinimize:
      return "Minimize";
    case WindowRequest::kRestore:
      return "Restore";
    case WindowRequest::kClose:
      return "Close";
  }
  return nullptr;
}

// Mutter places whole pixels of a signed 32-bit space; sizes are positive.
std::optional<dbus_int32_t> whole(double v, bool size) {
  // Infinities and NaN go first, then fractions: 640.0 passes, 10.5 does not. The range check must
  // come before the cast, since converting an out-of-range double to an integer is undefined. A
  // position may be -20, but a size starts at 1.
  if (!std::isfinite(v) || v != std::floor(v)) return std::nullopt;
  if (v < (size ? 1.0 : double(std::numeric_limits<dbus_int32_t>::min())) ||
      v > double(std::numeric_limits<dbus_int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<dbus_int32_t>(v);
}

}  // namespace

// Clamped so that libdbus gets a positive, finite wait: 0.3 becomes 300 ms, 0 becomes 1 ms and 100
// becomes 60000 ms.
GnomeShellSource::GnomeShellSource(double timeoutSeconds)
    : timeoutMs_(static_cast<int>(std::lround(std::clamp(timeoutSeconds, 0.001, 60.0) * 1000))) {}

GnomeShellSource::~GnomeShellSource() { release(bus_); }

// Returns a connection that is authenticated and registered, or null. A failed attempt leaves bus_
// null, so the next call starts again from the environment.
DBusConnection* GnomeShellSource::bus() {
  if (bus_ != nullptr && dbus_connection_get_is_connected(bus_)) return bus_;
  release(bus_);
  const std::optional<std::string> address = sessionBusAddress();
  if (!address) return nullptr;
  DBusError err;
  dbus_error_init(&err);
  bus_ = dbus_connection_open_private(address->c_str(), &err);
  dbus_error_free(&err);
  if (bus_ == nullptr) return nullptr;
  // A bus that goes away must not take this process with it.
  dbus_connection_set_exit_on_disconnect(bus_, FALSE);
  // The 4096 bytes on top of the 16 MiB list limit leave room for the message around a list of
  // full size.
  dbus_connection_set_max_message_size(bus_, kMaxMessageBytes);
  if (!authenticate(bus_, timeoutMs_) || !hello(bus_, timeoutMs_)) release(bus_);
  return bus_;
}

DBusMessage* GnomeShellSource::callAndWait(DBusMessage* call) {
  DBusConnection* c = bus();
  if (c == nullptr) {
    // The call is taken even when there is no bus; it may itself be null, which dbus_message_unref
    // does not accept.
    if (call != nullptr) dbus_message_unref(call);
    return nullptr;
  }
  return sendAndWait(c, call, timeoutMs_);
}

// Nullopt means no usable answer, while an empty vector means the Shell reported no windows.
std::optional<std::vector<CompositorWindow>> GnomeShellSource::windows() {
  DBusMessage* reply = callAndWait(extensionCall("GetWindows"));
  if (reply == nullptr) return std::nullopt;
  std::optional<std::vector<CompositorWindow>> out;
  const char* text = nullptr;
  // The signature has to match exactly, because get_args alone would accept a string followed by
  // further arguments. `text` belongs to the reply, so it is parsed before the unref.
  if (dbus_message_has_signature(reply, "s") &&
      dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
    out = gnome::windowListOf(text);
  }
  dbus_message_unref(reply);
  return out;
}

bool GnomeShellSource::requested(DBusMessage* call) {
  DBusMessage* reply = callAndWait(call);
  if (reply == nullptr) return false;
  dbus_bool_t done = FALSE;
  const bool ok = dbus_message_has_signature(reply, "b") &&
                  dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &done, DBUS_TYPE_INVALID);
  dbus_message_unref(reply);
  return ok && done;
}

bool GnomeShellSource::request(WindowId window, WindowRequest what) {
  const char* method = methodOf(what);
  if (method == nullptr) return false;
  DBusMessage* call = extensionCall(method);
  if (call == nullptr) return false;
  // libdbus reads exactly four bytes through the pointer it is given, hence a local of its own
  // type.
  const dbus_uint32_t id = window;
  if (!dbus_message_append_args(call, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) {
    // The call has not been handed to requested() yet, so it is still ours to free.
    dbus_message_unref(call);
    return false;
  }
  return requested(call);
}

bool GnomeShellSource::setFrame(WindowId window, const Rect& frame) {
  // All four values are checked before a message exists, so a frame is sent complete or not at
  // all.
  const auto x = whole(frame.x, false), y = whole(frame.y, false);
  const auto width = whole(frame.width, true), height = whole(frame.height, true);
  if (!x || !y || !width || !height) return false;
  DBusMessage* call = extensionCall("SetFrame");
  if (call == nullptr) return false;
  const dbus_uint32_t id = window;
  if (!dbus_message_append_args(call, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INT32, &*x, DBUS_TYPE_INT32, &*y,
                                DBUS_TYPE_INT32, &*width, DBUS_TYPE_INT32, &*height, DBUS_TYPE_INVALID)) {
    dbus_message_unref(call);
    return false;
  }
  return requested(call);
}

}  // namespace vesk::platform
