// Window-manager operations on the X11 client window behind an accessible
// window.
//
// The accessibility side knows a window only by its accessible object and
// its extents; moving, resizing, minimising and raising go through the
// window manager on the X11 client window. This interface is the bridge:
// find the client window that matches an accessible window, then act on it.
//
// Every call is bounded in time and reports failure as a value; a window
// that has vanished in the meantime yields a failure, never a crash.
#ifndef VESK_PLATFORM_LINUX_WINDOW_OPS_H_
#define VESK_PLATFORM_LINUX_WINDOW_OPS_H_

#include <sys/types.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/window_order.h"
#include "platform/platform.h"
#include "platform/value.h"

namespace vesk::platform {

// The X protocol carries a window's position as 16-bit signed numbers and
// its size as 16-bit unsigned ones, of which the server takes at most
// 32767. A value outside is refused, never wrapped: a wrapped request
// would put the window somewhere else and still look carried out.
inline bool fitsWindowPosition(double v) { return std::isfinite(v) && v >= -32768 && v <= 32767; }
inline bool fitsWindowSize(double v) { return std::isfinite(v) && v >= 1 && v <= 32767; }

struct XWindowRef {
  unsigned long id = 0;
};

// What the accessibility side knows of a window when looking for its X11
// window.
struct WindowQuery {
  Rect extents;                 // as the toolkit reports them
  bool windowRelative = false;  // the toolkit reports positions relative to its window (GTK 4)
  std::string title;            // the accessible name
};

class WindowOps {
 public:
  virtual ~WindowOps() = default;
  // The client window of `pid` that the accessible window's extents
  // describe, in any of the forms x11_window_match.h lists; when several
  // match, the first in stacking order (front to back), and for
  // window-relative extents (which give only a size) the first whose title
  // is the accessible name. Failing that, the pid's only minimised window of
  // that size (window managers may move hidden windows). Nothing if none.
  virtual std::optional<XWindowRef> windowFor(pid_t pid, const WindowQuery& window) = 0;
  // The same for extents in screen coordinates.
  std::optional<XWindowRef> windowFor(pid_t pid, const Rect& extents) {
    return windowFor(pid, WindowQuery{extents, false, {}});
  }
  // The window's bounds as every reply reports them (x11_window_match.h).
  virtual std::optional<Rect> bounds(XWindowRef w) = 0;
  // windowFor and the found window's bounds(), read together where the
  // implementation can (bounds are nothing when they cannot be read).
  struct WindowMatch {
    XWindowRef window;
    std::optional<Rect> bounds;
  };
  virtual std::optional<WindowMatch> windowWithBounds(pid_t pid, const WindowQuery& window) {
    std::optional<XWindowRef> w = windowFor(pid, window);
    if (!w) return std::nullopt;
    return WindowMatch{*w, bounds(*w)};
  }
  // Moves the window so that its accessible position becomes topLeft.
  virtual AXError move(XWindowRef w, Point topLeft) = 0;
  virtual AXError resize(XWindowRef w, Size size) = 0;
  virtual AXError setMinimized(XWindowRef w, bool minimized) = 0;
  // Raises and activates the window through the window manager.
  virtual AXError raise(XWindowRef w) = 0;
  // _NET_WM_STATE_HIDDEN / WM_STATE Iconic.
  virtual std::optional<bool> isMinimized(XWindowRef w) = 0;
  // Every X11 window of `pid`, front to back, its shown pop-ups included.
  virtual std::vector<StackedWindow> windowsOf(pid_t pid) = 0;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_WINDOW_OPS_H_
