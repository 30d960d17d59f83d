/* The least a window list with owner names can do on this platform: the
 * X11 requests paneroll sends (the same atoms, properties, geometry and
 * X-Resource owner of every window, pipelined the same way) and the
 * accessibility bus calls it makes for owner names (the bus address from
 * the session bus, the registry's applications, their process ids, the
 * names of the owners), in plain C on libxcb and libdbus, without building
 * a reply. Prints the number of windows and of names found.
 *
 *   floor [--x11-only]
 *
 * Built by bench/paneroll/floor.sh; not part of the product. */
#include <dbus/dbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

/* Asks the X server about the client windows on the stacking list, then asks the accessibility bus
   which applications own them. main runs x11 first, which resolves the atom table, sends its
   requests in batches and collects owner process ids. names then takes those ids, matches them
   against the registered applications and asks the matching ones for their names. Most replies are
   freed unread; what is kept is just what the next request needs, so the run time is mainly that
   of the exchanges. */
static const char* const kAtoms[] = {
    "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST",
    "_NET_ACTIVE_WINDOW", "_NET_CLOSE_WINDOW", "_NET_MOVERESIZE_WINDOW", "_NET_WM_PID", "_NET_WM_NAME",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_OPACITY", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "WM_STATE",
    "WM_CHANGE_STATE", "WM_PROTOCOLS", "WM_DELETE_WINDOW", "UTF8_STRING", "COMPOUND_TEXT", "_GTK_FRAME_EXTENTS",
    "_NET_FRAME_EXTENTS", "_GTK_APPLICATION_ID", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"};
enum { kAtomCount = sizeof kAtoms / sizeof kAtoms[0] };
enum { CHECK = 0, SUPPORTED = 1, STACKING = 2, WM_PID = 7, WM_NAME_NET = 8, TYPE = 9, OPACITY = 10, STATE = 11,
       WMSTATE = 13, GTK_FRAME = 20, NET_FRAME = 21 };
/* Also bounds the applications taken from the registry. x11 gives up above this many clients and
   stores at most one process id per client, so main's pids array cannot overflow. */
enum { kMaxWindows = 1024 };

/* Filled by x11 in the order of kAtoms, before the first property request; an entry is 0 when its
   reply failed. */
static xcb_atom_t atoms[kAtomCount];

/* Waits for its own reply, so each call costs a full round trip, unlike the batches in x11. The
   length is in units of 4 bytes, and the caller frees the result, which is NULL on an error. */
static xcb_get_property_reply_t* property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t a, uint32_t units) {
  return xcb_get_property_reply(c, xcb_get_property(c, 0, w, a, XCB_GET_PROPERTY_TYPE_ANY, 0, units), NULL);
}

/* Returns the number of clients, or -1 on failure. The pids are stored without gaps and may
   repeat, so an index into pids is not an index into the clients. */
static int x11(unsigned* pids, int* pidCount) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(NULL, &screen);
  if (xcb_connection_has_error(c)) return -1;
  /* Sends the query for the extension without waiting, so its answer can travel with the atom
     replies instead of costing a round trip at xcb_get_extension_data. */
  xcb_prefetch_extension_data(c, &xcb_res_id);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_intern_atom_cookie_t ic[kAtomCount];
  /* All 38 requests leave before the first reply is read, so the table costs about one round trip
     rather than 38. */
  for (int i = 0; i < kAtomCount; ++i) ic[i] = xcb_intern_atom(c, 0, strlen(kAtoms[i]), kAtoms[i]);
  for (int i = 0; i < kAtomCount; ++i) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, ic[i], NULL);
    atoms[i] = r ? r->atom : 0;
    free(r);
  }
  /* The window manager's check window (it must name itself) and hints. */
  xcb_get_property_cookie_t checkCookie = xcb_get_property(c, 0, root, atoms[CHECK], XCB_ATOM_ANY, 0, 1);
  xcb_get_property_cookie_t supportedCookie = xcb_get_property(c, 0, root, atoms[SUPPORTED], XCB_ATOM_ANY, 0, 4096);
  xcb_get_property_reply_t* check = xcb_get_property_reply(c, checkCookie, NULL);
  free(xcb_get_property_reply(c, supportedCookie, NULL));
  /* A window id is 4 bytes. A missing property has length 0, and the second lookup is then
     skipped. */
  if (check && xcb_get_property_value_length(check) == 4) {
    free(property(c, *(xcb_window_t*)xcb_get_property_value(check), atoms[CHECK], 1));
  }
  free(check);
  const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
  /* The request for client ids, used below for the owners, belongs to version 1.2 of X-Resource. */
  if (res && res->present) free(xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), NULL));

  /* The root's children and the stacking list, then each client's parent
   * with the top windows' attributes. */
  xcb_query_tree_cookie_t treeCookie = xcb_query_tree(c, root);
  xcb_get_property_cookie_t stackCookie = xcb_get_property(c, 0, root, atoms[STACKING], XCB_ATOM_ANY, 0, 65536);
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, treeCookie, NULL);
  xcb_get_property_reply_t* stack = xcb_get_property_reply(c, stackCookie, NULL);
  if (!tree || !stack) return -1;
  int topCount = xcb_query_tree_children_length(tree);
  /* tops and clients point into the tree and stack replies, which therefore must live until the
     last request that uses a window id. */
  xcb_window_t* tops = xcb_query_tree_children(tree);
  /* Four bytes per window: a 40-byte value means 10 clients. Without the property the count is 0,
     and so is the result. */
  int clientCount = xcb_get_property_value_length(stack) / 4;
  xcb_window_t* clients = xcb_get_property_value(stack);
  if (topCount > kMaxWindows || clientCount > kMaxWindows) return -1;
  static xcb_get_window_attributes_cookie_t ac[kMaxWindows];
  static xcb_query_tree_cookie_t pc[kMaxWindows];
  for (int i = 0; i < topCount; ++i) ac[i] = xcb_get_window_attributes(c, tops[i]);
  for (int i = 0; i < clientCount; ++i) pc[i] = xcb_query_tree(c, clients[i]);
  for (int i = 0; i < clientCount; ++i) free(xcb_query_tree_reply(c, pc[i], NULL));
  for (int i = 0; i < topCount; ++i) free(xcb_get_window_attributes_reply(c, ac[i], NULL));

  /* Every fact of every client in one round trip. */
  static struct {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_res_query_client_ids_cookie_t owner;
    xcb_get_property_cookie_t props[9];
  } q[kMaxWindows];
  /* The -1 stands for WM_NAME, which has a predefined atom and so no entry in kAtoms. The order
     matters: the request loop picks the long limit by position. */
  static const int kProps[9] = {GTK_FRAME, NET_FRAME, WM_PID, WM_NAME_NET, -1, TYPE, OPACITY, STATE, WMSTATE};
  for (int i = 0; i < clientCount; ++i) {
    q[i].attributes = xcb_get_window_attributes(c, clients[i]);
    q[i].geometry = xcb_get_geometry(c, clients[i]);
    q[i].origin = xcb_translate_coordinates(c, clients[i], root, 0, 0);
    xcb_res_client_id_spec_t spec = {clients[i], XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    q[i].owner = xcb_res_query_client_ids(c, 1, &spec);
    for (int k = 0; k < 9; ++k) {
      xcb_atom_t a = kProps[k] < 0 ? XCB_ATOM_WM_NAME : atoms[kProps[k]];
      /* Positions 3 and 4 are the two window names and may take 16384 units, or 64 KiB; the others
         stop at 64 units, or 256 bytes. */
      q[i].props[k] = xcb_get_property(c, 0, clients[i], a, XCB_ATOM_ANY, 0, k == 3 || k == 4 ? 16384 : 64);
    }
  }
  *pidCount = 0;
  for (int i = 0; i < clientCount; ++i) {
    free(xcb_get_window_attributes_reply(c, q[i].attributes, NULL));
    free(xcb_get_geometry_reply(c, q[i].geometry, NULL));
    free(xcb_translate_coordinates_reply(c, q[i].origin, NULL));
    xcb_res_query_client_ids_reply_t* owner = xcb_res_query_client_ids_reply(c, q[i].owner, NULL);
    if (owner) {
      xcb_res_client_id_value_iterator_t it = xcb_res_query_client_ids_ids_iterator(owner);
      /* A window whose owner has no known process id adds nothing, so pidCount can be smaller than
         clientCount. */
      if (it.rem && xcb_res_client_id_value_value_length(it.data) > 0) {
        pids[(*pidCount)++] = *xcb_res_client_id_value_value(it.data);
      }
      free(owner);
    }
    for (int k = 0; k < 9; ++k) free(xcb_get_property_reply(c, q[i].props[k], NULL));
  }
  free(tree);
  free(stack);
  xcb_disconnect(c);
  return clientCount;
}

static DBusMessage* call(const char* dest, const char* path, const char* iface, const char* method) {
  return dbus_message_new_method_call(dest, path, iface, method);
}

/* Returns how many applications answered with a name, or -1 when the bus or the registry cannot be
   reached. */
static int names(const unsigned* pids, int pidCount) {
  DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, NULL);
  if (!session) return -1;
  DBusMessage* m = call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
  DBusMessage* r = dbus_connection_send_with_reply_and_block(session, m, 1000, NULL);
  dbus_message_unref(m);
  const char* address = NULL;
  if (!r || !dbus_message_get_args(r, NULL, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID)) return -1;
  /* address points into the reply r, so r is released only after the connection is opened. A
     connection opened by address must also register itself, which dbus_bus_get_private already did
     for the session bus. */
  DBusConnection* bus = dbus_connection_open_private(address, NULL);
  dbus_message_unref(r);
  if (!bus || !dbus_bus_register(bus, NULL)) return -1;

  m = call("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible",
           "GetChildren");
  r = dbus_connection_send_with_reply_and_block(bus, m, 1000, NULL);
  dbus_message_unref(m);
  if (!r) return -1;
  static char apps[kMaxWindows][256];
  static char paths[kMaxWindows][256];
  int appCount = 0;
  DBusMessageIter it, array, entry;
  dbus_message_iter_init(r, &it);
  dbus_message_iter_recurse(&it, &array);
  while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT && appCount < kMaxWindows) {
    const char* name = NULL;
    const char* path = NULL;
    dbus_message_iter_recurse(&array, &entry);
    dbus_message_iter_get_basic(&entry, &name);
    dbus_message_iter_next(&entry);
    dbus_message_iter_get_basic(&entry, &path);
    /* The strings belong to the reply and are copied because they are needed after it is released.
       A bus name has at most 255 bytes, which fits with its terminator. */
    snprintf(apps[appCount], sizeof apps[0], "%s", name);
    snprintf(paths[appCount], sizeof paths[0], "%s", path);
    ++appCount;
    dbus_message_iter_next(&array);
  }
  dbus_message_unref(r);

  /* The process of every application, then the names of the owners: each
   * a batch of calls sent before any reply is awaited. */
  static DBusPendingCall* pending[kMaxWindows];
  for (int i = 0; i < appCount; ++i) {
    m = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "GetConnectionUnixProcessID");
    const char* name = apps[i];
    dbus_message_append_args(m, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    dbus_connection_send_with_reply(bus, m, &pending[i], 1000);
    dbus_message_unref(m);
  }
  static int wanted[kMaxWindows];
  int wantedCount = 0;
  for (int i = 0; i < appCount; ++i) {
    dbus_pending_call_block(pending[i]);
    r = dbus_pending_call_steal_reply(pending[i]);
    dbus_pending_call_unref(pending[i]);
    dbus_uint32_t pid = 0;
    /* An error reply, such as one for an application that has just left the bus or a timeout,
       fails here and the application is passed over. */
    if (r && dbus_message_get_args(r, NULL, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID)) {
      for (int k = 0; k < pidCount; ++k) {
        if (pids[k] == pid) {
          wanted[wantedCount++] = i;
          /* Stopping at the first match lists an application once however many windows it has:
             with pids 40, 40, 52, the application of process 40 is asked for one name. */
          break;
        }
      }
    }
    if (r) dbus_message_unref(r);
  }
  for (int i = 0; i < wantedCount; ++i) {
    m = call(apps[wanted[i]], paths[wanted[i]], "org.freedesktop.DBus.Properties", "Get");
    const char* iface = "org.a11y.atspi.Accessible";
    const char* prop = "Name";
    dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop, DBUS_TYPE_INVALID);
    /* The slots of pending are free again, since the loop above has finished with all of them. */
    dbus_connection_send_with_reply(bus, m, &pending[i], 1000);
    dbus_message_unref(m);
  }
  int named = 0;
  for (int i = 0; i < wantedCount; ++i) {
    dbus_pending_call_block(pending[i]);
    r = dbus_pending_call_steal_reply(pending[i]);
    dbus_pending_call_unref(pending[i]);
    /* Error replies are not counted. The name itself is not unpacked. */
    if (r && dbus_message_get_type(r) == DBUS_MESSAGE_TYPE_METHOD_RETURN) ++named;
    if (r) dbus_message_unref(r);
  }
  /* libdbus requires a private connection to be closed before its last reference is dropped. */
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  dbus_connection_close(session);
  dbus_connection_unref(session);
  return named;
}

int main(int argc, char** argv) {
  static unsigned pids[kMaxWindows];
  int pidCount = 0;
  int windows = x11(pids, &pidCount);
  int named = 0;
  /* x11 sets a count above 0 only after its last failure exit, so a failed window query never
     leads to the bus calls. */
  if (!(argc > 1 && strcmp(argv[1], "--x11-only") == 0) && pidCount > 0) named = names(pids, pidCount);
  printf("%d windows, %d names\n", windows, named);
  /* Finding no windows or no names still exits with 0; only a negative result gives 1. */
  return windows < 0 || named < 0;
}
