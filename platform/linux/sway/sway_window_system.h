// The window system of a sway desktop (and of compositors that speak its
// IPC): every window, native Wayland or XWayland, as the compositor's
// layout tree gives it, and the compositor's commands for focus, place,
// size and closing.
//
// Window ids are the compositor's container ids, stable for the window's
// life. Bounds are a window's content area (without the title bar and
// border the compositor draws) in the compositor's layout space, logical
// pixels. A native Wayland client does not know where its window is: its
// accessible positions are relative to its surface, and windowFor gives
// the surface's origin so that they can be placed on the screen. XWayland
// clients know their place and report screen positions as on X11.
//
// What sway cannot do is refused, never pretended: it has no minimised
// state; a tiled window goes where the layout puts it, so only floating
// windows are moved or resized (a tiled one is not floated behind the
// caller's back).
#ifndef VESK_PLATFORM_LINUX_SWAY_SWAY_WINDOW_SYSTEM_H_
#define VESK_PLATFORM_LINUX_SWAY_SWAY_WINDOW_SYSTEM_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/sway/sway_ipc.h"
#include "platform/linux/sway/sway_tree.h"
#include "platform/linux/windows/window_system.h"

namespace vesk::platform {

// The compositor works in whole pixels of a signed 32-bit layout space.
bool fitsSwayPosition(double v);
bool fitsSwaySize(double v);

class SwayWindowSystem final : public WindowSystem {
 public:
  // How long a change may take to show before it counts as refused.
  static constexpr double kSettleSeconds = 1.5;

  explicit SwayWindowSystem(std::unique_ptr<sway::Channel> channel);

  bool available() override;
  std::vector<WindowInfo> windows(const ListQuery& query, std::vector<WindowOwner>* owners) override;
  std::vector<WindowOwner> applicationWindows() override;
  std::vector<WindowId> windowsOf(pid_t pid) override;
  std::vector<StackedWindow> stackOf(pid_t pid) override;
  std::optional<WindowId> activeWindow() override;
  std::optional<pid_t> ownerPid(WindowId window) override;
  std::optional<Rect> bounds(WindowId window) override;
  std::optional<bool> isMinimized(WindowId window) override;
  // Native windows by size (their extents are window-relative), then by
  // title; XWayland windows by their screen extents. Two native windows
  // that nothing tells apart match nothing: acting on either would be a
  // guess.
  std::optional<WindowMatch> windowFor(pid_t pid, const WindowQuery& query) override;
  WindowPairs pairWindows(pid_t pid, const std::vector<WindowQuery>& windows) override;
  bool clientPositionsMayBeRelative() const override { return true; }
  bool fitsPosition(double v) const override { return fitsSwayPosition(v); }
  bool fitsSize(double v) const override { return fitsSwaySize(v); }
  AXError move(WindowId window, Point topLeft) override;
  AXError resize(WindowId window, Size size) override;
  // Minimising and restoring cannot be done on sway.
  AXError setMinimized(WindowId window, bool minimized) override;
  AXError raise(WindowId window) override;
  bool requestActivate(WindowId window) override;
  bool requestClose(WindowId window) override;
  bool waitUntil(const std::function<bool()>& seen, double seconds) override;

 private:
  // The windows front to back, as the compositor says now; nothing when it
  // does not answer.
  std::optional<std::vector<sway::View>> views();
  std::optional<sway::View> view(WindowId window);
  // Runs commands on one window; true when the compositor carried out all.
  bool run(WindowId window, const std::string& commands);
  // Runs commands and waits until `arrived` holds for the window: a change
  // counts only once it can be read back.
  AXError runUntil(WindowId window, const std::string& commands,
                   const std::function<bool(const sway::View&)>& arrived);

  std::unique_ptr<sway::Channel> channel_;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_SWAY_SWAY_WINDOW_SYSTEM_H_
