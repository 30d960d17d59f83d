// The window system of a desktop whose windows this process cannot read: a
// Wayland compositor with no interface for other clients' windows that this
// project speaks, or no window system at all. It lists no window, finds
// none, and refuses every change: nothing is invented and nothing is
// reported done.
#ifndef VESK_PLATFORM_LINUX_WINDOWS_ABSENT_WINDOW_SYSTEM_H_
#define VESK_PLATFORM_LINUX_WINDOWS_ABSENT_WINDOW_SYSTEM_H_

#include "platform/linux/windows/window_pairing.h"
#include "platform/linux/windows/window_system.h"

namespace vesk::platform {

class AbsentWindowSystem final : public WindowSystem {
 public:
  // `relativePositions`: applications on this desktop report positions
  // relative to their windows (Wayland), which then have no known place.
  explicit AbsentWindowSystem(bool relativePositions) : relativePositions_(relativePositions) {}

  bool available() override { return false; }
  std::vector<WindowInfo> windows(const ListQuery&, std::vector<WindowOwner>* owners) override;
  std::vector<WindowOwner> applicationWindows() override { return {}; }
  std::vector<WindowId> windowsOf(pid_t) override { return {}; }
  std::vector<StackedWindow> stackOf(pid_t) override { return {}; }
  std::optional<WindowId> activeWindow() override { return std::nullopt; }
  std::optional<pid_t> ownerPid(WindowId) override { return std::nullopt; }
  std::optional<Rect> bounds(WindowId) override { return std::nullopt; }
  std::optional<bool> isMinimized(WindowId) override { return std::nullopt; }
  std::optional<WindowMatch> windowFor(pid_t, const WindowQuery&) override { return std::nullopt; }
  // Nothing pairs; each window is left as its toolkit describes it.
  WindowPairs pairWindows(pid_t, const std::vector<WindowQuery>& windows) override {
    const std::vector<std::vector<Fit>> fits(windows.size());
    return windowPairsOf(pairAccessibleWindows(accessibleSidesOf(windows), {}, fits), {}, {});
  }
  bool clientPositionsMayBeRelative() const override { return relativePositions_; }
  bool fitsPosition(double) const override { return true; }
  bool fitsSize(double) const override { return true; }
  AXError move(WindowId, Point) override { return kAXErrorCannotComplete; }
  AXError resize(WindowId, Size) override { return kAXErrorCannotComplete; }
  AXError setMinimized(WindowId, bool) override { return kAXErrorCannotComplete; }
  AXError raise(WindowId) override { return kAXErrorCannotComplete; }
  bool requestActivate(WindowId) override { return false; }
  bool requestClose(WindowId) override { return false; }
  bool waitUntil(const std::function<bool()>& seen, double) override { return seen(); }

 private:
  bool relativePositions_;
};

inline std::vector<WindowInfo> AbsentWindowSystem::windows(const ListQuery&, std::vector<WindowOwner>* owners) {
  if (owners != nullptr) owners->clear();
  return {};
}

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_WINDOWS_ABSENT_WINDOW_SYSTEM_H_
