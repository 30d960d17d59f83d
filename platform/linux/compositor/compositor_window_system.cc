/*
 * Answers questions about windows and changes them by asking a window source for its current list
 * each time; apart from the owned source, nothing is kept between calls. The queries filter or
 * search that list, while windowFor and pairWindows match accessible windows against it by owner
 * pid, extents and title. Moving, resizing, minimising and raising look the window up, pass the
 * request to the source, then poll fresh lists until the result shows. Because each lookup is new,
 * a window may vanish between two steps of one call.
 */
#include "platform/linux/compositor/compositor_window_system.h"

#include <cmath>
#include <limits>

#include "platform/linux/windows/poll.h"
#include "platform/linux/windows/window_pairing.h"

namespace vesk::platform {
namespace {

// The limit itself still counts as near. A NaN on either side compares false, so it matches
// nothing.
bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

// Two sizes within this many pixels of each other are the same.
constexpr double kTolerance = 2.0;
// The widest shadow a toolkit draws around its window, both sides together.
constexpr double kMaxShadow = 128.0;

std::optional<pid_t> pidOf(const CompositorWindow& w) {
  // The source's pid is 64 bits wide. The range is checked before the cast, which could otherwise
  // turn a large value into the pid of some other process.
  if (!w.pid || *w.pid <= 0 || *w.pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(*w.pid);
}

WindowOwner ownerOf(const CompositorWindow& w) {
  WindowOwner owner;
  owner.window = w.id;
  owner.pid = pidOf(w);
  if (w.xwayland && w.windowClass) owner.windowClass = w.windowClass;
  if (w.appId && !w.appId->empty()) owner.applicationId = w.appId;
  return owner;
}

// What the toolkit reports for this window's extents: XWayland clients
// know their place, native clients only their size.
Rect accessibleBounds(const CompositorWindow& w) {
  return w.xwayland ? w.content : Rect{0, 0, w.content.width, w.content.height};
}

// How an accessible window's extents describe one compositor window.
Fit fitOf(const CompositorWindow& w, const WindowQuery& query) {
  // Without extents there is nothing to compare, and the title alone does not make a fit.
  if (!query.extents) return Fit::kNone;
  const Rect& e = *query.extents;
  auto sameSize = [&](const Rect& r) { return near(e.width, r.width, kTolerance) && near(e.height, r.height, kTolerance); };
  if (w.xwayland) {
    // With content at (100, 50) sized 800x600, extents at (101, 49) sized 801x600 still count as
    // the same place.
    if (near(e.x, w.content.x, kTolerance) && near(e.y, w.content.y, kTolerance) && sameSize(w.content)) {
      return Fit::kPlace;
    }
    // A hidden window may have been moved while the toolkit still reports
    // where it was.
    return w.minimized && sameSize(w.content) ? Fit::kSize : Fit::kNone;
  }
  // Native extents are relative to the window itself, so they must start near (0, 0); an origin of
  // (3, 0) is already too far.
  if (!near(e.x, 0, kTolerance) || !near(e.y, 0, kTolerance)) return Fit::kNone;
  // A toolkit reports its content or its surface. They differ where a
  // client will not fit the tile a tiling compositor gives it: it keeps its
  // own size in that direction, and the compositor may not have heard of
  // its latest size yet, so each direction is either.
  auto either = [](double extent, double content, double surface) {
    return near(extent, content, kTolerance) || near(extent, surface, kTolerance);
  };
  // With content 800x600 and surface 820x640, extents of 800x640 fit: the width matches the
  // content and the height matches the surface.
  if (either(e.width, w.content.width, w.surface.width) && either(e.height, w.content.height, w.surface.height)) {
    return Fit::kSize;
  }
  // Or its surface with the shadow it draws around a window.
  auto shadowed = [](double extent, double surface) {
    // For a surface 800 wide, extents from 798 to 928 pass.
    return extent >= surface - kTolerance && extent <= surface + kMaxShadow;
  };
  // This looser match yields the same kSize as the one above; windowFor uses exactSize to prefer
  // the closer of the two.
  return shadowed(e.width, w.surface.width) && shadowed(e.height, w.surface.height) ? Fit::kSize : Fit::kNone;
}

bool exactSize(const CompositorWindow& w, const Rect& e) {
  return near(e.width, w.content.width, kTolerance) && near(e.height, w.content.height, kTolerance);
}

// XWayland extents are screen positions already and need no origin. For a native window this is
// the layout position its window-relative coordinates count from.
std::optional<Point> relativeOriginOf(const CompositorWindow& w) {
  return w.xwayland ? std::nullopt : std::optional<Point>(Point{w.surface.x, w.surface.y});
}

// A window the compositor no longer lists has gone; a compositor that
// does not answer has refused.
AXError goneOrSilent(bool answered) { return answered ? kAXErrorInvalidUIElement : kAXErrorCannotComplete; }

// The wanted values are whole numbers but the reported ones may be fractional: for a request of
// 100, a reported 100.4 has arrived and 100.6 has not.
bool samePlace(const Rect& r, long x, long y) { return near(r.x, double(x), 0.5) && near(r.y, double(y), 0.5); }
bool hasSize(const Rect& r, long width, long height) {
  return near(r.width, double(width), 0.5) && near(r.height, double(height), 0.5);
}

}  // namespace

// Callers check this before std::lround, whose result is unspecified when the value does not fit a
// long. NaN and infinities fail the isfinite test.
bool fitsCompositorPosition(double v) {
  return std::isfinite(v) && v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

// The lower limit applies before rounding, so 0.9 is refused although it would round to 1.
bool fitsCompositorSize(double v) {
  return std::isfinite(v) && v >= 1 && v <= std::numeric_limits<std::int32_t>::max();
}

// Takes ownership of the source, which must not be null: the methods call through it without
// checking.
CompositorWindowSystem::CompositorWindowSystem(std::unique_ptr<WindowSource> source) : source_(std::move(source)) {}

// No list is cached, so two calls in a row may see different windows. Code that needs a consistent
// view must work from a single result.
std::optional<std::vector<CompositorWindow>> CompositorWindowSystem::all() { return source_->windows(); }

// An empty result has two causes, a silent source or an unlisted window, and `answered` is what
// tells them apart. The match can be moved out because the list is local to this call.
std::optional<CompositorWindow> CompositorWindowSystem::one(WindowId window, bool* answered) {
  std::optional<std::vector<CompositorWindow>> windows = all();
  if (answered != nullptr) *answered = windows.has_value();
  if (!windows) return std::nullopt;
  for (CompositorWindow& w : *windows) {
    if (w.id == window) return std::move(w);
  }
  return std::nullopt;
}

bool CompositorWindowSystem::available() { return all().has_value(); }

std::vector<WindowInfo> CompositorWindowSystem::windows(const ListQuery& query, std::vector<WindowOwner>* owners) {
  std::vector<WindowInfo> out;
  // An identity-only query leaves the caller's owners as they were, neither cleared nor filled.
  // Otherwise they are cleared before the source is asked, so a silent source leaves them empty.
  if (owners != nullptr && !query.identityOnly) owners->clear();
  std::optional<std::vector<CompositorWindow>> windows = all();
  if (!windows) return out;
  for (const CompositorWindow& w : *windows) {
    if (query.onScreenOnly && !w.onScreen) continue;
    // Pop-ups are dropped here for identity-only queries; in a full listing they stay, marked by
    // info.popUp.
    if (query.identityOnly && w.popUp) continue;
    WindowInfo info;
    info.id = w.id;
    info.pid = w.pid;
    if (!query.identityOnly) info.title = w.title;
    info.layer = w.layer;
    info.bounds = w.content;
    info.onScreen = w.onScreen;
    info.minimized = w.minimized;
    info.popUp = w.popUp;
    out.push_back(std::move(info));
    // Pop-ups get no owner entry, so owners can be shorter than the returned list. Match the two
    // by window id, not by index.
    if (owners != nullptr && !query.identityOnly && !w.popUp) owners->push_back(ownerOf(w));
  }
  return out;
}

// A source that does not answer gives the same empty list as one with no windows; available() can
// tell the difference.
std::vector<WindowOwner> CompositorWindowSystem::applicationWindows() {
  std::vector<WindowOwner> out;
  if (std::optional<std::vector<CompositorWindow>> windows = all()) {
    for (const CompositorWindow& w : *windows) {
      if (!w.popUp) out.push_back(ownerOf(w));
    }
  }
  return out;
}

std::vector<WindowId> CompositorWindowSystem::windowsOf(pid_t pid) {
  std::vector<WindowId> out;
  if (std::optional<std::vector<CompositorWindow>> windows = all()) {
    for (const CompositorWindow& w : *windows) {
      // A window whose pid is absent or out of range yields nullopt, which equals no pid, so it is
      // left out.
      if (!w.popUp && pidOf(w) == pid) out.push_back(w.id);
    }
  }
  return out;
}

std::vector<StackedWindow> CompositorWindowSystem::stackOf(pid_t pid) {
  std::vector<StackedWindow> out;
  if (std::optional<std::vector<CompositorWindow>> windows = all()) {
    for (const CompositorWindow& w : *windows) {
      // Pop-ups are kept here, unlike in windowsOf. Windows that are neither showing nor
      // minimised, such as those on a hidden workspace, are left out. The order stays the
      // source's, front to back.
      if (pidOf(w) == pid && (w.onScreen || w.minimized)) {
        out.push_back({accessibleBounds(w), w.popUp, w.minimized});
      }
    }
  }
  return out;
}

std::optional<WindowId> CompositorWindowSystem::activeWindow() {
  if (std::optional<std::vector<CompositorWindow>> windows = all()) {
    for (const CompositorWindow& w : *windows) {
      // A minimised window is never the one in front, whatever focus the
      // compositor still gives it.
      if (w.focused && !w.minimized) return w.id;
    }
  }
  return std::nullopt;
}

// Nothing comes back when the window is gone, when the source is silent, or when the listed pid is
// unusable.
std::optional<pid_t> CompositorWindowSystem::ownerPid(WindowId window) {
  std::optional<CompositorWindow> w = one(window);
  return w ? pidOf(*w) : std::nullopt;
}

std::optional<Rect> CompositorWindowSystem::bounds(WindowId window) {
  std::optional<CompositorWindow> w = one(window);
  return w ? std::optional<Rect>(w->content) : std::nullopt;
}

std::optional<bool> CompositorWindowSystem::isMinimized(WindowId window) {
  std::optional<CompositorWindow> w = one(window);
  return w ? std::optional<bool>(w->minimized) : std::nullopt;
}

std::optional<WindowSystem::WindowMatch> CompositorWindowSystem::windowFor(pid_t pid, const WindowQuery& query) {
  std::optional<std::vector<CompositorWindow>> windows = all();
  if (!windows || !query.extents) return std::nullopt;
  std::vector<const CompositorWindow*> sized;
  std::vector<const CompositorWindow*> otherwise;
  for (const CompositorWindow& w : *windows) {
    if (pidOf(w) != pid) continue;
    const Fit fit = fitOf(w, query);
    // A match by place ends the search at once. It comes from an XWayland window, whose extents
    // are on screen, so it carries no relative origin.
    if (fit == Fit::kPlace) return WindowMatch{w.id, w.content, std::nullopt};
    // Candidates that match the content size are kept apart from those that matched by surface or
    // by shadow allowance.
    if (fit == Fit::kSize) (exactSize(w, *query.extents) ? sized : otherwise).push_back(&w);
  }
  // The looser candidates count only when no window has the exact content size.
  if (sized.empty()) sized = std::move(otherwise);
  auto matchOf = [](const CompositorWindow& w) { return WindowMatch{w.id, w.content, relativeOriginOf(w)}; };
  // A lone candidate wins whatever its title, since titles serve just to break ties.
  if (sized.size() == 1) return matchOf(*sized.front());
  const CompositorWindow* titled = nullptr;
  for (const CompositorWindow* w : sized) {
    if (w->title != query.title) continue;
    // With two 800x600 windows titled "A" and "B", a query for "B" finds the second. If both are
    // titled "B", guessing could act on the wrong window, so nothing is returned.
    if (titled != nullptr) return std::nullopt;
    titled = w;
  }
  return titled != nullptr ? std::optional<WindowMatch>(matchOf(*titled)) : std::nullopt;
}

WindowPairs CompositorWindowSystem::pairWindows(pid_t pid, const std::vector<WindowQuery>& queries) {
  std::vector<CompositorWindow> mine;
  // With no queries there is nothing to pair, so the source is not asked.
  if (!queries.empty()) {
    if (std::optional<std::vector<CompositorWindow>> windows = all()) {
      for (CompositorWindow& w : *windows) {
        if (pidOf(w) == pid) mine.push_back(std::move(w));
      }
    }
  }
  // These three lists run parallel to `mine`: index j means the same window in each of them and in
  // the columns of `fits`.
  std::vector<SystemSide> system;
  std::vector<WindowId> ids;
  std::vector<Rect> bounds;
  for (const CompositorWindow& w : mine) {
    // Uses the same rule as activeWindow: a minimised window does not count as active even if it
    // has focus.
    system.push_back({w.title.value_or(""), w.popUp, w.focused && !w.minimized});
    ids.push_back(w.id);
    bounds.push_back(w.content);
  }
  // One row per query and one column per window. Sizing it up front keeps the shape right even
  // when no window belongs to the pid.
  std::vector<std::vector<Fit>> fits(queries.size(), std::vector<Fit>(mine.size(), Fit::kNone));
  for (std::size_t i = 0; i < queries.size(); ++i) {
    for (std::size_t j = 0; j < mine.size(); ++j) fits[i][j] = fitOf(mine[j], queries[i]);
  }
  const Pairing pairing = pairAccessibleWindows(accessibleSidesOf(queries), system, fits);
  WindowPairs out = windowPairsOf(pairing, ids, bounds);
  // windowPairsOf is handed just ids and bounds, so the origins are added afterwards by following
  // each pair back to its window. Queries left without a partner are skipped.
  for (std::size_t i = 0; i < pairing.pairs.size() && i < out.windows.size(); ++i) {
    if (const std::optional<std::size_t> j = pairing.pairs[i].system; j && *j < mine.size()) {
      out.windows[i].relativeOrigin = relativeOriginOf(mine[*j]);
    }
  }
  return out;
}

AXError CompositorWindowSystem::settle(WindowId window,
                                       const std::function<bool(const CompositorWindow&)>& arrived) {
  std::optional<CompositorWindow> now;
  bool answered = true;
  // A round without an answer does not end the wait, as the source may answer on a later one. A
  // vanished window does end it, since it can no longer arrive.
  const bool done = pollUntil(
      [&] {
        std::optional<std::vector<CompositorWindow>> windows = all();
        answered = windows.has_value();
        // Clears the window found in the previous round, so that one that has since gone is not
        // mistaken for present.
        now.reset();
        if (!windows) return false;
        for (CompositorWindow& w : *windows) {
          if (w.id == window) now = std::move(w);
        }
        return !now || arrived(*now);
      },
      kSettleSeconds);
  // The order matters: `now` is also empty when the last poll got no answer, and that must not be
  // reported as a window that has gone.
  if (!answered) return kAXErrorCannotComplete;
  if (!now) return kAXErrorInvalidUIElement;
  return done ? kAXErrorSuccess : kAXErrorCannotComplete;
}

// A missing window is reported before a bad argument. A window already in place succeeds even if
// it is minimised or not placeable, because nothing has to be sent.
AXError CompositorWindowSystem::move(WindowId window, Point topLeft) {
  bool answered = false;
  std::optional<CompositorWindow> before = one(window, &answered);
  if (!before) return goneOrSilent(answered);
  if (!fitsCompositorPosition(topLeft.x) || !fitsCompositorPosition(topLeft.y)) return kAXErrorIllegalArgument;
  const long x = std::lround(topLeft.x);
  const long y = std::lround(topLeft.y);
  if (samePlace(before->content, x, y)) return kAXErrorSuccess;
  if (before->minimized || !before->placeable) return kAXErrorCannotComplete;
  // The compositor places the frame, the decorations it draws included.
  const long frameX = x - std::lround(before->content.x - before->frame.x);
  // With content at (110, 140) in a frame at (100, 100), the offsets are 10 and 40, so a request
  // for (300, 300) puts the frame at (290, 260).
  const long frameY = y - std::lround(before->content.y - before->frame.y);
  // The requested position was in range, but subtracting the decorations can push the frame
  // outside it.
  if (!fitsCompositorPosition(double(frameX)) || !fitsCompositorPosition(double(frameY))) {
    return kAXErrorIllegalArgument;
  }
  const Rect frame{double(frameX), double(frameY), before->frame.width, before->frame.height};
  if (!source_->setFrame(window, frame)) return kAXErrorCannotComplete;
  // Success is judged by the content, which is what the caller asked to move, not by the frame
  // that was sent.
  return settle(window, [&](const CompositorWindow& w) { return samePlace(w.content, x, y); });
}

// Follows the same order of checks as move, so asking for the current size succeeds without a
// request.
AXError CompositorWindowSystem::resize(WindowId window, Size size) {
  bool answered = false;
  std::optional<CompositorWindow> before = one(window, &answered);
  if (!before) return goneOrSilent(answered);
  if (!fitsCompositorSize(size.width) || !fitsCompositorSize(size.height)) return kAXErrorIllegalArgument;
  const long width = std::lround(size.width);
  const long height = std::lround(size.height);
  if (hasSize(before->content, width, height)) return kAXErrorSuccess;
  if (before->minimized || !before->placeable) return kAXErrorCannotComplete;
  // Decorations are added on top: content of 800x600 in a frame of 820x650, resized to 1000x700,
  // needs a frame of 1020x750.
  const long frameWidth = width + std::lround(before->frame.width - before->content.width);
  const long frameHeight = height + std::lround(before->frame.height - before->content.height);
  // Checked again because the added decorations can take a size near the upper limit past it.
  if (!fitsCompositorSize(double(frameWidth)) || !fitsCompositorSize(double(frameHeight))) {
    return kAXErrorIllegalArgument;
  }
  // The frame keeps its place; a client's own limits (a minimum size, a
  // fixed size) may refuse the size, and then nothing is reported done.
  const Rect frame{before->frame.x, before->frame.y, double(frameWidth), double(frameHeight)};
  if (!source_->setFrame(window, frame)) return kAXErrorCannotComplete;
  return settle(window, [&](const CompositorWindow& w) { return hasSize(w.content, width, height); });
}

AXError CompositorWindowSystem::setMinimized(WindowId window, bool minimized) {
  bool answered = false;
  std::optional<CompositorWindow> before = one(window, &answered);
  if (!before) return goneOrSilent(answered);
  // Not even "already restored": where nothing can be minimised, the
  // request cannot be carried out at all.
  if (!source_->minimizes()) return kAXErrorCannotComplete;
  // Sends nothing when the state already matches.
  if (before->minimized == minimized) return kAXErrorSuccess;
  if (!source_->request(window, minimized ? WindowRequest::kMinimize : WindowRequest::kRestore)) {
    return kAXErrorCannotComplete;
  }
  return settle(window, [&](const CompositorWindow& w) { return w.minimized == minimized; });
}

AXError CompositorWindowSystem::raise(WindowId window) {
  bool answered = false;
  std::optional<CompositorWindow> before = one(window, &answered);
  if (!before) return goneOrSilent(answered);
  // Both requests must be taken. If the raise is refused, activation is not sent.
  if (!source_->request(window, WindowRequest::kRaise) || !source_->request(window, WindowRequest::kActivate)) {
    return kAXErrorCannotComplete;
  }
  // Being in front means that activeWindow reports it, so the window must be focused and not
  // minimised. No restore is requested here.
  const bool front = pollUntil([&] { return activeWindow() == window; }, kSettleSeconds);
  if (front) return kAXErrorSuccess;
  return one(window) ? kAXErrorCannotComplete : kAXErrorInvalidUIElement;
}

// Returns without waiting: true means that the request was taken, not that the window is active
// yet. Callers who need the outcome can poll for it with waitUntil.
bool CompositorWindowSystem::requestActivate(WindowId window) {
  return source_->request(window, WindowRequest::kActivate);
}

// As with activation, the window may still be listed when this returns true.
bool CompositorWindowSystem::requestClose(WindowId window) { return source_->request(window, WindowRequest::kClose); }

bool CompositorWindowSystem::waitUntil(const std::function<bool()>& seen, double seconds) {
  return pollUntil(seen, seconds);
}

}  // namespace vesk::platform
