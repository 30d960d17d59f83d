// The tools as the Wayland suites run them: each on one desktop, with the
// environment that desktop gives its clients, and the checks every suite
// makes the same way.
#ifndef VESK_TESTS_WAYLAND_DESKTOP_TOOLS_H_
#define VESK_TESTS_WAYLAND_DESKTOP_TOOLS_H_

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/desktop/desktop_apps.h"
#include "tests/support/tool_runner.h"

namespace vesk::testing {

class DesktopTools {
 public:
  explicit DesktopTools(std::map<std::string, std::string> env) : env_(std::move(env)) {}

  ToolRun run(const char* program, const nlohmann::json& request) const;
  ToolRun uiscout(const nlohmann::json& request) const;
  ToolRun safepress(const nlohmann::json& request) const;
  // paneroll's windows (a failed run counts as a test failure).
  std::vector<nlohmann::json> listed() const;
  // paneroll's window of this process, or null.
  nlohmann::json listedFor(pid_t pid) const;

 private:
  std::map<std::string, std::string> env_;
};

// Whether paneroll's bounds are exactly this rectangle (x, y, width, height).
template <class R>
bool sameRect(const nlohmann::json& bounds, const R& r) {
  return bounds.is_object() && bounds["x"] == r.x && bounds["y"] == r.y && bounds["width"] == r.width &&
         bounds["height"] == r.height;
}

// The fixture's "Press me" pressed by safepress against paneroll's entry for
// its window: pressed once. Then `move` moves the window, and the same
// request is refused as naming another window, with nothing pressed.
void checkGuardedPressRefusedOnceMoved(const DesktopTools& tools, LaunchedApp& fixture,
                                       const std::function<void(const nlohmann::json& window)>& move);

}  // namespace vesk::testing

#endif  // VESK_TESTS_WAYLAND_DESKTOP_TOOLS_H_
