/* The floor under `uiscout {}`: the same session-bus and accessibility-bus
 * conversation in plain C, linked with libdbus and nothing else. What this
 * costs, any program that answers the status through libdbus pays too.
 *
 *   session bus: connect, authenticate, Hello,
 *                org.a11y.Bus Properties.Get(org.a11y.Status, IsEnabled),
 *                org.a11y.Bus GetAddress
 *   accessibility bus: connect, authenticate, Hello
 *
 * Prints {"ok":true,"trusted":...} like uiscout. Built by run.sh. */
#include <dbus/dbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static DBusConnection* open_bus(const char* address) {
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* c = dbus_connection_open_private(address, &err);
  dbus_error_free(&err);
  if (c == NULL) return NULL;
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  if (!dbus_bus_register(c, &err)) {
    dbus_error_free(&err);
    dbus_connection_close(c);
    dbus_connection_unref(c);
    return NULL;
  }
  return c;
}

static DBusMessage* call(DBusConnection* c, DBusMessage* m) {
  DBusError err;
  dbus_error_init(&err);
  DBusMessage* r = dbus_connection_send_with_reply_and_block(c, m, 1000, &err);
  dbus_message_unref(m);
  dbus_error_free(&err);
  return r;
}

static int enabled(DBusConnection* s) {
  DBusMessage* m =
      dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get");
  const char* interface = "org.a11y.Status";
  const char* property = "IsEnabled";
  dbus_message_append_args(m, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
  DBusMessage* r = call(s, m);
  if (r == NULL) return 0;
  int on = 0;
  DBusMessageIter it, inner;
  if (dbus_message_iter_init(r, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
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

static int reachable(DBusConnection* s) {
  DBusMessage* r =
      call(s, dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
  if (r == NULL) return 0;
  const char* address = NULL;
  int ok = 0;
  if (dbus_message_get_args(r, NULL, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID)) {
    DBusConnection* a = open_bus(address);
    if (a != NULL) {
      ok = 1;
      dbus_connection_close(a);
      dbus_connection_unref(a);
    }
  }
  dbus_message_unref(r);
  return ok;
}

int main(void) {
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  int trusted = 0;
  DBusConnection* s = address != NULL && *address != '\0' ? open_bus(address) : NULL;
  if (s != NULL) {
    trusted = enabled(s) && reachable(s);
    dbus_connection_close(s);
    dbus_connection_unref(s);
  }
  fputs(trusted ? "{\"ok\":true,\"trusted\":true}" : "{\"ok\":true,\"trusted\":false}", stdout);
  return 0;
}
