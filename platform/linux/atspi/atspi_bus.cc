#include "platform/linux/atspi/atspi_bus.h"

#include <dbus/dbus.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/linux/atspi/atspi_address.h"
#include "platform/linux/atspi/atspi_dbus_values.h"
#include "platform/linux/atspi/atspi_errors.h"
#include "platform/linux/atspi/atspi_wire.h"

namespace vesk::platform::atspi {
namespace {

constexpr int kTimeoutMs = static_cast<int>(kCallTimeout.count());
constexpr const char* kDaemonName = "org.freedesktop.DBus";
constexpr const char* kDaemonPath = "/org/freedesktop/DBus";
constexpr const char* kNoReply = "org.freedesktop.DBus.Error.NoReply";
constexpr const char* kDisconnected = "org.freedesktop.DBus.Error.Disconnected";

std::optional<std::string> sessionBusAddress() {
  // An address that only offers to start a bus ("autolaunch:") counts as
  // none, as an unset one does.
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr) {
    if (std::string address = socketEntries(env, AddressOf::kBusDaemon); !address.empty()) return address;
  }
  // The systemd-style per-user bus. Without it there is no session bus we
  // may use: finding one any other way would start a new bus daemon.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  std::string path = std::string(runtime) + "/bus";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  char* escaped = dbus_address_escape_value(path.c_str());
  if (escaped == nullptr) return std::nullopt;
  std::string address = std::string("unix:path=") + escaped;
  dbus_free(escaped);
  return address;
}

void release(DBusConnection*& c) {
  if (c == nullptr) return;
  dbus_connection_close(c);
  dbus_connection_unref(c);
  c = nullptr;
}

// A method call answered within kCallTimeout; the reply (never an error
// reply), or null.
DBusMessage* callAndWait(DBusConnection* c, DBusMessage* m) {
  if (m == nullptr) return nullptr;
  DBusError err;
  dbus_error_init(&err);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(c, m, kTimeoutMs, &err);
  dbus_message_unref(m);
  dbus_error_free(&err);
  return reply;
}

// Completes the connection's authentication within kCallTimeout. libdbus
// would otherwise authenticate inside the first call, and there waits for a
// peer that accepted the connection but never speaks for as long as the
// peer keeps the socket open, whatever the call's time-out.
bool authenticate(DBusConnection* c) {
  const auto deadline = std::chrono::steady_clock::now() + kCallTimeout;
  while (!dbus_connection_get_is_authenticated(c)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !dbus_connection_get_is_connected(c)) return false;
    dbus_connection_read_write(c, static_cast<int>(left.count()));
  }
  return true;
}

// Registers with a bus daemon. dbus_bus_register would wait for the
// daemon's answer as long as libdbus's default (25 s); a daemon that does
// not answer within kCallTimeout is treated as no bus.
bool hello(DBusConnection* c) {
  DBusMessage* reply = callAndWait(
      c, dbus_message_new_method_call(kDaemonName, kDaemonPath, kDaemonName, "Hello"));
  if (reply == nullptr) return false;
  const char* name = nullptr;
  bool ok = dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
            dbus_bus_set_unique_name(c, name);
  dbus_message_unref(reply);
  return ok;
}

// A private connection to the bus daemon at `address`, registered; null
// when it cannot be had.
DBusConnection* openBus(const std::string& address) {
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &err);
  dbus_error_free(&err);
  if (c == nullptr) return nullptr;
  // A bus that goes away must not take this process with it.
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  if (!authenticate(c) || !hello(c)) release(c);
  return c;
}

// Waits for the bus daemon's NameAcquired, which follows its answer to
// Hello: read whole by libdbus before the connection is handed to a Wire,
// it cannot be split between the two readers.
void awaitNameAcquired(DBusConnection* c) {
  const auto deadline = std::chrono::steady_clock::now() + kCallTimeout;
  for (;;) {
    while (DBusMessage* m = dbus_connection_pop_message(c)) {
      const bool acquired = dbus_message_is_signal(m, kDaemonName, "NameAcquired");
      dbus_message_unref(m);
      if (acquired) return;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !dbus_connection_get_is_connected(c)) return;
    dbus_connection_read_write(c, static_cast<int>(left.count()));
  }
}

// One call answered on a peer-to-peer connection: after it, libdbus has
// written everything the authentication left to send, and the socket is the
// Wire's alone.
bool ping(DBusConnection* c) {
  DBusMessage* reply =
      callAndWait(c, dbus_message_new_method_call(nullptr, "/", "org.freedesktop.DBus.Peer", "Ping"));
  if (reply == nullptr) return false;
  dbus_message_unref(reply);
  return true;
}

// The session's accessibility service (org.a11y.Bus), which answers both
// where the accessibility bus is and whether accessibility is on.
DBusMessage* a11yServiceCall(const char* interface, const char* method) {
  return dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", interface, method);
}

bool isTimeoutName(const char* name) {
  return std::strcmp(name, "org.freedesktop.DBus.Error.NoReply") == 0 ||
         std::strcmp(name, "org.freedesktop.DBus.Error.Timeout") == 0 ||
         std::strcmp(name, "org.freedesktop.DBus.Error.TimedOut") == 0;
}

// Whether libdbus will accept the reference: its checks end the process on
// a malformed name, and an application may hand out any string as the bus
// name of a child.
bool addressable(const ObjectRef& o) {
  return dbus_validate_bus_name(o.bus.c_str(), nullptr) && dbus_validate_path(o.path.c_str(), nullptr);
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

void MessageDeleter::operator()(DBusMessage* m) const {
  if (m != nullptr) dbus_message_unref(m);
}

VariantPtr adopt(GVariant* v) { return VariantPtr(v != nullptr ? g_variant_ref_sink(v) : nullptr); }

AccessibilityBus::AccessibilityBus() = default;

AccessibilityBus::~AccessibilityBus() {
  direct_.clear();
  a11y_.reset();
  release(session_);
}

DBusConnection* AccessibilityBus::session() {
  if (!sessionTried_) {
    sessionTried_ = true;
    if (auto address = sessionBusAddress()) session_ = openBus(*address);
  }
  return session_;
}

Wire* AccessibilityBus::a11y() {
  if (a11yTried_) return a11y_.get();
  a11yTried_ = true;
  std::string address;
  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env != nullptr && *env != '\0') {
    address = env;
  } else if (DBusConnection* s = session()) {
    if (DBusMessage* r = callAndWait(s, a11yServiceCall("org.a11y.Bus", "GetAddress"))) {
      const char* a = nullptr;
      if (dbus_message_get_args(r, nullptr, DBUS_TYPE_STRING, &a, DBUS_TYPE_INVALID)) address = a;
      dbus_message_unref(r);
    }
  }
  address = socketEntries(address, AddressOf::kBusDaemon);
  if (address.empty()) return nullptr;
  DBusConnection* c = openBus(address);
  if (c == nullptr) return nullptr;
  awaitNameAcquired(c);
  a11y_ = Wire::adopt(c);
  if (a11y_ == nullptr) release(c);
  return a11y_.get();
}

std::optional<bool> AccessibilityBus::enabled() {
  DBusConnection* s = session();
  if (s == nullptr) return std::nullopt;
  DBusMessage* m = a11yServiceCall("org.freedesktop.DBus.Properties", "Get");
  const char* interface = "org.a11y.Status";
  const char* property = "IsEnabled";
  if (m != nullptr && !dbus_message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                                DBUS_TYPE_INVALID)) {
    dbus_message_unref(m);
    return std::nullopt;
  }
  DBusMessage* r = callAndWait(s, m);
  if (r == nullptr) return std::nullopt;
  // The reply is one variant; anything but a boolean inside means nothing.
  std::optional<bool> on;
  DBusMessageIter it;
  DBusMessageIter inner;
  if (dbus_message_iter_init(r, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT &&
      !dbus_message_iter_has_next(&it)) {
    dbus_message_iter_recurse(&it, &inner);
    if (dbus_message_iter_get_arg_type(&inner) == DBUS_TYPE_BOOLEAN) {
      dbus_bool_t b = FALSE;
      dbus_message_iter_get_basic(&inner, &b);
      on = b != FALSE;
    }
  }
  dbus_message_unref(r);
  return on;
}

bool AccessibilityBus::reachable() { return a11y() != nullptr; }

bool AccessibilityBus::hung(const std::string& bus) {
  auto it = hungSince_.find(bus);
  if (it == hungSince_.end()) return false;
  if (std::chrono::steady_clock::now() - it->second < kHungHoldOff) return true;
  hungSince_.erase(it);
  return false;
}

bool AccessibilityBus::pastDeadline() const {
  return deadline_ && std::chrono::steady_clock::now() >= *deadline_;
}

std::chrono::steady_clock::time_point AccessibilityBus::dueForCall() const {
  const auto own = std::chrono::steady_clock::now() + kCallTimeout;
  return deadline_ ? std::min(own, *deadline_) : own;
}

AXError AccessibilityBus::failure(const ObjectRef& o, const char* errorName, bool mayTakeLong) {
  if (errorName == nullptr) errorName = "";
  AXError code = axErrorForDBusError(errorName);
  if (o.bus == kDaemonName) return code;
  if (isOwnerGoneName(errorName)) gone_.insert(o.bus);
  if (!isTimeoutName(errorName)) return code;
  // No answer: either the application is busy or hung, or it has just gone.
  Reply owner = call({{kDaemonName, kDaemonPath}, kDaemonName, "NameHasOwner", adopt(g_variant_new("(s)", o.bus.c_str())),
                      G_VARIANT_TYPE("(b)")});
  gboolean present = TRUE;
  if (owner.ok()) g_variant_get(owner.value.get(), "(b)", &present);
  if (!present) {
    gone_.insert(o.bus);
    return kAXErrorInvalidUIElement;
  }
  if (!mayTakeLong) hungSince_[o.bus] = std::chrono::steady_clock::now();
  return kAXErrorCannotComplete;
}

DBusMessage* AccessibilityBus::message(const Call& c) {
  DBusMessage* m = dbus_message_new_method_call(c.object.bus.c_str(), c.object.path.c_str(), c.interface, c.method);
  if (m == nullptr) return nullptr;
  DBusMessageIter it;
  dbus_message_iter_init_append(m, &it);
  if (c.args != nullptr) {
    size_t n = g_variant_n_children(c.args.get());
    for (size_t i = 0; i < n; ++i) {
      GVariant* arg = g_variant_get_child_value(c.args.get(), i);
      bool ok = appendValue(&it, arg);
      g_variant_unref(arg);
      if (!ok) {
        dbus_message_unref(m);
        return nullptr;
      }
    }
  }
  for (const PlainArg& arg : c.plainArgs) {
    bool ok = false;
    if (const auto* text = std::get_if<const char*>(&arg)) {
      ok = *text != nullptr && dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, text);
    } else if (const auto* i = std::get_if<std::int32_t>(&arg)) {
      ok = dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, i);
    } else {
      ok = dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &std::get<std::uint32_t>(arg));
    }
    if (!ok) {
      dbus_message_unref(m);
      return nullptr;
    }
  }
  return m;
}

Reply AccessibilityBus::finish(const Call& c, DBusMessage* reply, const char* errorName) {
  Reply r;
  if (reply == nullptr) {
    r.error = failure(c.object, errorName, c.mayTakeLong);
    r.unanswered = r.error == kAXErrorCannotComplete && errorName != nullptr && isTimeoutName(errorName);
    return r;
  }
  if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
    const char* name = dbus_message_get_error_name(reply);
    r.error = failure(c.object, name, c.mayTakeLong);
    r.unanswered = r.error == kAXErrorCannotComplete && name != nullptr && isTimeoutName(name);
  } else if (c.replySignature != nullptr) {
    if (std::strcmp(c.replySignature, kAnySignature) == 0 || dbus_message_has_signature(reply, c.replySignature)) {
      r.message = MessagePtr(reply);
      return r;
    }
    r.error = kAXErrorFailure;
  } else {
    VariantPtr body = bodyOf(reply);
    if (body == nullptr || (c.replyType != nullptr && !g_variant_is_of_type(body.get(), c.replyType))) {
      r.error = kAXErrorFailure;
    } else {
      r.value = std::move(body);
    }
  }
  dbus_message_unref(reply);
  return r;
}

Wire* AccessibilityBus::route(const std::string& bus) {
  if (bus == kDaemonName || bus == kRegistryBus) return a11y_.get();
  if (auto it = direct_.find(bus); it != direct_.end()) return it->second != nullptr ? it->second.get() : a11y_.get();
  if (++callsTo_[bus] < kDirectAfterCalls) return a11y_.get();
  direct_[bus] = nullptr;
  Reply r = send(a11y_.get(), {{bus, kRootPath}, "org.a11y.atspi.Application", "GetApplicationBusAddress", nullptr,
                               G_VARIANT_TYPE("(s)")});
  if (!r.ok()) return a11y_.get();
  const gchar* address = nullptr;
  g_variant_get(r.value.get(), "(&s)", &address);
  if (address == nullptr) return a11y_.get();
  // The application names this address itself: only its own socket will do.
  const std::string socket = socketEntries(address, AddressOf::kPeer);
  if (socket.empty()) return a11y_.get();
  DBusError err;
  dbus_error_init(&err);
  // A peer-to-peer socket: no bus daemon, so no registration.
  DBusConnection* c = dbus_connection_open_private(socket.c_str(), &err);
  dbus_error_free(&err);
  if (c == nullptr) return a11y_.get();
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  std::unique_ptr<Wire> wire;
  if (authenticate(c) && ping(c)) wire = Wire::adopt(c);
  if (wire == nullptr) {
    release(c);
    return a11y_.get();
  }
  return (direct_[bus] = std::move(wire)).get();
}

bool AccessibilityBus::lost(Wire* via, const std::string& bus) {
  if (via == a11y_.get() || !via->broken()) return false;
  direct_[bus] = nullptr;
  return true;
}

Reply AccessibilityBus::receive(Wire* via, std::uint32_t serial, std::chrono::steady_clock::time_point due,
                                const Call& c) {
  Reply reply;
  DBusMessage* answer = nullptr;
  size_t length = 0;
  Wire::Outcome outcome = serial != 0 ? via->await(serial, due, &answer, &length) : Wire::Outcome::kBroken;
  if (outcome == Wire::Outcome::kReply) {
    reply = finish(c, answer, nullptr);
    reply.length = length;
    return reply;
  }
  if (outcome == Wire::Outcome::kTimedOut && pastDeadline()) {
    // The request's time is up, not the application's: it is not taken
    // for hung, nor asked whether it is still there.
    reply.error = kAXErrorCannotComplete;
    reply.unanswered = true;
    return reply;
  }
  if (outcome == Wire::Outcome::kTimedOut) return finish(c, nullptr, kNoReply);
  if (outcome == Wire::Outcome::kUnusable) {
    // As a reply of the wrong shape: the application answered, unreadably.
    reply.error = kAXErrorFailure;
    return reply;
  }
  if (!via->broken()) {
    reply.error = kAXErrorIllegalArgument;  // the call could not be put into bytes
  } else if (via == a11y_.get()) {
    reply.error = failure(c.object, kDisconnected, c.mayTakeLong);
  } else {
    // The application's own socket closed: the bus tells whether the
    // application is gone. Not a sign of a hung application.
    reply.error = failure(c.object, kNoReply, true);
  }
  return reply;
}

Reply AccessibilityBus::send(Wire* via, const Call& c) {
  Reply reply;
  DBusMessage* m = message(c);
  if (m == nullptr) {
    reply.error = kAXErrorIllegalArgument;
    return reply;
  }
  const std::uint32_t serial = via->queue(m);
  dbus_message_unref(m);
  const auto due = dueForCall();
  if (serial != 0) via->flush(due);
  return receive(via, serial, due, c);
}

Reply AccessibilityBus::call(Call c) {
  Reply reply;
  if (a11y() == nullptr) {
    reply.error = kAXErrorAPIDisabled;
    return reply;
  }
  if (gone(c.object.bus) || !addressable(c.object)) {
    reply.error = kAXErrorInvalidUIElement;
    return reply;
  }
  if (pastDeadline()) {
    reply.error = kAXErrorCannotComplete;
    reply.unanswered = true;
    return reply;
  }
  if (hung(c.object.bus)) {
    reply.error = kAXErrorCannotComplete;
    return reply;
  }
  Wire* via = route(c.object.bus);
  reply = send(via, c);
  // The application's own socket broke: the bus tells whether it is gone.
  // A change is never sent twice: the broken socket may have delivered it.
  if (!reply.ok() && lost(via, c.object.bus) && !gone(c.object.bus) && !c.sendOnce) reply = send(a11y_.get(), c);
  return reply;
}

std::vector<Reply> AccessibilityBus::callMany(std::vector<Call> calls) {
  std::vector<Reply> replies(calls.size());
  if (a11y() == nullptr) {
    for (Reply& r : replies) r.error = kAXErrorAPIDisabled;
    return replies;
  }
  std::vector<std::uint32_t> serials(calls.size(), 0);
  std::vector<Wire*> via(calls.size(), nullptr);
  std::vector<std::chrono::steady_clock::time_point> due(calls.size());
  std::vector<Wire*> used;
  size_t kept = 0;  // bytes of the replies held in `replies`
  size_t next = 0;
  for (size_t done = 0; done < calls.size(); ++done) {
    // Keep up to kMaxInFlight calls ahead of the one waited for, sent in
    // one write per connection.
    used.clear();
    while (next < calls.size() && next - done < kMaxInFlight) {
      Call& c = calls[next];
      if (gone(c.object.bus) || !addressable(c.object)) {
        replies[next].error = kAXErrorInvalidUIElement;
      } else if (pastDeadline()) {
        replies[next].error = kAXErrorCannotComplete;
        replies[next].unanswered = true;
      } else if (hung(c.object.bus)) {
        replies[next].error = kAXErrorCannotComplete;
      } else if (DBusMessage* m = message(c)) {
        via[next] = route(c.object.bus);
        serials[next] = via[next]->queue(m);
        dbus_message_unref(m);
        due[next] = dueForCall();
        if (std::find(used.begin(), used.end(), via[next]) == used.end()) used.push_back(via[next]);
      } else {
        replies[next].error = kAXErrorIllegalArgument;
      }
      ++next;
    }
    for (Wire* w : used) w->flush(dueForCall());
    if (via[done] == nullptr) continue;
    replies[done] = receive(via[done], serials[done], due[done], calls[done]);
    if (replies[done].length > kMaxBatchReplies - std::min(kept, kMaxBatchReplies)) {
      replies[done] = Reply{};
      replies[done].error = kAXErrorFailure;
    }
    kept += replies[done].length;
  }
  // Calls that went to a socket that has broken meanwhile get one more try
  // through the bus.
  for (size_t i = 0; i < calls.size(); ++i) {
    if (replies[i].ok() || via[i] == nullptr || via[i] == a11y_.get()) continue;
    auto it = direct_.find(calls[i].object.bus);
    bool stillOpen = it != direct_.end() && it->second.get() == via[i];
    if ((!stillOpen || lost(via[i], calls[i].object.bus)) && !gone(calls[i].object.bus) && !calls[i].sendOnce) {
      replies[i] = call(std::move(calls[i]));
    }
  }
  return replies;
}

Reply AccessibilityBus::property(const ObjectRef& o, const char* interface, const char* name) {
  Reply r = call({o, "org.freedesktop.DBus.Properties", "Get", adopt(g_variant_new("(ss)", interface, name)),
                  G_VARIANT_TYPE("(v)")});
  if (!r.ok()) return r;
  GVariant* inner = nullptr;
  g_variant_get(r.value.get(), "(v)", &inner);
  r.value = VariantPtr(inner);
  return r;
}

AXError AccessibilityBus::setProperty(const ObjectRef& o, const char* interface, const char* name,
                                      VariantPtr value) {
  Reply r = call({o, "org.freedesktop.DBus.Properties", "Set",
                  adopt(g_variant_new("(ssv)", interface, name, value.get())), nullptr});
  return r.ok() ? kAXErrorSuccess : r.error;
}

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

std::vector<ObjectRef> AccessibilityBus::applications() {
  std::vector<ObjectRef> apps;
  Reply r = call({{kRegistryBus, kRootPath}, "org.a11y.atspi.Accessible", "GetChildren", nullptr,
                  G_VARIANT_TYPE("(a(so))")});
  if (!r.ok()) return apps;
  GVariantIter* it = nullptr;
  g_variant_get(r.value.get(), "(a(so))", &it);
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  while (g_variant_iter_next(it, "(&s&o)", &bus, &path)) {
    ObjectRef o{bus, path};
    if (!o.isNull() && !o.bus.empty()) apps.push_back(std::move(o));
  }
  g_variant_iter_free(it);
  // Every caller goes on to ask each application's process: the bus answers
  // for all of them in one batch, and pidOf() finds them cached.
  std::vector<std::string> unknown;
  std::vector<Call> calls;
  for (const ObjectRef& app : apps) {
    if (pids_.count(app.bus) || std::find(unknown.begin(), unknown.end(), app.bus) != unknown.end()) continue;
    unknown.push_back(app.bus);
    calls.push_back({{kDaemonName, kDaemonPath}, kDaemonName, "GetConnectionUnixProcessID",
                     adopt(g_variant_new("(s)", app.bus.c_str())), G_VARIANT_TYPE("(u)")});
  }
  std::vector<Reply> replies = callMany(std::move(calls));
  for (size_t i = 0; i < replies.size(); ++i) {
    if (!replies[i].ok()) continue;  // pidOf() asks again and reports the failure
    guint32 pid = 0;
    g_variant_get(replies[i].value.get(), "(u)", &pid);
    pids_[unknown[i]] = static_cast<pid_t>(pid);
  }
  return apps;
}

}  // namespace vesk::platform::atspi
