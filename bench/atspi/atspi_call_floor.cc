// The floor of a walk's cost set by the application itself: the same calls
// a tree of uiscout makes, sent by a minimal client in pipelined batches
// to every object of the application's bulk cache, with nothing else done
// with the answers. Prints, per kind of call, the wall time per call and
// the processor time the application (from /proc) spent per call.
//
//   atspi_call_floor PID [ROUNDS]
//
// Needs an application that offers its bulk cache (GTK 3, GTK 4).
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/atspi/atspi_bus.h"

namespace {

using vesk::platform::atspi::AccessibilityBus;
using vesk::platform::atspi::adopt;
using vesk::platform::atspi::Call;
using vesk::platform::atspi::ObjectRef;
using vesk::platform::atspi::Reply;

// The process's user and system time in clock ticks.
long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which ends with the last ')'.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: atspi_call_floor PID [ROUNDS]\n", stderr);
    return 2;
  }
  const pid_t pid = static_cast<pid_t>(std::atoi(argv[1]));
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  AccessibilityBus bus;
  std::string name;
  for (const ObjectRef& app : bus.applications()) {
    pid_t owner = 0;
    if (bus.pidOf(app.bus, &owner) == vesk::platform::kAXErrorSuccess && owner == pid) name = app.bus;
  }
  if (name.empty()) {
    std::fprintf(stderr, "no accessible application with pid %d\n", pid);
    return 1;
  }
  Reply items = bus.call({{name, "/org/a11y/atspi/cache"}, "org.a11y.atspi.Cache", "GetItems", nullptr, nullptr, true});
  if (!items.ok() || g_variant_n_children(items.value.get()) != 1) {
    std::fputs("the application offers no bulk cache\n", stderr);
    return 1;
  }
  // Each object with the interfaces it has (the cache's item has them
  // fifth in the current layout, fourth in the older one).
  std::vector<std::pair<ObjectRef, std::vector<std::string>>> objects;
  GVariant* list = g_variant_get_child_value(items.value.get(), 0);
  const bool current = std::string(g_variant_get_type_string(list)) == "a((so)(so)(so)iiassusau)";
  for (size_t i = 0; i < g_variant_n_children(list); ++i) {
    GVariant* item = g_variant_get_child_value(list, i);
    GVariant* self = g_variant_get_child_value(item, 0);
    const gchar* path = nullptr;
    g_variant_get(self, "(&s&o)", nullptr, &path);
    GVariant* ifaces = g_variant_get_child_value(item, current ? 5 : 4);
    std::vector<std::string> names;
    for (size_t j = 0; j < g_variant_n_children(ifaces); ++j) {
      GVariant* n = g_variant_get_child_value(ifaces, j);
      names.emplace_back(g_variant_get_string(n, nullptr));
      g_variant_unref(n);
    }
    objects.push_back({ObjectRef{name, path}, std::move(names)});
    g_variant_unref(ifaces);
    g_variant_unref(self);
    g_variant_unref(item);
  }
  g_variant_unref(list);

  struct Kind {
    const char* label;
    const char* interface;
    const char* method;
    const char* args;  // "" none, "u" the coordinate kind, "i" index 0
    const char* replyType;
  };
  const Kind kinds[] = {
      {"GetRole", "org.a11y.atspi.Accessible", "GetRole", "", "(u)"},
      {"GetExtents", "org.a11y.atspi.Component", "GetExtents", "u", "((iiii))"},
      {"GetActions", "org.a11y.atspi.Action", "GetActions", "", "(a(sss))"},
      {"Action.GetName(0)", "org.a11y.atspi.Action", "GetName", "i", "(s)"},
      {"GetChildren", "org.a11y.atspi.Accessible", "GetChildren", "", "(a(so))"},
  };
  const long hz = sysconf(_SC_CLK_TCK);
  std::printf("%zu objects, %d rounds; per call: wall (median of rounds), application processor time\n",
              objects.size(), rounds);
  for (const Kind& k : kinds) {
    std::vector<double> wall;
    long ticks = 0;
    size_t answered = 0;
    size_t asked = 0;
    for (int r = 0; r < rounds; ++r) {
      std::vector<Call> calls;
      for (const auto& [o, ifaces] : objects) {
        // Only where uiscout would ask: objects with the interface.
        if (std::find(ifaces.begin(), ifaces.end(), k.interface) == ifaces.end()) continue;
        GVariant* args = nullptr;
        if (k.args[0] == 'u') args = g_variant_new("(u)", 0u);
        if (k.args[0] == 'i') args = g_variant_new("(i)", 0);
        calls.push_back({o, k.interface, k.method, adopt(args), G_VARIANT_TYPE(k.replyType)});
      }
      asked = calls.size();
      if (asked == 0) break;
      const long before = cpuTicks(pid);
      const auto start = std::chrono::steady_clock::now();
      std::vector<Reply> replies = bus.callMany(std::move(calls));
      wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(asked));
      ticks += cpuTicks(pid) - before;
      answered = static_cast<size_t>(std::count_if(replies.begin(), replies.end(), [](const Reply& x) { return x.ok(); }));
    }
    if (wall.empty()) continue;
    std::sort(wall.begin(), wall.end());
    std::printf("  %-18s %7.1f us wall, %7.1f us application (%zu of %zu answered)\n", k.label, wall[wall.size() / 2],
                1e6 * static_cast<double>(ticks) / static_cast<double>(hz) / static_cast<double>(rounds) /
                    static_cast<double>(asked),
                answered, asked);
  }
  return 0;
}
