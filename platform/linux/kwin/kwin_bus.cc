/*
 * Talks to KWin over a private libdbus connection to have a script loaded, run and unloaded, and
 * collects the text the script sends back. KWinBus::open finds a socket address, connects,
 * authenticates and registers with the bus daemon, all before an object exists. runScript then
 * looks up KWin's current owner, loads and runs the script, and lets awaitAnswer read the
 * connection's queue until the matching call arrives. One absolute deadline is handed from step to
 * step, so time spent in one is gone for the next.
 */
#include "platform/linux/kwin/kwin_bus.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/atspi/atspi_address.h"

namespace vesk::platform::kwin {
namespace {

// The daemon's bus name is also the name of its interface, so the calls below pass this constant
// for both.
constexpr const char* kDaemonName = "org.freedesktop.DBus";
constexpr const char* kDaemonPath = "/org/freedesktop/DBus";
// Used only to ask who owns the name; the script calls themselves go to the unique name that
// kwinOwner returns.
constexpr const char* kKWinName = "org.kde.KWin";
constexpr const char* kScriptingPath = "/Scripting";
constexpr const char* kScriptingInterface = "org.kde.kwin.Scripting";
constexpr const char* kScriptInterface = "org.kde.kwin.Script";

std::optional<std::string> sessionBusAddress() {
  // Only sockets: an address may also name a program to run
  // ("unixexec:") or a bus to start ("autolaunch:").
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr) {
    // A variable that is set but yields no usable entry does not end the search: the socket in the
    // runtime directory is tried next.
    std::string address = atspi::socketEntries(env, atspi::AddressOf::kPeer);
    if (!address.empty()) return address;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An empty variable would otherwise lead to the path "/bus" at the file system's root.
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  const std::string path = std::string(runtime) + "/bus";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  // Characters such as commas and semicolons have a meaning in a D-Bus address, so a path holding
  // "a,b" has to be written "a%2cb". The result belongs to libdbus's allocator and goes back
  // through dbus_free.
  char* escaped = dbus_address_escape_value(path.c_str());
  if (escaped == nullptr) return std::nullopt;
  std::string address = std::string("unix:path=") + escaped;
  dbus_free(escaped);
  return address;
}

// Rounds down, so less than a millisecond left counts as 0, which callers treat as expired. The
// upper bound keeps the value within an int: with 90 s left it gives 60000. The loops simply ask
// again, but a single call through callAndWait waits 60 s at most.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60000));
}

void release(DBusConnection* c) {
  // libdbus requires a private connection to be closed before its last reference is dropped.
  dbus_connection_close(c);
  dbus_connection_unref(c);
}

// libdbus would otherwise authenticate inside the first call and wait
// there, whatever the call's time-out, for a peer that accepted the
// connection but never speaks.
bool authenticate(DBusConnection* c, Clock::time_point deadline) {
  while (!dbus_connection_get_is_authenticated(c)) {
    const int left = millisecondsUntil(deadline);
    // On a lost connection the read below returns at once, so without this check the loop would
    // spin until the deadline.
    if (left <= 0 || !dbus_connection_get_is_connected(c)) return false;
    dbus_connection_read_write(c, left);
  }
  return true;
}

// Takes over the caller's reference to the message on every path, sent or not. A null message is
// accepted, so a message constructor's result can be passed in unchecked. The reply, if there is
// one, belongs to the caller.
DBusMessage* callAndWait(DBusConnection* c, DBusMessage* m, Clock::time_point deadline) {
  if (m == nullptr) return nullptr;
  const int left = millisecondsUntil(deadline);
  DBusMessage* reply = nullptr;
  if (left > 0) {
    DBusError err;
    dbus_error_init(&err);
    // An error reply, a time-out and a lost connection all come back as null. Other messages that
    // arrive during the wait stay queued, which matters when a script calls back before the reply
    // to "run" has been read: awaitAnswer still finds its call.
    reply = dbus_connection_send_with_reply_and_block(c, m, left, &err);
    dbus_error_free(&err);
  }
  dbus_message_unref(m);
  return reply;
}

// Registers with the bus daemon within the deadline (dbus_bus_register
// would wait libdbus's default of 25 s); our unique name, or nothing.
std::optional<std::string> hello(DBusConnection* c, Clock::time_point deadline) {
  DBusMessage* reply =
      callAndWait(c, dbus_message_new_method_call(kDaemonName, kDaemonPath, kDaemonName, "Hello"), deadline);
  if (reply == nullptr) return std::nullopt;
  const char* name = nullptr;
  std::optional<std::string> out;
  // Since Hello is sent by hand, libdbus has to be told the name it was given. The string points
  // into the reply, so it is copied before the reply is released.
  if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
      dbus_bus_set_unique_name(c, name)) {
    out = name;
  }
  dbus_message_unref(reply);
  return out;
}

// Answers a method call that reached this connection: with an empty
// return for the script's answer, an error for anything else.
void answer(DBusConnection* c, DBusMessage* call, bool expected) {
  if (dbus_message_get_no_reply(call)) return;
  DBusMessage* reply = expected ? dbus_message_new_method_return(call)
                                : dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "not offered here");
  if (reply == nullptr) return;
  dbus_connection_send(c, reply, nullptr);
  dbus_message_unref(reply);
  // Sending only queues the reply. awaitAnswer may return right after this, and then nothing else
  // would be sure to write it out.
  dbus_connection_flush(c);
}

}  // namespace

std::unique_ptr<KWinBus> KWinBus::open(Clock::time_point deadline) {
  const auto address = sessionBusAddress();
  if (!address) return nullptr;
  DBusError err;
  dbus_error_init(&err);
  // A shared connection could be in use elsewhere in the process and must not be closed by one
  // user; a private one is this object's to close.
  DBusConnection* c = dbus_connection_open_private(address->c_str(), &err);
  dbus_error_free(&err);
  if (c == nullptr) return nullptr;
  // A bus that goes away must not take this process with it.
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  std::optional<std::string> unique;
  if (authenticate(c, deadline)) unique = hello(c, deadline);
  const auto name = unique ? uniqueNameOf(*unique) : std::nullopt;
  if (!name) {
    release(c);
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot call it.
  return std::unique_ptr<KWinBus>(new KWinBus(c, *name));
}

KWinBus::~KWinBus() { release(connection_); }

DBusMessage* KWinBus::call(DBusMessage* message, Clock::time_point deadline) {
  return callAndWait(connection_, message, deadline);
}

// When nobody owns the name the daemon replies with an error, which arrives here as a null reply
// and so as nothing.
std::optional<std::string> KWinBus::kwinOwner(Clock::time_point deadline) {
  DBusMessage* m = dbus_message_new_method_call(kDaemonName, kDaemonPath, kDaemonName, "GetNameOwner");
  if (m == nullptr) return std::nullopt;
  const char* wanted = kKWinName;
  dbus_message_append_args(m, DBUS_TYPE_STRING, &wanted, DBUS_TYPE_INVALID);
  DBusMessage* reply = call(m, deadline);
  if (reply == nullptr) return std::nullopt;
  const char* owner = nullptr;
  std::optional<std::string> out;
  if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID)) out = owner;
  dbus_message_unref(reply);
  return out;
}

std::optional<std::string> KWinBus::awaitAnswer(const std::string& from, std::uint32_t token,
                                                Clock::time_point deadline) {
  const std::string wantedToken = std::to_string(token);
  for (;;) {
    // The queue is emptied before the clock is looked at, so an answer that has already arrived is
    // taken even when the deadline has just passed.
    while (DBusMessage* m = dbus_connection_pop_message(connection_)) {
      // Signals and late replies end up in the same queue; they need no answer and are dropped.
      if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
        dbus_message_unref(m);
        continue;
      }
      const char* sender = dbus_message_get_sender(m);
      // The token is not part of this test. A call from KWin with an old token gets a normal empty
      // return, but its text is discarded and the wait goes on.
      const bool expected = dbus_message_is_method_call(m, kCallbackInterface, kCallbackMethod) &&
                            sender != nullptr && from == sender;
      const char* gotToken = nullptr;
      const char* text = nullptr;
      std::optional<std::string> out;
      if (expected &&
          dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &gotToken, DBUS_TYPE_STRING, &text,
                                DBUS_TYPE_INVALID) &&
          wantedToken == gotToken) {
        out = text;
      }
      answer(connection_, m, expected);
      dbus_message_unref(m);
      if (out) return out;
    }
    const int left = millisecondsUntil(deadline);
    if (left <= 0 || !dbus_connection_get_is_connected(connection_)) return std::nullopt;
    dbus_connection_read_write(connection_, left);
  }
}

// Works by plugin name rather than script id, so it can also be asked for when loading gave no id.
// The outcome is ignored.
void KWinBus::unload(const std::string& owner, const std::string& plugin, Clock::time_point deadline) {
  DBusMessage* m = dbus_message_new_method_call(owner.c_str(), kScriptingPath, kScriptingInterface, "unloadScript");
  if (m == nullptr) return;
  const char* name = plugin.c_str();
  dbus_message_append_args(m, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  if (DBusMessage* reply = call(m, deadline)) dbus_message_unref(reply);
}

// Returns before loading leave nothing to unload; from the load call on, every path reaches the
// unload at the end. Its time runs from the later of the deadline and now: with a deadline at 1000
// ms and an answer at 200 ms, it may take until 1300 ms.
std::optional<std::string> KWinBus::runScript(const std::string& path, const std::string& plugin,
                                              std::uint32_t token, Clock::time_point deadline) {
  // Every call goes to the connection that owns KWin's name now, and only
  // that connection's answer counts.
  const auto owner = kwinOwner(deadline);
  if (!owner) return std::nullopt;
  DBusMessage* load = dbus_message_new_method_call(owner->c_str(), kScriptingPath, kScriptingInterface, "loadScript");
  if (load == nullptr) return std::nullopt;
  const char* file = path.c_str();
  const char* name = plugin.c_str();
  dbus_message_append_args(load, DBUS_TYPE_STRING, &file, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  DBusMessage* loaded = call(load, deadline);
  // Stays -1 when there is no reply or the reply holds no 32-bit integer. Any negative id skips
  // the run but not the unload.
  std::int32_t id = -1;
  if (loaded != nullptr) {
    if (!dbus_message_get_args(loaded, nullptr, DBUS_TYPE_INT32, &id, DBUS_TYPE_INVALID)) id = -1;
    dbus_message_unref(loaded);
  }
  std::optional<std::string> out;
  if (id >= 0) {
    // KWin 5.27 puts each loaded script at "/<id>".
    const std::string object = "/" + std::to_string(id);
    DBusMessage* ran =
        call(dbus_message_new_method_call(owner->c_str(), object.c_str(), kScriptInterface, "run"), deadline);
    if (ran != nullptr) {
      dbus_message_unref(ran);
      out = awaitAnswer(*owner, token, deadline);
    }
  }
  // Also after a failed load: KWin may have loaded it after all.
  unload(*owner, plugin, std::max(deadline, Clock::now()) + kUnloadGrace);
  return out;
}

}  // namespace vesk::platform::kwin
