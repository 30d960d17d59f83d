// Which window system a tool speaks to, chosen once when the platform is
// made, from the session's environment. The one place that knows every
// implementation of WindowSystem.
//
// On a Wayland desktop the compositor is the truth for every window, native
// or XWayland: the X server that XWayland runs knows only its own clients,
// not where they stand among the others, so it is not asked. A compositor
// that speaks sway's IPC (SWAYSOCK) is read through it; KWin (a desktop
// that XDG_CURRENT_DESKTOP names KDE) through scripts it runs for us; GNOME
// Shell (named GNOME there) through our Shell extension (gnome/), which must
// be enabled: without it the window system is unavailable, never guessed.
// Any other Wayland compositor gets a window system that lists nothing and
// changes nothing.
// Elsewhere the X11 display named in DISPLAY serves.
#ifndef VESK_PLATFORM_LINUX_WINDOW_SYSTEM_CHOICE_H_
#define VESK_PLATFORM_LINUX_WINDOW_SYSTEM_CHOICE_H_

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/windows/window_system.h"

namespace vesk::platform {

// What of the environment decides.
struct SessionEnvironment {
  std::optional<std::string> waylandDisplay;  // WAYLAND_DISPLAY
  std::optional<std::string> sessionType;     // XDG_SESSION_TYPE
  std::optional<std::string> swaySocket;      // SWAYSOCK
  std::optional<std::string> currentDesktop;  // XDG_CURRENT_DESKTOP: desktop names, ':'-separated
};

SessionEnvironment sessionEnvironment();

enum class WindowSystemKind { kX11, kSway, kKWin, kGnomeShell, kUnknownWayland };

WindowSystemKind windowSystemKindFor(const SessionEnvironment& env);

// How long the compositor may take to answer one request.
inline constexpr double kCompositorReplySeconds = 2.0;

std::unique_ptr<WindowSystem> chooseWindowSystem(const SessionEnvironment& env);
std::unique_ptr<WindowSystem> chooseWindowSystem();

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_WINDOW_SYSTEM_CHOICE_H_
