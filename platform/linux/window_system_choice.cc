#include "platform/linux/window_system_choice.h"

#include <cstdlib>

#include "platform/linux/sway/sway_ipc.h"
#include "platform/linux/sway/sway_window_system.h"
#include "platform/linux/windows/absent_window_system.h"
#include "platform/linux/x11/x11_window_system.h"

namespace vesk::platform {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

}  // namespace

SessionEnvironment sessionEnvironment() {
  return SessionEnvironment{variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"), variable("SWAYSOCK")};
}

WindowSystemKind windowSystemKindFor(const SessionEnvironment& env) {
  const bool wayland = env.waylandDisplay.has_value() || env.sessionType == "wayland";
  if (!wayland) return WindowSystemKind::kX11;
  return env.swaySocket ? WindowSystemKind::kSway : WindowSystemKind::kUnknownWayland;
}

std::unique_ptr<WindowSystem> chooseWindowSystem(const SessionEnvironment& env) {
  switch (windowSystemKindFor(env)) {
    case WindowSystemKind::kSway:
      return std::make_unique<SwayWindowSystem>(
          std::make_unique<sway::SocketChannel>(*env.swaySocket, kCompositorReplySeconds));
    case WindowSystemKind::kUnknownWayland:
      return std::make_unique<AbsentWindowSystem>(true);
    case WindowSystemKind::kX11:
      break;
  }
  return std::make_unique<X11WindowSystem>();
}

std::unique_ptr<WindowSystem> chooseWindowSystem() { return chooseWindowSystem(sessionEnvironment()); }

}  // namespace vesk::platform
