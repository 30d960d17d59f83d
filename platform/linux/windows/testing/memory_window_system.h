// A window system held in memory, for unit tests of what is built on the
// seam: a test lays out windows front to back, says which is active and
// whether the window manager carries out what it is asked, and reads back
// which requests were made.
//
// Requests take effect at once (or never, with `ignoresRequests`), so
// waitUntil asks once and never sleeps.
#ifndef VESK_PLATFORM_LINUX_WINDOWS_TESTING_MEMORY_WINDOW_SYSTEM_H_
#define VESK_PLATFORM_LINUX_WINDOWS_TESTING_MEMORY_WINDOW_SYSTEM_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/windows/window_system.h"

namespace vesk::platform {

class MemoryWindowSystem final : public WindowSystem {
 public:
  struct Window {
    WindowId id = 0;
    std::optional<std::int64_t> pid;
    std::string title;
    Rect bounds;
    std::int64_t layer = kLayerNormal;
    bool minimized = false;
    bool popUp = false;
    std::vector<std::string> windowClass;
    std::optional<std::string> applicationId;
  };

  // The windows, front to back.
  std::vector<Window> stack;
  std::optional<WindowId> active;
  bool reachable = true;
  // A window manager that takes every request and carries none out.
  bool ignoresRequests = false;
  // Every request as it was made, in order: "activate 7", "close 7",
  // "move 7", "resize 7", "minimize 7", "restore 7", "raise 7".
  std::vector<std::string> requests;

  bool available() override { return reachable; }
  std::vector<WindowInfo> windows(const ListQuery& query, std::vector<WindowOwner>* owners) override;
  std::vector<WindowOwner> applicationWindows() override;
  std::vector<WindowId> windowsOf(pid_t pid) override;
  std::vector<StackedWindow> stackOf(pid_t pid) override;
  std::optional<WindowId> activeWindow() override { return active; }
  std::optional<pid_t> ownerPid(WindowId window) override;
  std::optional<Rect> bounds(WindowId window) override;
  std::optional<bool> isMinimized(WindowId window) override;
  // Extents that equal a window's bounds (within 2 px); window-relative
  // extents match by size, the window whose title is the query's first.
  std::optional<WindowMatch> windowFor(pid_t pid, const WindowQuery& query) override;
  // Extents at a window's place (within 2 px) fit it by place;
  // window-relative extents, and any of a minimised window's size, by
  // size.
  WindowPairs pairWindows(pid_t pid, const std::vector<WindowQuery>& queries) override;
  bool fitsPosition(double v) const override;
  bool fitsSize(double v) const override;
  AXError move(WindowId window, Point topLeft) override;
  AXError resize(WindowId window, Size size) override;
  AXError setMinimized(WindowId window, bool minimized) override;
  AXError raise(WindowId window) override;
  bool requestActivate(WindowId window) override;
  bool requestClose(WindowId window) override;
  bool waitUntil(const std::function<bool()>& seen, double seconds) override;

  // The window with this id, or null.
  Window* find(WindowId window);

 private:
  void record(const char* request, WindowId window);
  void bringToFront(WindowId window);
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_WINDOWS_TESTING_MEMORY_WINDOW_SYSTEM_H_
