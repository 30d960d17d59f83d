// WindowOps through the X11 window manager: the accessibility side names a
// window by pid and extents, and moving, resizing, minimising and raising
// are requests to the window manager about the matching client window.
//
// Every change waits (polling, bounded) until its effect can be read back,
// so that the caller's next read, through X11 or through the accessibility
// interface, sees the new state. A request the window manager ignores ends
// in kAXErrorCannotComplete; a window that has gone, in
// kAXErrorInvalidUIElement.
#ifndef VESK_PLATFORM_LINUX_X11_WINDOW_OPS_H_
#define VESK_PLATFORM_LINUX_X11_WINDOW_OPS_H_

#include <functional>

#include "platform/linux/window_ops.h"
#include "platform/linux/x11_desktop.h"

namespace vesk::platform {

// Calls `done` every `stepSeconds` until it returns true or `timeoutSeconds`
// have passed; returns its last answer.
bool waitUntil(const std::function<bool()>& done, double timeoutSeconds, double stepSeconds = 0.01);

class X11WindowOps final : public WindowOps {
 public:
  // How long a change may take to show before it counts as refused.
  static constexpr double kSettleSeconds = 1.5;

  explicit X11WindowOps(X11Desktop& desktop);

  using WindowOps::windowFor;
  std::optional<XWindowRef> windowFor(pid_t pid, const WindowQuery& window) override;
  std::optional<Rect> bounds(XWindowRef w) override;
  // The bounds come from the geometry read while looking for the window.
  std::optional<WindowMatch> windowWithBounds(pid_t pid, const WindowQuery& window) override;
  AXError move(XWindowRef w, Point topLeft) override;
  AXError resize(XWindowRef w, Size size) override;
  AXError setMinimized(XWindowRef w, bool minimized) override;
  AXError raise(XWindowRef w) override;
  std::optional<bool> isMinimized(XWindowRef w) override;
  std::vector<StackedWindow> windowsOf(pid_t pid) override;

 private:
  X11Desktop& desktop_;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_X11_WINDOW_OPS_H_
