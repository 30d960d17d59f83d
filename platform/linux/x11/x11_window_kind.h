// What kind of window an X11 window is, from its EWMH window type, and the
// window-list layer that follows from it.
//
// Pure functions of property values, so that the rules can be checked
// without a display.
#ifndef VESK_PLATFORM_LINUX_X11_X11_WINDOW_KIND_H_
#define VESK_PLATFORM_LINUX_X11_X11_WINDOW_KIND_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::platform {

// The layer of desktop windows (the ones that draw the desktop background
// and icons): far below every other window.
inline constexpr std::int64_t kLayerDesktop = -2147483623;

// The layer of a window whose _NET_WM_WINDOW_TYPE holds `typeNames` (atom
// names, most preferred first, as EWMH lists them). The first type this
// knows decides; unknown names are skipped. A window without a known type
// is a pop-up when it bypasses the window manager (override-redirect:
// menus, tooltips and the like of toolkits that set no type), else normal.
std::int64_t layerForWindowTypes(const std::vector<std::string>& typeNames, bool overrideRedirect);

// True when the first known type is _NET_WM_WINDOW_TYPE_DESKTOP.
bool isDesktopWindowType(const std::vector<std::string>& typeNames);

// True when _NET_WM_STATE holds _NET_WM_STATE_HIDDEN or WM_STATE's first
// value is IconicState (3).
bool isMinimizedState(const std::vector<std::string>& netWmState, const std::vector<unsigned long>& wmState);

// True for windows that are no application window of their own: every
// override-redirect window, and managed windows typed as menus, tooltips,
// combo pop-ups or drag-and-drop icons.
bool isPopUpWindow(const std::vector<std::string>& typeNames, bool overrideRedirect);

// The owner of a window. `serverPid` is what the X server says about the
// client that created the window (X-Resource); `netWmPid` is _NET_WM_PID,
// which any client may set on any window, so the server's answer wins
// whenever there is one. 0 means unknown. Property values of 2^31 and more
// stay as they are (no pid, but no negative number either).
std::optional<std::int64_t> ownerPidFrom(std::optional<long> serverPid, std::optional<unsigned long> netWmPid);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_X11_X11_WINDOW_KIND_H_
