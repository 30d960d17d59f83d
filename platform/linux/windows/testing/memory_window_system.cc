/*
 * Keeps a pretend window system's state in plain members and answers queries by walking `stack`
 * from the front, so lists come out in stacking order. Requests that change a window look it up,
 * check any values, record themselves, and then either stop because `ignoresRequests` is set or
 * change the state. One refused for an unknown window or a bad value therefore leaves no record.
 * Changes are made before the call returns, so the next query already sees them.
 */
#include "platform/linux/windows/testing/memory_window_system.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk::platform {
namespace {

constexpr double kTolerance = 2.0;

bool near(double a, double b) { return std::fabs(a - b) <= kTolerance; }

// Compares at the stored 64-bit width, so a number too large for pid_t cannot wrap round onto a
// real process. A window without a pid belongs to no process.
bool ownedBy(const MemoryWindowSystem::Window& w, pid_t pid) { return w.pid && *w.pid == pid; }

WindowOwner ownerOf(const MemoryWindowSystem::Window& w) {
  WindowOwner owner;
  owner.window = w.id;
  // A pid that is not positive or does not fit pid_t is left out rather than cut down to some
  // other process's number.
  if (w.pid && *w.pid > 0 && *w.pid <= std::numeric_limits<pid_t>::max()) owner.pid = static_cast<pid_t>(*w.pid);
  if (!w.windowClass.empty()) owner.windowClass = w.windowClass;
  owner.applicationId = w.applicationId;
  return owner;
}

}  // namespace

// The pointer leads into `stack`: reordering or erasing there can leave it on another window or
// dangling, so look the window up again afterwards.
MemoryWindowSystem::Window* MemoryWindowSystem::find(WindowId window) {
  auto it = std::find_if(stack.begin(), stack.end(), [window](const Window& w) { return w.id == window; });
  return it == stack.end() ? nullptr : &*it;
}

void MemoryWindowSystem::record(const char* request, WindowId window) {
  requests.push_back(std::string(request) + " " + std::to_string(window));
}

void MemoryWindowSystem::bringToFront(WindowId window) {
  auto it = std::find_if(stack.begin(), stack.end(), [window](const Window& w) { return w.id == window; });
  // Moves the one window to the front and shifts those before it back by one, keeping their order:
  // raising c in a, b, c, d gives c, a, b, d.
  if (it != stack.end()) std::rotate(stack.begin(), it, it + 1);
}

std::vector<WindowInfo> MemoryWindowSystem::windows(const ListQuery& query, std::vector<WindowOwner>* owners) {
  std::vector<WindowInfo> out;
  if (!reachable) return out;
  for (const Window& w : stack) {
    if (query.onScreenOnly && w.minimized) continue;
    if (query.identityOnly && w.popUp) continue;
    WindowInfo info;
    info.id = w.id;
    info.pid = w.pid;
    if (!query.identityOnly) info.title = w.title;
    info.layer = w.layer;
    info.bounds = w.bounds;
    info.onScreen = !w.minimized;
    info.minimized = w.minimized;
    info.popUp = w.popUp;
    out.push_back(std::move(info));
  }
  // The owners cover every window that is no pop-up, minimised ones included, whatever
  // `onScreenOnly` left out above. The two lists therefore need not match index by index; pair
  // them by window id.
  if (owners != nullptr && !query.identityOnly) *owners = applicationWindows();
  return out;
}

std::vector<WindowOwner> MemoryWindowSystem::applicationWindows() {
  std::vector<WindowOwner> out;
  for (const Window& w : stack) {
    if (!w.popUp) out.push_back(ownerOf(w));
  }
  return out;
}

std::vector<WindowId> MemoryWindowSystem::windowsOf(pid_t pid) {
  std::vector<WindowId> out;
  for (const Window& w : stack) {
    if (ownedBy(w, pid) && !w.popUp) out.push_back(w.id);
  }
  return out;
}

std::vector<StackedWindow> MemoryWindowSystem::stackOf(pid_t pid) {
  std::vector<StackedWindow> out;
  for (const Window& w : stack) {
    if (ownedBy(w, pid)) out.push_back({w.bounds, w.popUp, w.minimized});
  }
  return out;
}

std::optional<pid_t> MemoryWindowSystem::ownerPid(WindowId window) {
  Window* w = find(window);
  if (w == nullptr) return std::nullopt;
  return ownerOf(*w).pid;
}

std::optional<Rect> MemoryWindowSystem::bounds(WindowId window) {
  Window* w = find(window);
  if (w == nullptr) return std::nullopt;
  return w->bounds;
}

std::optional<bool> MemoryWindowSystem::isMinimized(WindowId window) {
  Window* w = find(window);
  if (w == nullptr) return std::nullopt;
  return w->minimized;
}

// A query with a known place returns the frontmost window that agrees in all four values, or
// nothing. A window-relative one returns at once on equal size and title, and otherwise falls back
// on the frontmost of equal size: with "A" and "B" both 800 by 600, title "B" finds the second and
// title "C" the first.
std::optional<WindowSystem::WindowMatch> MemoryWindowSystem::windowFor(pid_t pid, const WindowQuery& query) {
  if (!query.extents) return std::nullopt;
  const Rect& e = *query.extents;
  std::optional<WindowMatch> sameSize;
  for (const Window& w : stack) {
    if (!ownedBy(w, pid) || w.popUp) continue;
    const Rect& b = w.bounds;
    const bool sizeAgrees = near(b.width, e.width) && near(b.height, e.height);
    if (!query.windowRelative && sizeAgrees && near(b.x, e.x) && near(b.y, e.y)) return WindowMatch{w.id, b, std::nullopt};
    if (query.windowRelative && sizeAgrees) {
      if (w.title == query.title) return WindowMatch{w.id, b, std::nullopt};
      if (!sameSize) sameSize = WindowMatch{w.id, b, std::nullopt};
    }
  }
  return sameSize;
}

WindowPairs MemoryWindowSystem::pairWindows(pid_t pid, const std::vector<WindowQuery>& queries) {
  // Pop-ups are kept here, unlike in windowFor. `system`, `ids`, `bounds` and the columns of
  // `fits` all follow the order of `mine`, so an index means the same window in each; a filter
  // added to one must be added to all.
  std::vector<const Window*> mine;
  for (const Window& w : stack) {
    if (ownedBy(w, pid)) mine.push_back(&w);
  }
  std::vector<SystemSide> system;
  std::vector<WindowId> ids;
  std::vector<Rect> bounds;
  for (const Window* w : mine) {
    system.push_back({w->title, w->popUp, active == w->id});
    ids.push_back(w->id);
    bounds.push_back(w->bounds);
  }
  std::vector<std::vector<Fit>> fits(queries.size(), std::vector<Fit>(mine.size(), Fit::kNone));
  for (std::size_t i = 0; i < queries.size(); ++i) {
    // A query without extents keeps its row of kNone, so rows still line up with `queries`.
    if (!queries[i].extents) continue;
    const Rect& e = *queries[i].extents;
    for (std::size_t j = 0; j < mine.size(); ++j) {
      const Rect& b = mine[j]->bounds;
      const bool sizeAgrees = near(b.width, e.width) && near(b.height, e.height);
      if (!sizeAgrees) continue;
      // For a window at (100, 100) of 800 by 600, extents (101, 99, 801, 600) fit by place. The
      // same size at (300, 100) fits not at all, or by size if the window is minimised.
      if (!queries[i].windowRelative && near(b.x, e.x) && near(b.y, e.y)) {
        fits[i][j] = Fit::kPlace;
      } else if (queries[i].windowRelative || (mine[j]->minimized && !mine[j]->popUp)) {
        fits[i][j] = Fit::kSize;
      }
    }
  }
  return windowPairsOf(pairAccessibleWindows(accessibleSidesOf(queries), system, fits), ids, bounds);
}

// Negative positions are accepted, since a window may stand left of or above the origin; sizes
// below 1 are not.
bool MemoryWindowSystem::fitsPosition(double v) const { return std::isfinite(v); }

bool MemoryWindowSystem::fitsSize(double v) const { return std::isfinite(v) && v >= 1; }

AXError MemoryWindowSystem::move(WindowId window, Point topLeft) {
  Window* w = find(window);
  if (w == nullptr) return kAXErrorInvalidUIElement;
  if (!fitsPosition(topLeft.x) || !fitsPosition(topLeft.y)) return kAXErrorIllegalArgument;
  record("move", window);
  if (ignoresRequests) return kAXErrorCannotComplete;
  w->bounds.x = topLeft.x;
  w->bounds.y = topLeft.y;
  return kAXErrorSuccess;
}

AXError MemoryWindowSystem::resize(WindowId window, Size size) {
  Window* w = find(window);
  if (w == nullptr) return kAXErrorInvalidUIElement;
  if (!fitsSize(size.width) || !fitsSize(size.height)) return kAXErrorIllegalArgument;
  record("resize", window);
  if (ignoresRequests) return kAXErrorCannotComplete;
  w->bounds.width = size.width;
  w->bounds.height = size.height;
  return kAXErrorSuccess;
}

AXError MemoryWindowSystem::setMinimized(WindowId window, bool minimized) {
  Window* w = find(window);
  if (w == nullptr) return kAXErrorInvalidUIElement;
  // A window already in the wanted state succeeds without a record, even when `ignoresRequests` is
  // set.
  if (w->minimized == minimized) return kAXErrorSuccess;
  record(minimized ? "minimize" : "restore", window);
  if (ignoresRequests) return kAXErrorCannotComplete;
  w->minimized = minimized;
  // A minimised window does not stay active, and no other takes its place. Restoring neither
  // activates the window nor moves it in the stack.
  if (minimized && active == window) active.reset();
  return kAXErrorSuccess;
}

AXError MemoryWindowSystem::raise(WindowId window) {
  if (find(window) == nullptr) return kAXErrorInvalidUIElement;
  record("raise", window);
  if (ignoresRequests) return kAXErrorCannotComplete;
  // Raising also restores and activates, yet leaves the single record "raise", with no "restore"
  // or "activate" beside it.
  find(window)->minimized = false;
  bringToFront(window);
  active = window;
  return kAXErrorSuccess;
}

bool MemoryWindowSystem::requestActivate(WindowId window) {
  if (find(window) == nullptr) return false;
  record("activate", window);
  // True says that the request was taken, not that it was carried out; raise reports
  // kAXErrorCannotComplete in the same case.
  if (ignoresRequests) return true;
  find(window)->minimized = false;
  bringToFront(window);
  active = window;
  return true;
}

bool MemoryWindowSystem::requestClose(WindowId window) {
  if (find(window) == nullptr) return false;
  record("close", window);
  if (ignoresRequests) return true;
  // The lookup above guarantees a match, which matters because erase must not be given end().
  stack.erase(std::find_if(stack.begin(), stack.end(), [window](const Window& w) { return w.id == window; }));
  if (active == window) active.reset();
  return true;
}

bool MemoryWindowSystem::waitUntil(const std::function<bool()>& seen, double /*seconds*/) { return seen(); }

}  // namespace vesk::platform
