/*
 * Reads the session's environment into a value, decides from that value which kind of window
 * system applies, and builds the matching implementation. The decision and the construction take
 * the environment as an argument, so both can be run on a made-up session; the overload without
 * arguments feeds in the process's own.
 */
#include "platform/linux/window_system_choice.h"

#include <cstdlib>
#include <string_view>

#include "platform/linux/compositor/compositor_window_system.h"
#include "platform/linux/gnome/gnome_shell_source.h"
#include "platform/linux/kwin/kwin_script_source.h"
#include "platform/linux/sway/sway_ipc.h"
#include "platform/linux/sway/sway_window_source.h"
#include "platform/linux/windows/absent_window_system.h"
#include "platform/linux/x11/x11_window_system.h"

namespace vesk::platform {
namespace {

// An empty variable counts as unset, so callers need to test only for presence: WAYLAND_DISPLAY
// set to "" does not make a Wayland session.
std::optional<std::string> variable(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// Whether the ':'-separated list of desktop names holds `name`.
bool namesDesktop(const std::optional<std::string>& names, std::string_view name) {
  if (!names) return false;
  std::string_view rest = *names;
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    // Without a colon left, `colon` is npos and substr takes all that remains. Whole names are
    // compared: "ubuntu:GNOME" is tried as "ubuntu", then as "GNOME".
    if (rest.substr(0, colon) == name) return true;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return false;
}

}  // namespace

SessionEnvironment sessionEnvironment() {
  return SessionEnvironment{variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"), variable("SWAYSOCK"),
                            variable("XDG_CURRENT_DESKTOP")};
}

WindowSystemKind windowSystemKindFor(const SessionEnvironment& env) {
  const bool wayland = env.waylandDisplay.has_value() || env.sessionType == "wayland";
  if (!wayland) return WindowSystemKind::kX11;
  // Tested before the desktop names, so a Wayland session with a sway socket is read through it
  // whatever its desktop is called. Without a sign of Wayland the socket is not looked at.
  if (env.swaySocket) return WindowSystemKind::kSway;
  if (namesDesktop(env.currentDesktop, "KDE")) return WindowSystemKind::kKWin;
  // GNOME Shell's sessions all name GNOME, most specific name first
  // ("ubuntu:GNOME").
  if (namesDesktop(env.currentDesktop, "GNOME")) return WindowSystemKind::kGnomeShell;
  return WindowSystemKind::kUnknownWayland;
}

std::unique_ptr<WindowSystem> chooseWindowSystem(const SessionEnvironment& env) {
  switch (windowSystemKindFor(env)) {
    case WindowSystemKind::kSway:
      // The dereference relies on windowSystemKindFor answering kSway only when `swaySocket` holds
      // a value.
      return makeSwayWindowSystem(std::make_unique<sway::SocketChannel>(*env.swaySocket, kCompositorReplySeconds));
    case WindowSystemKind::kKWin:
      return std::make_unique<CompositorWindowSystem>(std::make_unique<kwin::KWinScriptSource>());
    case WindowSystemKind::kGnomeShell:
      return std::make_unique<CompositorWindowSystem>(std::make_unique<GnomeShellSource>(kCompositorReplySeconds));
    case WindowSystemKind::kUnknownWayland:
      return std::make_unique<AbsentWindowSystem>(true);
    case WindowSystemKind::kX11:
      break;
  }
  return std::make_unique<X11WindowSystem>();
}

std::unique_ptr<WindowSystem> chooseWindowSystem() { return chooseWindowSystem(sessionEnvironment()); }

}  // namespace vesk::platform
