#include "platform/linux/x11/x11_window_system.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>

#include "platform/linux/windows/poll.h"
#include "platform/linux/x11/x11_keyboard.h"

namespace vesk::platform {
namespace {

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

bool sameRect(const Rect& a, const Rect& b, double tolerance) {
  return near(a.x, b.x, tolerance) && near(a.y, b.y, tolerance) && near(a.width, b.width, tolerance) &&
         near(a.height, b.height, tolerance);
}

// Whether the extents have the size of the window in one of the forms of
// x11_window_match.h.
bool sizeOfSomeForm(const ClientGeometry& g, const Rect& extents) {
  auto sameSize = [&](double width, double height) {
    return near(width, extents.width, kMatchTolerance) && near(height, extents.height, kMatchTolerance);
  };
  const Rect b = windowBounds(g);
  return sameSize(b.width, b.height) || sameSize(g.client.width, g.client.height) ||
         sameSize(g.client.width + g.frame.left + g.frame.right, g.client.height + g.frame.top + g.frame.bottom);
}

WindowId idOf(XId window) { return static_cast<WindowId>(window); }

WindowInfo infoOf(const X11WindowInfo& w) {
  WindowInfo info;
  info.id = idOf(w.id);
  info.pid = w.pid;
  info.title = w.name;
  info.layer = w.layer;
  info.alpha = w.alpha;
  info.bounds = w.bounds;
  info.onScreen = w.onScreen;
  info.minimized = w.minimized;
  info.popUp = w.popUp;
  return info;
}

WindowOwner ownerOf(X11Desktop::ClientHints&& client) {
  return WindowOwner{idOf(client.window), client.pid, std::move(client.wmClass), std::move(client.applicationId)};
}

std::vector<WindowOwner> ownersOf(std::vector<X11Desktop::ClientHints>&& clients) {
  std::vector<WindowOwner> owners;
  owners.reserve(clients.size());
  for (X11Desktop::ClientHints& c : clients) owners.push_back(ownerOf(std::move(c)));
  return owners;
}

}  // namespace

X11WindowSystem::X11WindowSystem() : desktop_(connection_) {}

bool X11WindowSystem::available() { return desktop_.available(); }

std::vector<WindowInfo> X11WindowSystem::windows(const ListQuery& query, std::vector<WindowOwner>* owners) {
  std::vector<X11Desktop::ClientHints> clients;
  const bool withOwners = owners != nullptr && !query.identityOnly;
  std::vector<X11WindowInfo> found =
      desktop_.windows(query.onScreenOnly, query.excludeDesktop,
                       query.identityOnly ? X11Desktop::Facts::kIdentity : X11Desktop::Facts::kAll,
                       withOwners ? &clients : nullptr);
  if (withOwners) *owners = ownersOf(std::move(clients));
  std::vector<WindowInfo> out;
  out.reserve(found.size());
  for (const X11WindowInfo& w : found) out.push_back(infoOf(w));
  return out;
}

std::vector<WindowOwner> X11WindowSystem::applicationWindows() { return ownersOf(desktop_.managedClientHints()); }

std::vector<WindowId> X11WindowSystem::windowsOf(pid_t pid) {
  std::vector<WindowId> out;
  for (XId w : desktop_.clientsOf(pid)) out.push_back(idOf(w));
  return out;
}

std::vector<StackedWindow> X11WindowSystem::stackOf(pid_t pid) {
  std::vector<StackedWindow> out;
  for (const X11WindowInfo& w : desktop_.windowsOf(pid)) out.push_back({w.bounds, w.popUp, w.minimized});
  return out;
}

std::optional<WindowId> X11WindowSystem::activeWindow() {
  std::optional<XId> active = desktop_.activeWindow();
  if (!active) return std::nullopt;
  // A window manager may leave _NET_ACTIVE_WINDOW naming a window that has
  // gone (openbox does when its application is killed). The server then
  // names as its owner whichever client holds that id's range now, which
  // may be the tool itself: only a window the window manager still manages
  // is active.
  const std::vector<XId> managed = desktop_.managedClients();
  if (std::find(managed.begin(), managed.end(), *active) == managed.end()) return std::nullopt;
  // The dead window's id may even have gone to a window of a new client
  // that was never activated (the server hands out a freed client's id
  // range again); such a window that starts minimised is managed but
  // plainly not the one in front.
  if (desktop_.isMinimized(*active) == true) return std::nullopt;
  return idOf(*active);
}

std::optional<pid_t> X11WindowSystem::ownerPid(WindowId window) { return desktop_.ownerPid(window); }

std::optional<bool> X11WindowSystem::isMinimized(WindowId window) { return desktop_.isMinimized(window); }

std::vector<Point> X11WindowSystem::screenOrigins() {
  std::vector<Point> out;
  for (const auto& [x, y] : connection_.monitorOrigins().value_or(std::vector<std::pair<long, long>>{})) {
    out.push_back(Point{static_cast<double>(x), static_cast<double>(y)});
  }
  return out;
}

AXError X11WindowSystem::typeText(WindowId window, std::u32string_view text,
                                  const std::function<bool(std::size_t typed)>& landed) {
  if (activeWindow() != window) return kAXErrorCannotComplete;
  return typeIntoFocus(connection_, window, text, landed);
}

bool X11WindowSystem::requestActivate(WindowId window) { return desktop_.requestActivate(window); }

bool X11WindowSystem::requestClose(WindowId window) { return desktop_.requestClose(window); }

bool X11WindowSystem::waitUntil(const std::function<bool()>& seen, double seconds) {
  return pollUntil(seen, seconds);
}

std::optional<WindowSystem::WindowMatch> X11WindowSystem::windowFor(pid_t pid, const WindowQuery& window) {
  if (!window.extents) return std::nullopt;
  const Rect& extents = *window.extents;
  std::vector<WindowMatch> insetMatches;
  std::vector<WindowMatch> minimizedOfSameSize;
  for (const auto& [w, geometry] : desktop_.clientGeometriesOf(pid)) {
    const ClientGeometry* g = &geometry;
    std::optional<ExtentsForm> form = extentsForm(*g, extents, window.windowRelative);
    const Rect b = windowBounds(*g);
    if (form && *form != ExtentsForm::kInset) return WindowMatch{idOf(w), b, std::nullopt};
    if (form) {
      insetMatches.push_back({idOf(w), b, insetOrigin(*g, extents)});
      continue;
    }
    if (sizeOfSomeForm(*g, extents) && desktop_.isMinimized(w) == true) {
      minimizedOfSameSize.push_back({idOf(w), b, std::nullopt});
    }
  }
  // Window-relative extents give a size only: the title tells windows of
  // one size apart.
  if (!insetMatches.empty()) {
    std::vector<std::optional<std::string>> titles;
    for (const WindowMatch& m : insetMatches) {
      auto info = insetMatches.size() > 1 ? desktop_.describe(m.window) : std::nullopt;
      titles.push_back(info ? info->name : std::nullopt);
    }
    const std::optional<std::size_t> which = whichOfOneSize(titles, window.title);
    if (which) return insetMatches[*which];
    return std::nullopt;
  }
  // A hidden window may have been moved by the window manager (an
  // animation, or parking it off screen) while the toolkit still reports
  // where it was; its size gives it away when no other hidden window of the
  // process shares it.
  if (minimizedOfSameSize.size() == 1) return minimizedOfSameSize.front();
  return std::nullopt;
}

WindowPairs X11WindowSystem::pairWindows(pid_t pid, const std::vector<WindowQuery>& queries) {
  const std::vector<X11WindowInfo> stack = queries.empty() ? std::vector<X11WindowInfo>() : desktop_.windowsOf(pid);
  std::vector<XId> normal;
  for (const X11WindowInfo& w : stack) {
    if (!w.popUp) normal.push_back(w.id);
  }
  // Titles tell windows of one size apart; the stack's identity facts
  // carry none.
  std::map<XId, std::string> titles;
  for (std::optional<X11WindowInfo>& info : desktop_.describeAll(normal)) {
    if (info && info->name) titles.emplace(info->id, std::move(*info->name));
  }
  const std::optional<WindowId> active = normal.empty() ? std::nullopt : activeWindow();

  std::vector<SystemSide> system;
  std::vector<WindowId> ids;
  std::vector<Rect> bounds;
  for (const X11WindowInfo& w : stack) {
    auto title = titles.find(w.id);
    system.push_back({title == titles.end() ? std::string() : title->second, w.popUp, active == idOf(w.id)});
    ids.push_back(idOf(w.id));
    bounds.push_back(w.bounds);
  }
  std::vector<std::vector<Fit>> fits(queries.size(), std::vector<Fit>(stack.size(), Fit::kNone));
  std::vector<std::vector<bool>> inset(queries.size(), std::vector<bool>(stack.size(), false));
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const WindowQuery& q = queries[i];
    if (!q.extents) continue;
    for (std::size_t j = 0; j < stack.size(); ++j) {
      const ClientGeometry& g = stack[j].geometry;
      if (std::optional<ExtentsForm> form = extentsForm(g, *q.extents, q.windowRelative)) {
        inset[i][j] = *form == ExtentsForm::kInset;
        fits[i][j] = inset[i][j] ? Fit::kSize : Fit::kPlace;
      } else if (stack[j].minimized && !stack[j].popUp && sizeOfSomeForm(g, *q.extents)) {
        // A hidden window may have been moved by the window manager while
        // the toolkit still reports where it was.
        fits[i][j] = Fit::kSize;
      }
    }
  }
  const Pairing pairing = pairAccessibleWindows(accessibleSidesOf(queries), system, fits);
  WindowPairs out = windowPairsOf(pairing, ids, bounds);
  // A window-relative toolkit's positions start inside its window.
  for (std::size_t i = 0; i < pairing.pairs.size() && i < out.windows.size(); ++i) {
    const std::optional<std::size_t> j = pairing.pairs[i].system;
    if (j && *j < stack.size() && inset[i][*j]) {
      out.windows[i].relativeOrigin = insetOrigin(stack[*j].geometry, *queries[i].extents);
    }
  }
  return out;
}

std::optional<Rect> X11WindowSystem::bounds(WindowId w) { return desktop_.accessibleBounds(w); }

AXError X11WindowSystem::move(WindowId w, Point topLeft) {
  auto before = desktop_.accessibleBounds(w);
  if (!before) return kAXErrorInvalidUIElement;
  if (!fitsX11Position(topLeft.x) || !fitsX11Position(topLeft.y)) return kAXErrorIllegalArgument;
  if (near(before->x, topLeft.x, 0.5) && near(before->y, topLeft.y, 0.5)) return kAXErrorSuccess;
  // A maximised window moves at the size it comes back to, not at the
  // maximised one.
  if (desktop_.isMaximized(w)) {
    before = unmaximize(w, *before);
    if (!before) return kAXErrorInvalidUIElement;
  }
  // The client window sits the shadow's width up and left of what the
  // accessibility interface calls the window's position. Read after the
  // window is no longer maximised: GTK draws no shadow around one that is.
  std::vector<long> shadow = desktop_.shadow(w);
  long x = std::lround(topLeft.x) - shadow[0];
  long y = std::lround(topLeft.y) - shadow[2];
  if (!fitsX11Position(double(x)) || !fitsX11Position(double(y))) return kAXErrorIllegalArgument;
  // The size goes along unchanged: fluxbox takes a move without one as a
  // request to grow the window by its title bar.
  const long width = std::lround(before->width) + shadow[0] + shadow[1];
  const long height = std::lround(before->height) + shadow[2] + shadow[3];
  if (!desktop_.requestMoveResize(w, x, y, width, height)) return kAXErrorCannotComplete;
  std::optional<Rect> now;
  bool arrived = pollUntil(
      [&] {
        now = desktop_.accessibleBounds(w);
        return !now || (near(now->x, topLeft.x, 0.5) && near(now->y, topLeft.y, 0.5));
      },
      kSettleSeconds);
  if (!now) return kAXErrorInvalidUIElement;
  // A window manager may keep a window partly on screen; it moved, just not
  // all the way.
  if (arrived || now->x != before->x || now->y != before->y) return kAXErrorSuccess;
  return kAXErrorCannotComplete;
}

std::optional<Rect> X11WindowSystem::unmaximize(WindowId w, const Rect& maximized) {
  std::optional<Rect> bounds = maximized;
  if (!desktop_.requestUnmaximize(w)) return bounds;
  // Window managers give the size back in steps that the state does not
  // mark: openbox clears the state before it resizes, fluxbox restores the
  // height before the width. The size counts once it differs from the
  // maximised one and has held still for longer than a step takes (a
  // window whose own size is the maximised one waits out the bound).
  constexpr double kStillSeconds = 0.1;
  auto stillSince = std::chrono::steady_clock::now();
  std::optional<Rect> last;
  pollUntil(
      [&] {
        bounds = desktop_.accessibleBounds(w);
        if (!bounds) return true;
        auto now = std::chrono::steady_clock::now();
        if (!last || !sameRect(*bounds, *last, 0.5)) {
          last = bounds;
          stillSince = now;
          return false;
        }
        const bool resized =
            !near(bounds->width, maximized.width, 0.5) || !near(bounds->height, maximized.height, 0.5);
        return resized && !desktop_.isMaximized(w) && now - stillSince >= std::chrono::duration<double>(kStillSeconds);
      },
      kSettleSeconds);
  return bounds;
}

AXError X11WindowSystem::resize(WindowId w, Size size) {
  auto before = desktop_.accessibleBounds(w);
  if (!before) return kAXErrorInvalidUIElement;
  if (!fitsX11Size(size.width) || !fitsX11Size(size.height)) return kAXErrorIllegalArgument;
  std::vector<long> shadow = desktop_.shadow(w);
  long width = std::lround(size.width) + shadow[0] + shadow[1];
  long height = std::lround(size.height) + shadow[2] + shadow[3];
  if (!fitsX11Size(double(width)) || !fitsX11Size(double(height))) return kAXErrorIllegalArgument;
  if (near(before->width, size.width, 0.5) && near(before->height, size.height, 0.5)) return kAXErrorSuccess;
  if (!desktop_.requestMoveResize(w, std::nullopt, std::nullopt, width, height)) return kAXErrorCannotComplete;
  std::optional<Rect> now;
  bool arrived = pollUntil(
      [&] {
        now = desktop_.accessibleBounds(w);
        return !now || (near(now->width, size.width, 0.5) && near(now->height, size.height, 0.5));
      },
      kSettleSeconds);
  if (!now) return kAXErrorInvalidUIElement;
  // Size hints (a minimum size, a size increment) may round the request.
  if (arrived || now->width != before->width || now->height != before->height) return kAXErrorSuccess;
  return kAXErrorCannotComplete;
}

AXError X11WindowSystem::setMinimized(WindowId w, bool minimized) {
  auto state = desktop_.isMinimized(w);
  auto before = desktop_.accessibleBounds(w);
  if (!state || !before) return kAXErrorInvalidUIElement;
  if (*state == minimized) return kAXErrorSuccess;
  bool sent = minimized ? desktop_.requestMinimize(w) : desktop_.requestRestore(w);
  if (!sent) return kAXErrorCannotComplete;
  std::optional<bool> now;
  bool done = pollUntil(
      [&] {
        now = desktop_.isMinimized(w);
        return !now || *now == minimized;
      },
      kSettleSeconds);
  if (!now) return kAXErrorInvalidUIElement;
  if (!done) return kAXErrorCannotComplete;
  // Window managers animate minimising and restoring by moving the frame
  // (openbox: ten steps 16 ms apart, starting some 20 ms after the state
  // changed). The window ends where it was; until then neither its X
  // geometry nor the toolkit's idea of its position is the real one. Wait
  // until it has stayed in its place for longer than an animation pauses.
  constexpr double kStillSeconds = 0.1;
  auto stillSince = std::chrono::steady_clock::now();
  pollUntil(
      [&] {
        auto bounds = desktop_.accessibleBounds(w);
        if (!bounds) return true;
        auto now = std::chrono::steady_clock::now();
        if (!sameRect(*bounds, *before, 0.5)) {
          stillSince = now;
          return false;
        }
        return now - stillSince >= std::chrono::duration<double>(kStillSeconds);
      },
      kSettleSeconds);
  return kAXErrorSuccess;
}

AXError X11WindowSystem::raise(WindowId w) {
  if (!desktop_.exists(w)) return kAXErrorInvalidUIElement;
  if (!desktop_.requestRaise(w)) return kAXErrorCannotComplete;
  if (!desktop_.hasEwmhWindowManager()) return kAXErrorSuccess;
  bool front = pollUntil(
      [&] {
        auto clients = desktop_.managedClients();
        return desktop_.activeWindow() == w || (!clients.empty() && clients.front() == w);
      },
      kSettleSeconds);
  return front ? kAXErrorSuccess : kAXErrorCannotComplete;
}

}  // namespace vesk::platform
