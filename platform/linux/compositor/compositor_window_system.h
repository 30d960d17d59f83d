// The window system of a Wayland compositor that lists its windows and
// carries out a pager's requests through a window source of its own (a
// GNOME Shell extension, a KWin script): the seam's logic once, over any
// source that can say what the compositor knows.
//
// A source reports, for each window, what the compositor keeps: the frame
// it places (server-side decorations included), the client's content area
// (decorations and client-drawn shadows excluded) and where a native
// client's accessible positions start, all in the compositor's layout
// space. Bounds in replies are the content, as on X11.
//
// What a compositor cannot do is refused, never pretended: a window it
// will not place (placeable false) is neither moved nor resized, and where
// it has no minimised state, minimising and restoring are refused.
//
// Every change is sent, then read back: it counts as done only once the
// compositor reports the window where, as large or as minimised as asked,
// within kSettleSeconds.
#ifndef VESK_PLATFORM_LINUX_COMPOSITOR_COMPOSITOR_WINDOW_SYSTEM_H_
#define VESK_PLATFORM_LINUX_COMPOSITOR_COMPOSITOR_WINDOW_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/windows/window_system.h"

namespace vesk::platform {

// One window as the compositor knows it.
struct CompositorWindow {
  WindowId id = 0;  // stable for the window's life
  std::optional<std::int64_t> pid;
  std::optional<std::string> title;
  // Native Wayland windows name their application (app id); X11 windows
  // under XWayland give their class (instance, class).
  std::optional<std::string> appId;
  std::optional<std::vector<std::string>> windowClass;
  bool xwayland = false;
  Rect frame;    // as the compositor places and sizes it
  Rect content;  // the client's own area
  // Where a native client's window-relative positions start, and its size:
  // the content's corner for the toolkits measured (GTK 3, GTK 4, Qt 6). A
  // toolkit that measures from the corner of a shadow it draws around its
  // window is placed by the accessibility side, which finds the shadow
  // from the window's children.
  Rect surface;
  std::int64_t layer = kLayerNormal;
  bool minimized = false;
  // The compositor places and sizes it on request (a tiling compositor
  // puts its tiled windows where its layout says).
  bool placeable = true;
  bool focused = false;
  bool onScreen = false;  // shown on a visible workspace
  bool popUp = false;     // a menu, tooltip or other transient the compositor lists
};

enum class WindowRequest { kActivate, kRaise, kMinimize, kRestore, kClose };

// What a compositor-side source offers. Every call is bounded in time.
class WindowSource {
 public:
  virtual ~WindowSource() = default;
  // Every window, front to back; nothing when the source does not answer.
  virtual std::optional<std::vector<CompositorWindow>> windows() = 0;
  // Whether the compositor took the request for this window.
  virtual bool request(WindowId window, WindowRequest what) = 0;
  // Places and sizes the window's frame.
  virtual bool setFrame(WindowId window, const Rect& frame) = 0;
  // Whether the compositor has a minimised state at all.
  virtual bool minimizes() const { return true; }
};

// The compositor's layout space is whole pixels of a signed 32-bit space.
bool fitsCompositorPosition(double v);
bool fitsCompositorSize(double v);

class CompositorWindowSystem final : public WindowSystem {
 public:
  // How long a change may take to show before it counts as refused.
  static constexpr double kSettleSeconds = 1.5;

  explicit CompositorWindowSystem(std::unique_ptr<WindowSource> source);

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
  // that nothing tells apart match nothing.
  std::optional<WindowMatch> windowFor(pid_t pid, const WindowQuery& query) override;
  WindowPairs pairWindows(pid_t pid, const std::vector<WindowQuery>& windows) override;
  bool clientPositionsMayBeRelative() const override { return true; }
  bool fitsPosition(double v) const override { return fitsCompositorPosition(v); }
  bool fitsSize(double v) const override { return fitsCompositorSize(v); }
  AXError move(WindowId window, Point topLeft) override;
  AXError resize(WindowId window, Size size) override;
  AXError setMinimized(WindowId window, bool minimized) override;
  AXError raise(WindowId window) override;
  bool requestActivate(WindowId window) override;
  bool requestClose(WindowId window) override;
  bool waitUntil(const std::function<bool()>& seen, double seconds) override;

 private:
  std::optional<std::vector<CompositorWindow>> all();
  // The window as listed now; `answered`, when given, says whether the
  // source answered at all.
  std::optional<CompositorWindow> one(WindowId window, bool* answered = nullptr);
  // Waits until `arrived` holds for the window: a change counts only once
  // it can be read back.
  AXError settle(WindowId window, const std::function<bool(const CompositorWindow&)>& arrived);

  std::unique_ptr<WindowSource> source_;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_COMPOSITOR_COMPOSITOR_WINDOW_SYSTEM_H_
