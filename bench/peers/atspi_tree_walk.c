/* The peer of `uiscout tree`: a plain libatspi walk of the same facts, as a
 * client written straight against the library would do it. The first
 * window of the application with the given pid is the root; depth-first,
 * children in order, at most MAX_DEPTH levels below the window and
 * MAX_NODES elements. Per element: role name, name, description, value (the
 * Value interface's current value, else the Text interface's text),
 * position and size, enabled and focused, and every action name.
 *
 *   atspi_tree_walk PID    prints the number of elements read
 */
#include <atspi/atspi.h>
#include <stdio.h>
#include <stdlib.h>

enum { MAX_DEPTH = 20, MAX_NODES = 3000 };

static int nodes = 0;

static void describe(AtspiAccessible *a) {
  GError *e = NULL;
  g_free(atspi_accessible_get_role_name(a, &e));
  g_clear_error(&e);
  g_free(atspi_accessible_get_name(a, &e));
  g_clear_error(&e);
  g_free(atspi_accessible_get_description(a, &e));
  g_clear_error(&e);
  AtspiValue *v = atspi_accessible_get_value_iface(a);
  if (v) {
    atspi_value_get_current_value(v, &e);
    g_clear_error(&e);
    g_object_unref(v);
  } else {
    AtspiText *t = atspi_accessible_get_text_iface(a);
    if (t) {
      g_free(atspi_text_get_text(t, 0, -1, &e));
      g_clear_error(&e);
      g_object_unref(t);
    }
  }
  AtspiComponent *c = atspi_accessible_get_component_iface(a);
  if (c) {
    g_free(atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, &e));
    g_clear_error(&e);
    g_object_unref(c);
  }
  AtspiStateSet *states = atspi_accessible_get_state_set(a);
  if (states) {
    (void)atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
    (void)atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    g_object_unref(states);
  }
  AtspiAction *act = atspi_accessible_get_action_iface(a);
  if (act) {
    gint n = atspi_action_get_n_actions(act, &e);
    g_clear_error(&e);
    for (gint i = 0; i < n; ++i) {
      g_free(atspi_action_get_action_name(act, i, &e));
      g_clear_error(&e);
    }
    g_object_unref(act);
  }
}

static void walk(AtspiAccessible *a, int depth) {
  GError *e = NULL;
  gint count = atspi_accessible_get_child_count(a, &e);
  g_clear_error(&e);
  for (gint i = 0; i < count && nodes < MAX_NODES; ++i) {
    AtspiAccessible *child = atspi_accessible_get_child_at_index(a, i, &e);
    g_clear_error(&e);
    if (!child) continue;
    describe(child);
    ++nodes;
    if (depth < MAX_DEPTH) walk(child, depth + 1);
    g_object_unref(child);
  }
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PID\n", argv[0]);
    return 2;
  }
  const pid_t pid = (pid_t)atoi(argv[1]);
  if (atspi_init() < 0) return 1;
  AtspiAccessible *desktop = atspi_get_desktop(0);
  AtspiAccessible *window = NULL;
  gint apps = atspi_accessible_get_child_count(desktop, NULL);
  for (gint i = 0; i < apps && !window; ++i) {
    AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, NULL);
    if (!app) continue;
    if ((pid_t)atspi_accessible_get_process_id(app, NULL) == pid) {
      window = atspi_accessible_get_child_at_index(app, 0, NULL);
    }
    g_object_unref(app);
  }
  if (!window) return 3;
  describe(window);
  walk(window, 0);
  printf("%d\n", nodes);
  g_object_unref(window);
  g_object_unref(desktop);
  return 0;
}
