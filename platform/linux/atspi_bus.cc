/*
 * Keeps two private GIO connections, to the session bus and to the accessibility bus, and makes
 * blocking calls to applications over the second, singly or in batches. Each connection is tried
 * once, on first use, and the result is kept even when it is null. Before a call is sent, its
 * destination is looked up among the buses known to be gone or recently silent; failure() fills
 * both records from the errors that come back, so a hung application does not cost a full time-out
 * for every call. Properties, process ids and the list of applications are all fetched through
 * call().
 */
#include "platform/linux/atspi_bus.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/atspi_errors.h"

namespace vesk::platform::atspi {
namespace {

constexpr int kTimeoutMs = static_cast<int>(kCallTimeout.count());
constexpr const char* kDaemonName = "org.freedesktop.DBus";
constexpr const char* kDaemonPath = "/org/freedesktop/DBus";

// The environment wins, and an empty variable counts as unset. Otherwise a runtime directory of
// /run/user/1000 gives unix:path=/run/user/1000/bus, but only if a socket exists there.
std::optional<std::string> sessionBusAddress() {
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != '\0') {
    return std::string(env);
  }
  // The systemd-style per-user bus. Without it there is no session bus we
  // may use: finding one any other way would start a new bus daemon.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  std::string path = std::string(runtime) + "/bus";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  // Characters such as commas and semicolons separate parts of a D-Bus address, so a path has to
  // be escaped before it goes into one.
  gchar* escaped = g_dbus_address_escape_value(path.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

// Opens a connection of its own rather than GIO's shared one, so release() may close it without
// harm to other users in the process. The caller owns the result; any failure gives null and the
// reason is dropped.
GDBusConnection* connectTo(const std::string& address) {
  GError* e = nullptr;
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &e);
  if (e != nullptr) g_error_free(e);
  // A bus that goes away must not take this process with it.
  if (c != nullptr) g_dbus_connection_set_exit_on_close(c, FALSE);
  return c;
}

// Takes the pointer by reference and clears it, so a second release does nothing.
void release(GDBusConnection*& c) {
  if (c == nullptr) return;
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
  c = nullptr;
}

// Time-outs that arrive as a D-Bus error reply; the one GIO raises itself when a call's time is up
// is a different error, which failure() tests separately.
bool isTimeoutName(const char* name) {
  return std::strcmp(name, "org.freedesktop.DBus.Error.NoReply") == 0 ||
         std::strcmp(name, "org.freedesktop.DBus.Error.Timeout") == 0 ||
         std::strcmp(name, "org.freedesktop.DBus.Error.TimedOut") == 0;
}

// The bus daemon's answers for a destination that has no owner.
bool isOwnerGoneName(const char* name) {
  return std::strcmp(name, "org.freedesktop.DBus.Error.ServiceUnknown") == 0 ||
         std::strcmp(name, "org.freedesktop.DBus.Error.NameHasNoOwner") == 0;
}

}  // namespace

void VariantDeleter::operator()(GVariant* v) const {
  if (v != nullptr) g_variant_unref(v);
}

// g_variant_new returns a floating reference, which this turns into one the VariantPtr owns. A
// reference already owned must not pass through here, since it would gain a second one that nobody
// drops; replies are therefore wrapped in VariantPtr directly.
VariantPtr adopt(GVariant* v) { return VariantPtr(v != nullptr ? g_variant_ref_sink(v) : nullptr); }

AccessibilityBus::AccessibilityBus() = default;

AccessibilityBus::~AccessibilityBus() {
  release(a11y_);
  release(session_);
}

GDBusConnection* AccessibilityBus::session() {
  if (!sessionTried_) {
    // Set before the attempt, so a null session_ afterwards means it failed and later callers do
    // not pay for another try.
    sessionTried_ = true;
    if (auto address = sessionBusAddress()) session_ = connectTo(*address);
  }
  return session_;
}

GDBusConnection* AccessibilityBus::a11y() {
  if (a11yTried_) return a11y_;
  a11yTried_ = true;
  std::string address;
  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env != nullptr && *env != '\0') {
    address = env;
  } else if (GDBusConnection* s = session()) {
    GError* e = nullptr;
    GVariant* r = g_dbus_connection_call_sync(s, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                              nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                              kTimeoutMs, nullptr, &e);
    if (r != nullptr) {
      const gchar* a = nullptr;
      g_variant_get(r, "(&s)", &a);
      // "&s" lends a pointer into the reply, so the text is copied before the reply is released.
      address = a;
      g_variant_unref(r);
    }
    if (e != nullptr) g_error_free(e);
  }
  if (!address.empty()) a11y_ = connectTo(address);
  return a11y_;
}

// Nothing means unknown: no session bus, a failed call or a value that is not a boolean. It asks
// over the session bus, so it does not need the accessibility bus to be open.
std::optional<bool> AccessibilityBus::enabled() {
  GDBusConnection* s = session();
  if (s == nullptr) return std::nullopt;
  GError* e = nullptr;
  GVariant* r = g_dbus_connection_call_sync(
      s, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      kTimeoutMs, nullptr, &e);
  if (e != nullptr) g_error_free(e);
  if (r == nullptr) return std::nullopt;
  GVariant* inner = nullptr;
  g_variant_get(r, "(v)", &inner);
  std::optional<bool> on;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN)) on = g_variant_get_boolean(inner) != FALSE;
  g_variant_unref(inner);
  g_variant_unref(r);
  return on;
}

// The first use may connect, and so may block.
bool AccessibilityBus::reachable() { return a11y() != nullptr; }

// A mark older than kHungHoldOff is dropped on lookup, which lets the next call try the
// application again; if it is still silent, failure() marks it anew.
bool AccessibilityBus::hung(const std::string& bus) {
  auto it = hungSince_.find(bus);
  if (it == hungSince_.end()) return false;
  if (std::chrono::steady_clock::now() - it->second < kHungHoldOff) return true;
  hungSince_.erase(it);
  return false;
}

// Turns a failed call's error into an AXError and records what it says about the application. It
// needs a11y_ to be open, leaves the error for the caller to free, and after a time-out may itself
// block for up to another kTimeoutMs.
AXError AccessibilityBus::failure(const ObjectRef& o, GError* e, bool mayTakeLong) {
  AXError code = kAXErrorFailure;
  bool timedOut = false;
  if (g_dbus_error_is_remote_error(e)) {
    gchar* name = g_dbus_error_get_remote_error(e);
    code = axErrorForDBusError(name);
    timedOut = isTimeoutName(name);
    // The daemon is left out, since marking it gone would stop pidOf() for every application.
    if (isOwnerGoneName(name) && o.bus != kDaemonName) gone_.insert(o.bus);
    g_free(name);
  } else if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    timedOut = true;
    code = kAXErrorCannotComplete;
  } else if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CLOSED)) {
    code = kAXErrorCannotComplete;
  }
  if (!timedOut || o.bus == kDaemonName) return code;
  // No answer: either the application is busy or hung, or it has just gone.
  GError* e2 = nullptr;
  // Asked directly and not through call(), which on an error would come back into failure().
  GVariant* r = g_dbus_connection_call_sync(a11y_, kDaemonName, kDaemonPath, kDaemonName, "NameHasOwner",
                                            g_variant_new("(s)", o.bus.c_str()), G_VARIANT_TYPE("(b)"),
                                            G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &e2);
  if (e2 != nullptr) g_error_free(e2);
  // If the question itself fails, the application counts as present: it is then at most marked as
  // hung, and that mark runs out.
  bool present = true;
  if (r != nullptr) {
    gboolean has = TRUE;
    g_variant_get(r, "(b)", &has);
    present = has != FALSE;
    g_variant_unref(r);
  }
  if (!present) {
    gone_.insert(o.bus);
    return kAXErrorInvalidUIElement;
  }
  // Silence during a call that may take long says little about the application, so it does not
  // hold back later calls.
  if (!mayTakeLong) hungSince_[o.bus] = std::chrono::steady_clock::now();
  return kAXErrorCannotComplete;
}

Reply AccessibilityBus::call(Call c) {
  Reply reply;
  if (a11y() == nullptr) {
    reply.error = kAXErrorAPIDisabled;
    return reply;
  }
  // These two checks answer without any traffic; a bus that is both gone and hung reports the
  // element as invalid.
  if (gone(c.object.bus)) {
    reply.error = kAXErrorInvalidUIElement;
    return reply;
  }
  if (hung(c.object.bus)) {
    reply.error = kAXErrorCannotComplete;
    return reply;
  }
  GError* e = nullptr;
  GVariant* r = g_dbus_connection_call_sync(a11y_, c.object.bus.c_str(), c.object.path.c_str(), c.interface,
                                            c.method, c.args.get(), c.replyType, G_DBUS_CALL_FLAGS_NONE,
                                            kTimeoutMs, nullptr, &e);
  if (r != nullptr) {
    reply.value = VariantPtr(r);
  } else {
    reply.error = e != nullptr ? failure(c.object, e, c.mayTakeLong) : kAXErrorFailure;
  }
  if (e != nullptr) g_error_free(e);
  return reply;
}

namespace {

// Carries one call of callMany() to its callback. It points into that method's locals, which stay
// valid because the method does not leave its loop until inFlight is 0; the vectors must not be
// resized meanwhile.
struct Pending {
  size_t index;
  GVariant** value;
  GError** error;
  size_t* inFlight;
};

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  *p->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, p->error);
  --*p->inFlight;
  delete p;
}

}  // namespace

// Replies stand in the order of the calls, whatever order they arrive in.
std::vector<Reply> AccessibilityBus::callMany(std::vector<Call> calls) {
  std::vector<Reply> replies(calls.size());
  if (a11y() == nullptr) {
    for (Reply& r : replies) r.error = kAXErrorAPIDisabled;
    return replies;
  }
  std::vector<GVariant*> values(calls.size(), nullptr);
  std::vector<GError*> errors(calls.size(), nullptr);
  std::vector<bool> sent(calls.size(), false);

  // Replies are delivered to a context of our own, so that nothing else that
  // may be waiting on the default context runs in between.
  GMainContext* context = g_main_context_new();
  // GIO delivers an asynchronous result to the context that was the thread's default when the call
  // was made, so this has to come before the first send.
  g_main_context_push_thread_default(context);
  size_t next = 0;
  size_t inFlight = 0;
  while (next < calls.size() || inFlight > 0) {
    while (inFlight < kMaxInFlight && next < calls.size()) {
      Call& c = calls[next];
      if (!hung(c.object.bus) && !gone(c.object.bus)) {
        g_dbus_connection_call(a11y_, c.object.bus.c_str(), c.object.path.c_str(), c.interface, c.method,
                               c.args.get(), c.replyType, G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, onReply,
                               new Pending{next, &values[next], &errors[next], &inFlight});
        sent[next] = true;
        ++inFlight;
      }
      // Moves on for skipped calls too; they stay unsent and get their error after the loop.
      ++next;
    }
    // With nothing in flight, as when the remaining calls were all skipped, a blocking iteration
    // would have nothing to wake it.
    if (inFlight > 0) g_main_context_iteration(context, TRUE);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);

  // Errors are judged only now because failure() may make blocking calls of its own. An
  // application found silent in this batch is therefore held back only from later ones.
  for (size_t i = 0; i < calls.size(); ++i) {
    if (!sent[i]) {
      replies[i].error = gone(calls[i].object.bus) ? kAXErrorInvalidUIElement : kAXErrorCannotComplete;
    } else if (values[i] != nullptr) {
      replies[i].value = VariantPtr(values[i]);
    } else {
      replies[i].error = errors[i] != nullptr ? failure(calls[i].object, errors[i], calls[i].mayTakeLong)
                                              : kAXErrorFailure;
    }
    if (errors[i] != nullptr) g_error_free(errors[i]);
  }
  return replies;
}

Reply AccessibilityBus::property(const ObjectRef& o, const char* interface, const char* name) {
  Reply r = call({o, "org.freedesktop.DBus.Properties", "Get", adopt(g_variant_new("(ss)", interface, name)),
                  G_VARIANT_TYPE("(v)")});
  if (!r.ok()) return r;
  GVariant* inner = nullptr;
  g_variant_get(r.value.get(), "(v)", &inner);
  // Unpacking gave `inner` its own reference, so the outer variant can be released here, and
  // callers see the bare value.
  r.value = VariantPtr(inner);
  return r;
}

AXError AccessibilityBus::setProperty(const ObjectRef& o, const char* interface, const char* name,
                                      VariantPtr value) {
  Reply r = call({o, "org.freedesktop.DBus.Properties", "Set",
                  adopt(g_variant_new("(ssv)", interface, name, value.get())), nullptr});
  return r.ok() ? kAXErrorSuccess : r.error;
}

// Only successes are remembered, so a failed lookup is tried again next time. The call goes to the
// daemon, so an application marked as hung can still have its process id looked up.
AXError AccessibilityBus::pidOf(const std::string& bus, pid_t* out) {
  if (auto it = pids_.find(bus); it != pids_.end()) {
    *out = it->second;
    return kAXErrorSuccess;
  }
  Reply r = call({{kDaemonName, kDaemonPath}, kDaemonName, "GetConnectionUnixProcessID",
                  adopt(g_variant_new("(s)", bus.c_str())), G_VARIANT_TYPE("(u)")});
  if (!r.ok()) return r.error;
  guint32 pid = 0;
  g_variant_get(r.value.get(), "(u)", &pid);
  pids_[bus] = static_cast<pid_t>(pid);
  *out = static_cast<pid_t>(pid);
  return kAXErrorSuccess;
}

// A failed call gives an empty list, the same as a registry with no applications.
std::vector<ObjectRef> AccessibilityBus::applications() {
  std::vector<ObjectRef> apps;
  Reply r = call({{kRegistryBus, kRootPath}, "org.a11y.atspi.Accessible", "GetChildren", nullptr,
                  G_VARIANT_TYPE("(a(so))")});
  if (!r.ok()) return apps;
  GVariantIter* it = nullptr;
  g_variant_get(r.value.get(), "(a(so))", &it);
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  // The strings are lent by the reply, which `r` keeps alive until the loop is done.
  while (g_variant_iter_next(it, "(&s&o)", &bus, &path)) {
    ObjectRef o{bus, path};
    if (!o.isNull() && !o.bus.empty()) apps.push_back(std::move(o));
  }
  g_variant_iter_free(it);
  return apps;
}

}  // namespace vesk::platform::atspi
