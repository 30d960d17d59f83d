// The window system of an X11 desktop: the window list, stacking and owners
// from the X server and an EWMH window manager, and the requests a pager
// sends to the window manager about client windows (x11_desktop.h).
//
// Window ids are X11 window ids of client windows (the window the
// application created, not a window manager's frame); they fit the 32 bits
// of WindowId. Bounds follow x11_window_match.h.
//
// Every change waits (polling, bounded) until its effect can be read back,
// so that the caller's next read, through X11 or through the accessibility
// interface, sees the new state.
#ifndef VESK_PLATFORM_LINUX_X11_X11_WINDOW_SYSTEM_H_
#define VESK_PLATFORM_LINUX_X11_X11_WINDOW_SYSTEM_H_

#include <cmath>

#include "platform/linux/windows/window_system.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_desktop.h"

namespace vesk::platform {

// The X protocol carries a window's position as 16-bit signed numbers and
// its size as 16-bit unsigned ones, of which the server takes at most
// 32767.
inline bool fitsX11Position(double v) { return std::isfinite(v) && v >= -32768 && v <= 32767; }
inline bool fitsX11Size(double v) { return std::isfinite(v) && v >= 1 && v <= 32767; }

class X11WindowSystem final : public WindowSystem {
 public:
  // How long a change may take to show before it counts as refused.
  static constexpr double kSettleSeconds = 1.5;

  // Connects to the display in DISPLAY on first use.
  X11WindowSystem();
  X11WindowSystem(const X11WindowSystem&) = delete;
  X11WindowSystem& operator=(const X11WindowSystem&) = delete;

  X11Desktop& desktop() { return desktop_; }

  bool available() override;
  std::vector<WindowInfo> windows(const ListQuery& query, std::vector<WindowOwner>* owners) override;
  std::vector<WindowOwner> applicationWindows() override;
  std::vector<WindowId> windowsOf(pid_t pid) override;
  std::vector<StackedWindow> stackOf(pid_t pid) override;
  std::optional<WindowId> activeWindow() override;
  std::optional<pid_t> ownerPid(WindowId window) override;
  std::optional<Rect> bounds(WindowId window) override;
  std::optional<bool> isMinimized(WindowId window) override;
  // The RandR monitors' corners.
  std::vector<Point> screenOrigins() override;
  // The bounds come from the geometry read while looking for the window.
  std::optional<WindowMatch> windowFor(pid_t pid, const WindowQuery& query) override;
  WindowPairs pairWindows(pid_t pid, const std::vector<WindowQuery>& queries) override;
  bool fitsPosition(double v) const override { return fitsX11Position(v); }
  bool fitsSize(double v) const override { return fitsX11Size(v); }
  AXError move(WindowId window, Point topLeft) override;
  AXError resize(WindowId window, Size size) override;
  AXError setMinimized(WindowId window, bool minimized) override;
  AXError raise(WindowId window) override;
  // With XTEST, through keycodes the layout leaves empty (x11_keyboard.h).
  AXError typeText(WindowId window, std::u32string_view text,
                   const std::function<bool(std::size_t typed)>& landed) override;
  bool requestActivate(WindowId window) override;
  bool requestClose(WindowId window) override;
  bool waitUntil(const std::function<bool()>& seen, double seconds) override;

 private:
  // Takes a maximised window out of that state and gives its bounds once
  // the window manager has given it back its own size.
  std::optional<Rect> unmaximize(WindowId window, const Rect& maximized);

  X11Connection connection_;
  X11Desktop desktop_;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_X11_X11_WINDOW_SYSTEM_H_
