// Describes every accessible element of one application twice per round:
// through the platform layer (the eleven reads of an element description,
// as the tools make them, starting cold like a tool run) and through a
// plain libatspi walk that asks for the same facts (warm after the first
// round: libatspi keeps its objects and their interfaces). Prints elements
// per second and the processor time this process spent per element.
//
//   atspi_walk_bench PID [ROUNDS] [--print]
//
// Waits up to 30 s for the application to show a window. --print lists the
// platform layer's description of every element once, for checking the
// mapping by eye.
#include <atspi/atspi.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/windows/testing/memory_window_system.h"

namespace {

using vesk::platform::AXError;
using vesk::platform::Element;
using vesk::platform::Value;

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string show(const Value& v) {
  if (const auto* s = v.asString()) return "\"" + *s + "\"";
  if (const auto* b = v.asBool()) return *b ? "true" : "false";
  if (const auto* i = v.asInt()) return std::to_string(*i);
  if (const auto* d = v.asReal()) return std::to_string(*d);
  if (const auto* p = v.asPoint()) return "(" + std::to_string(int(p->x)) + "," + std::to_string(int(p->y)) + ")";
  if (const auto* s = v.asSize()) return std::to_string(int(s->width)) + "x" + std::to_string(int(s->height));
  return "?";
}

// One element description, as the tools read it: ten attributes and the
// action names.
void describe(vesk::platform::AtspiAccessibility& ax, const Element& e, int depth, bool print) {
  static const char* const kAttributes[] = {"AXRole",     "AXSubrole", "AXTitle",   "AXDescription", "AXHelp",
                                            "AXValue",    "AXPosition", "AXSize",   "AXEnabled",     "AXFocused"};
  std::string line;
  for (const char* a : kAttributes) {
    Value v;
    if (ax.copyAttributeValue(e, a, &v) == vesk::platform::kAXErrorSuccess && print) {
      line += std::string(" ") + (a + 2) + "=" + show(v);
    }
  }
  std::vector<std::string> actions;
  (void)ax.copyActionNames(e, &actions);  // none listed when they cannot be read
  if (print) {
    for (const std::string& a : actions) line += " " + a;
    std::printf("%*s%s\n", depth * 2, "", line.c_str());
  }
}

size_t walkPlatform(vesk::platform::AtspiAccessibility& ax, const Element& e, int depth, bool print) {
  describe(ax, e, depth, print);
  Value kids;
  size_t n = 1;
  if (ax.copyAttributeValue(e, "AXChildren", &kids) != vesk::platform::kAXErrorSuccess) return n;
  for (const Element& k : vesk::platform::elementList(kids).value_or(std::vector<Element>{})) {
    n += walkPlatform(ax, k, depth + 1, print);
  }
  return n;
}

// The same facts through libatspi's own calls, without its cache.
void describeAtspi(AtspiAccessible* a) {
  GError* e = nullptr;
  g_free(atspi_accessible_get_role_name(a, &e));
  g_clear_error(&e);
  g_free(atspi_accessible_get_name(a, &e));
  g_clear_error(&e);
  g_free(atspi_accessible_get_description(a, &e));
  g_clear_error(&e);
  AtspiStateSet* states = atspi_accessible_get_state_set(a);
  bool checked = atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
  (void)checked;
  g_object_unref(states);
  if (AtspiValue* v = atspi_accessible_get_value_iface(a)) {
    atspi_value_get_current_value(v, &e);
    g_clear_error(&e);
    g_object_unref(v);
  } else if (AtspiText* t = atspi_accessible_get_text_iface(a)) {
    g_free(atspi_text_get_text(t, 0, -1, &e));
    g_clear_error(&e);
    g_object_unref(t);
  }
  if (AtspiComponent* c = atspi_accessible_get_component_iface(a)) {
    g_free(atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, &e));
    g_clear_error(&e);
    g_object_unref(c);
  }
  if (AtspiAction* act = atspi_accessible_get_action_iface(a)) {
    gint n = atspi_action_get_n_actions(act, &e);
    g_clear_error(&e);
    for (gint i = 0; i < n; ++i) {
      g_free(atspi_action_get_action_name(act, i, &e));
      g_clear_error(&e);
    }
    g_object_unref(act);
  }
}

size_t walkAtspi(AtspiAccessible* a) {
  describeAtspi(a);
  size_t n = 1;
  GError* e = nullptr;
  gint count = atspi_accessible_get_child_count(a, &e);
  g_clear_error(&e);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, &e);
    g_clear_error(&e);
    if (child == nullptr) continue;
    n += walkAtspi(child);
    g_object_unref(child);
  }
  return n;
}

AtspiAccessible* atspiApp(pid_t pid) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  AtspiAccessible* found = nullptr;
  gint n = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < n && found == nullptr; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (app == nullptr) continue;
    if (static_cast<pid_t>(atspi_accessible_get_process_id(app, nullptr)) == pid) {
      found = app;
    } else {
      g_object_unref(app);
    }
  }
  g_object_unref(desktop);
  return found;
}

// CPU seconds this process has used so far.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds another process has used so far (from /proc/PID/stat).
double cpuSecondsOf(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return 0;
  char buf[1024] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // Fields after the command name (which may hold spaces) start after ')'.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return 0;
  unsigned long utime = 0, stime = 0;
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return 0;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PID [ROUNDS] [--print]\n", argv[0]);
    return 2;
  }
  pid_t pid = static_cast<pid_t>(std::atoi(argv[1]));
  int rounds = argc > 2 && std::strcmp(argv[2], "--print") != 0 ? std::atoi(argv[2]) : 5;
  bool print = std::strcmp(argv[argc - 1], "--print") == 0;

  vesk::platform::MemoryWindowSystem windows;  // no windows: the walk needs none
  vesk::platform::AtspiAccessibility ax(windows);
  Element app;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    app = ax.createApplication(pid);
    Value w;
    if (ax.copyAttributeValue(app, "AXWindows", &w) == vesk::platform::kAXErrorSuccess &&
        !vesk::platform::elementList(w).value_or(std::vector<Element>{}).empty()) {
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "no accessible window for pid %d\n", pid);
      return 1;
    }
    usleep(200 * 1000);
  }
  if (print) {
    walkPlatform(ax, app, 0, true);
    return 0;
  }

  atspi_init();
  atspi_set_timeout(1000, 0);
  AtspiAccessible* root = atspiApp(pid);
  if (root == nullptr) {
    std::fprintf(stderr, "libatspi does not see pid %d\n", pid);
    return 1;
  }
  struct Figures {
    std::vector<double> rates, cpu, appCpu;
    size_t count = 0;
  } platform, plain;
  auto measure = [&](Figures& f, const std::function<size_t()>& walk) {
    auto t = std::chrono::steady_clock::now();
    double c = cpuSeconds();
    double a = cpuSecondsOf(pid);
    f.count = walk();
    f.rates.push_back(double(f.count) / secondsSince(t));
    f.cpu.push_back((cpuSeconds() - c) / double(f.count));
    f.appCpu.push_back((cpuSecondsOf(pid) - a) / double(f.count));
  };
  for (int r = 0; r < rounds; ++r) {
    // Each platform round starts cold, as a tool run does: its own
    // connection, nothing remembered, the application looked up by pid.
    measure(platform, [&] {
      vesk::platform::AtspiAccessibility fresh(windows);
      return walkPlatform(fresh, fresh.createApplication(pid), 0, false);
    });
    measure(plain, [&] { return walkAtspi(root); });
  }
  auto report = [](const char* what, const Figures& f) {
    double best = *std::max_element(f.rates.begin(), f.rates.end());
    double cpu = median(f.cpu) + median(f.appCpu);
    std::printf(
        "%s: %zu elements; median %.0f elements/s (best %.0f), %.0f ms per 1500; processor time per element: "
        "%.0f us here + %.0f us in the application = %.0f ms per 1500\n",
        what, f.count, median(f.rates), best, 1500 / median(f.rates) * 1000, median(f.cpu) * 1e6,
        median(f.appCpu) * 1e6, cpu * 1500 * 1000);
  };
  report("platform layer", platform);
  report("plain libatspi", plain);
  g_object_unref(root);
  return 0;
}
