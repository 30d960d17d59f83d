/*
 * Answers window queries from sway's layout tree and makes changes by sending commands over one
 * IPC channel. The layout is not cached: views() fetches and parses it whenever it is needed, and
 * drops entries whose id does not fit, so later code can dereference idOf() unchecked. windowFor()
 * and pairWindows() both match accessible windows through fitOf(). Changes go through run();
 * move(), resize() and raise() then poll the tree until the result shows or time runs out.
 */
#include "platform/linux/sway/sway_window_system.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/linux/windows/poll.h"
#include "platform/linux/windows/window_pairing.h"

namespace vesk::platform {
namespace {

using sway::View;

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

// Two sizes within this many pixels of each other are the same.
constexpr double kTolerance = 2.0;
// The widest shadow a toolkit draws around its window, both sides together.
constexpr double kMaxShadow = 128.0;

// Refuses an id that WindowId cannot hold instead of truncating it, since a truncated id could
// name another window.
std::optional<WindowId> idOf(const View& v) {
  if (v.id <= 0 || v.id > std::numeric_limits<WindowId>::max()) return std::nullopt;
  return static_cast<WindowId>(v.id);
}

// An absent, non-positive or oversized process id becomes nothing, and an empty optional never
// equals a pid_t, so such a window belongs to no process in the comparisons below.
std::optional<pid_t> pidOf(const View& v) {
  if (!v.pid || *v.pid <= 0 || *v.pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(*v.pid);
}

WindowOwner ownerOf(const View& v) {
  WindowOwner owner;
  owner.window = *idOf(v);
  owner.pid = pidOf(v);
  // One known half is enough: an instance "term" without a class gives {"term", ""}. Native
  // windows get no class pair.
  if (v.xwayland && (v.instance || v.windowClass)) {
    owner.windowClass = std::vector<std::string>{v.instance.value_or(""), v.windowClass.value_or("")};
  }
  if (v.appId && !v.appId->empty()) owner.applicationId = v.appId;
  return owner;
}

// What the toolkit reports for this window's extents: XWayland clients
// know their place, native clients only their size.
Rect accessibleBounds(const View& v) {
  return v.xwayland ? v.content : Rect{0, 0, v.clientSize.width, v.clientSize.height};
}

// Sway applies a command to the focused container unless criteria name another, so this prefix
// must lead the command string. Commands joined by a comma keep the criteria; a semicolon would
// drop them.
std::string conId(WindowId window) { return "[con_id=" + std::to_string(window) + "] "; }

}  // namespace

// move() tests the raw value here before std::lround, whose result is unspecified for values that
// long cannot hold; isfinite also turns away NaN and infinities.
bool fitsSwayPosition(double v) {
  return std::isfinite(v) && v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

bool fitsSwaySize(double v) { return std::isfinite(v) && v >= 1 && v <= std::numeric_limits<std::int32_t>::max(); }

SwayWindowSystem::SwayWindowSystem(std::unique_ptr<sway::Channel> channel) : channel_(std::move(channel)) {}

std::optional<std::vector<View>> SwayWindowSystem::views() {
  std::optional<std::string> reply = channel_->request(sway::MessageType::kGetTree, "");
  if (!reply) return std::nullopt;
  std::optional<std::vector<View>> all = sway::viewsOf(*reply);
  if (!all) return std::nullopt;
  // A container id beyond 32 bits cannot be named in a reply.
  std::erase_if(*all, [](const View& v) { return !idOf(v); });
  return all;
}

// Searches a freshly fetched tree. Nothing means either that the window is gone or that the
// compositor gave no usable answer; callers cannot tell the two apart.
std::optional<View> SwayWindowSystem::view(WindowId window) {
  std::optional<std::vector<View>> all = views();
  if (!all) return std::nullopt;
  for (View& v : *all) {
    if (*idOf(v) == window) return std::move(v);
  }
  return std::nullopt;
}

bool SwayWindowSystem::run(WindowId window, const std::string& commands) {
  std::optional<std::string> reply = channel_->request(sway::MessageType::kRunCommand, conId(window) + commands);
  if (!reply) return false;
  // Parsing without exceptions turns malformed text into a discarded value, which is not an array
  // and so counts as failure.
  nlohmann::json results = nlohmann::json::parse(*reply, nullptr, false);
  if (!results.is_array() || results.empty()) return false;
  // Sway answers with one result per command, so a move joined to a resize must succeed as well.
  // One failure makes the whole call false, though earlier commands may already have taken effect.
  for (const nlohmann::json& r : results) {
    auto ok = r.find("success");
    if (!r.is_object() || ok == r.end() || !ok->is_boolean() || !ok->get<bool>()) return false;
  }
  return true;
}

bool SwayWindowSystem::available() { return views().has_value(); }

std::vector<WindowInfo> SwayWindowSystem::windows(const ListQuery& query, std::vector<WindowOwner>* owners) {
  std::vector<WindowInfo> out;
  std::optional<std::vector<View>> all = views();
  if (!all) return out;
  // Owners are filled in step with the returned windows, entry i describing window i. An
  // identity-only query leaves the caller's vector untouched.
  if (owners != nullptr && !query.identityOnly) owners->clear();
  for (const View& v : *all) {
    if (query.onScreenOnly && !v.visible) continue;
    WindowInfo info;
    info.id = *idOf(v);
    info.pid = v.pid;
    if (!query.identityOnly) info.title = v.title;
    info.bounds = v.content;
    info.onScreen = v.visible;
    out.push_back(std::move(info));
    if (owners != nullptr && !query.identityOnly) owners->push_back(ownerOf(v));
  }
  return out;
}

std::vector<WindowOwner> SwayWindowSystem::applicationWindows() {
  std::vector<WindowOwner> out;
  if (std::optional<std::vector<View>> all = views()) {
    for (const View& v : *all) out.push_back(ownerOf(v));
  }
  return out;
}

std::vector<WindowId> SwayWindowSystem::windowsOf(pid_t pid) {
  std::vector<WindowId> out;
  if (std::optional<std::vector<View>> all = views()) {
    for (const View& v : *all) {
      if (pidOf(v) == pid) out.push_back(*idOf(v));
    }
  }
  return out;
}

// Bounds take the form the toolkit reports, so a native client of 800x600 is entered at 0,0 and
// can be compared with accessible extents. Both flags stay false: no view is marked as a pop-up or
// as minimised.
std::vector<StackedWindow> SwayWindowSystem::stackOf(pid_t pid) {
  std::vector<StackedWindow> out;
  if (std::optional<std::vector<View>> all = views()) {
    for (const View& v : *all) {
      if (pidOf(v) == pid) out.push_back({accessibleBounds(v), false, false});
    }
  }
  return out;
}

std::optional<WindowId> SwayWindowSystem::activeWindow() {
  if (std::optional<std::vector<View>> all = views()) {
    for (const View& v : *all) {
      if (v.focused) return *idOf(v);
    }
  }
  return std::nullopt;
}

std::optional<pid_t> SwayWindowSystem::ownerPid(WindowId window) {
  std::optional<View> v = view(window);
  return v ? pidOf(*v) : std::nullopt;
}

std::optional<Rect> SwayWindowSystem::bounds(WindowId window) {
  std::optional<View> v = view(window);
  return v ? std::optional<Rect>(v->content) : std::nullopt;
}

std::optional<bool> SwayWindowSystem::isMinimized(WindowId window) {
  return view(window) ? std::optional<bool>(false) : std::nullopt;
}

namespace {

// How an accessible window's extents describe one window of the layout.
Fit fitOf(const View& v, const WindowQuery& query) {
  if (!query.extents) return Fit::kNone;
  const Rect& e = *query.extents;
  if (v.xwayland) {
    return near(e.x, v.content.x, kTolerance) && near(e.y, v.content.y, kTolerance) &&
                   near(e.width, v.content.width, kTolerance) && near(e.height, v.content.height, kTolerance)
               ? Fit::kPlace
               : Fit::kNone;
  }
  // Native extents start at the window's own corner, so an origin more than two pixels from 0,0
  // cannot describe this window.
  if (!near(e.x, 0, kTolerance) || !near(e.y, 0, kTolerance)) return Fit::kNone;
  // A client that will not fit its tile keeps its own size in that
  // direction, and sway may not have heard of its latest size yet: each
  // direction is the tile's or the client's. A toolkit drawing its own
  // shadow around a floating window reports its surface, larger by the
  // shadow.
  auto either = [](double extent, double tile, double client) {
    // With a 960 wide tile and an 800 wide client, 959 and 801 pass here and 880 does not. Width
    // and height are judged separately, so one may follow the tile and the other the client.
    return near(extent, tile, kTolerance) || near(extent, client, kTolerance);
  };
  auto shadowed = [](double surface, double client) {
    // For an 800 wide client this accepts surfaces from 798 to 928 pixels.
    return surface >= client - kTolerance && surface <= client + kMaxShadow;
  };
  if (either(e.width, v.content.width, v.clientSize.width) &&
      either(e.height, v.content.height, v.clientSize.height)) {
    return Fit::kSize;
  }
  if (shadowed(e.width, v.clientSize.width) && shadowed(e.height, v.clientSize.height)) return Fit::kSize;
  return Fit::kNone;
}

bool exactSize(const View& v, const Rect& e) {
  return near(e.width, v.content.width, kTolerance) && near(e.height, v.content.height, kTolerance);
}

std::optional<Point> relativeOriginOf(const View& v) {
  return v.xwayland ? std::nullopt : std::optional<Point>(v.surfaceOrigin);
}

}  // namespace

std::optional<WindowSystem::WindowMatch> SwayWindowSystem::windowFor(pid_t pid, const WindowQuery& query) {
  std::optional<std::vector<View>> all = views();
  if (!all || !query.extents) return std::nullopt;
  // Both vectors hold pointers into `all`, which must stay alive and unchanged until the function
  // returns.
  std::vector<const View*> sized;
  std::vector<const View*> otherwise;
  for (const View& v : *all) {
    if (pidOf(v) != pid) continue;
    const Fit fit = fitOf(v, query);
    // A place match settles it at once; views run front to back, so among windows at the same
    // place the front one wins.
    if (fit == Fit::kPlace) return WindowMatch{*idOf(v), v.content, std::nullopt};
    if (fit == Fit::kSize) (exactSize(v, *query.extents) ? sized : otherwise).push_back(&v);
  }
  // Looser fits count only when no window's content has the reported size. With extents 800 wide,
  // a 960 wide tile holding an 800 wide client loses to a tile that is itself 800 wide, heights
  // being equal.
  if (sized.empty()) sized = std::move(otherwise);
  auto matchOf = [](const View& v) { return WindowMatch{*idOf(v), v.content, relativeOriginOf(v)}; };
  if (sized.size() == 1) return matchOf(*sized.front());
  const View* titled = nullptr;
  for (const View* v : sized) {
    if (v->title != query.title) continue;
    // A second window with the same title makes the choice ambiguous, so the search gives up
    // instead of taking the first.
    if (titled != nullptr) return std::nullopt;
    titled = v;
  }
  return titled != nullptr ? std::optional<WindowMatch>(matchOf(*titled)) : std::nullopt;
}

WindowPairs SwayWindowSystem::pairWindows(pid_t pid, const std::vector<WindowQuery>& queries) {
  std::vector<View> mine;
  if (!queries.empty()) {
    if (std::optional<std::vector<View>> all = views()) {
      for (View& v : *all) {
        if (pidOf(v) == pid) mine.push_back(std::move(v));
      }
    }
  }
  std::vector<SystemSide> system;
  std::vector<WindowId> ids;
  std::vector<Rect> bounds;
  // system, ids, bounds and each row of fits share the index of mine, which is how a pairing's
  // index leads back to its view, so they must be filled in the same order.
  for (const View& v : mine) {
    system.push_back({v.title.value_or(""), false, v.focused});
    ids.push_back(*idOf(v));
    bounds.push_back(v.content);
  }
  std::vector<std::vector<Fit>> fits(queries.size(), std::vector<Fit>(mine.size(), Fit::kNone));
  for (std::size_t i = 0; i < queries.size(); ++i) {
    for (std::size_t j = 0; j < mine.size(); ++j) fits[i][j] = fitOf(mine[j], queries[i]);
  }
  const Pairing pairing = pairAccessibleWindows(accessibleSidesOf(queries), system, fits);
  WindowPairs out = windowPairsOf(pairing, ids, bounds);
  // windowPairsOf() receives only ids and bounds, so the surface origin is added here, for the
  // pairs that found a window.
  for (std::size_t i = 0; i < pairing.pairs.size() && i < out.windows.size(); ++i) {
    if (const std::optional<std::size_t> j = pairing.pairs[i].system; j && *j < mine.size()) {
      out.windows[i].relativeOrigin = relativeOriginOf(mine[*j]);
    }
  }
  return out;
}

AXError SwayWindowSystem::runUntil(WindowId window, const std::string& commands,
                                   const std::function<bool(const View&)>& arrived) {
  if (!run(window, commands)) return kAXErrorCannotComplete;
  std::optional<View> now;
  const bool done = pollUntil(
      [&] {
        // The last reading is kept outside the lambda: an empty one ends the wait early and is
        // told apart from a change that never showed.
        now = view(window);
        return !now || arrived(*now);
      },
      kSettleSeconds);
  if (!now) return kAXErrorInvalidUIElement;
  return done ? kAXErrorSuccess : kAXErrorCannotComplete;
}

AXError SwayWindowSystem::move(WindowId window, Point topLeft) {
  std::optional<View> before = view(window);
  if (!before) return kAXErrorInvalidUIElement;
  if (!fitsSwayPosition(topLeft.x) || !fitsSwayPosition(topLeft.y)) return kAXErrorIllegalArgument;
  const long x = std::lround(topLeft.x);
  const long y = std::lround(topLeft.y);
  // Checked before the floating test, so asking a tiled window for the place it already has
  // succeeds.
  if (near(before->content.x, double(x), 0.5) && near(before->content.y, double(y), 0.5)) return kAXErrorSuccess;
  if (!before->floating || before->fullscreen) return kAXErrorCannotComplete;
  // The compositor places the container, title bar and border included.
  const long containerX = x - std::lround(before->content.x - before->container.x);
  // With content at 102,130 in a container at 100,100, a request for 300,200 sends the container
  // to 298,170. The result is range-checked again because subtracting the offsets may leave the
  // 32-bit space.
  const long containerY = y - std::lround(before->content.y - before->container.y);
  if (!fitsSwayPosition(double(containerX)) || !fitsSwayPosition(double(containerY))) {
    return kAXErrorIllegalArgument;
  }
  return runUntil(window,
                  "move absolute position " + std::to_string(containerX) + " px " + std::to_string(containerY) + " px",
                  [&](const View& v) { return near(v.content.x, double(x), 0.5) && near(v.content.y, double(y), 0.5); });
}

AXError SwayWindowSystem::resize(WindowId window, Size size) {
  std::optional<View> before = view(window);
  if (!before) return kAXErrorInvalidUIElement;
  if (!fitsSwaySize(size.width) || !fitsSwaySize(size.height)) return kAXErrorIllegalArgument;
  const long width = std::lround(size.width);
  const long height = std::lround(size.height);
  auto arrivedIn = [&](const View& v) {
    return near(v.content.width, double(width), 0.5) && near(v.content.height, double(height), 0.5);
  };
  if (arrivedIn(*before)) return kAXErrorSuccess;
  if (!before->floating || before->fullscreen) return kAXErrorCannotComplete;
  // The compositor sizes the container, title bar and border included, and
  // keeps its centre where it was: the window is put back in its place.
  const long containerWidth = width + std::lround(before->container.width - before->content.width);
  // An 800x600 content in an 804x630 container adds 4 and 30, so a request for 1000x700 sets the
  // container to 1004x730.
  const long containerHeight = height + std::lround(before->container.height - before->content.height);
  if (!fitsSwaySize(double(containerWidth)) || !fitsSwaySize(double(containerHeight))) {
    return kAXErrorIllegalArgument;
  }
  // A client's own limits (a minimum size, a fixed size) may refuse it.
  return runUntil(window,
                  "resize set width " + std::to_string(containerWidth) + " px height " +
                      std::to_string(containerHeight) + " px, move absolute position " +
                      std::to_string(std::lround(before->container.x)) + " px " +
                      std::to_string(std::lround(before->container.y)) + " px",
                  arrivedIn);
}

AXError SwayWindowSystem::setMinimized(WindowId window, bool /*minimized*/) {
  return view(window) ? kAXErrorCannotComplete : kAXErrorInvalidUIElement;
}

AXError SwayWindowSystem::raise(WindowId window) {
  if (!view(window)) return kAXErrorInvalidUIElement;
  if (!run(window, "focus")) return kAXErrorCannotComplete;
  // A successful reply only says the command was carried out, so the tree is read until this
  // window is the focused one.
  const bool front = pollUntil([&] { return activeWindow() == window; }, kSettleSeconds);
  return front ? kAXErrorSuccess : kAXErrorCannotComplete;
}

// Returns once the compositor has replied, without waiting for the focus to show as raise() does.
bool SwayWindowSystem::requestActivate(WindowId window) { return run(window, "focus"); }

bool SwayWindowSystem::requestClose(WindowId window) { return run(window, "kill"); }

bool SwayWindowSystem::waitUntil(const std::function<bool()>& seen, double seconds) {
  return pollUntil(seen, seconds);
}

}  // namespace vesk::platform
