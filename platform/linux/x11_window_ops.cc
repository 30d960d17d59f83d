#include "platform/linux/x11_window_ops.h"

#include <time.h>

#include <chrono>
#include <cmath>

namespace vesk::platform {
namespace {

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

bool sameRect(const Rect& a, const Rect& b, double tolerance) {
  return near(a.x, b.x, tolerance) && near(a.y, b.y, tolerance) && near(a.width, b.width, tolerance) &&
         near(a.height, b.height, tolerance);
}

void pause(double seconds) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace

bool waitUntil(const std::function<bool()>& done, double timeoutSeconds, double stepSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pause(stepSeconds);
  }
}

X11WindowOps::X11WindowOps(X11Desktop& desktop) : desktop_(desktop) {}

std::optional<XWindowRef> X11WindowOps::windowFor(pid_t pid, const WindowQuery& window) {
  std::optional<WindowMatch> match = windowWithBounds(pid, window);
  if (!match) return std::nullopt;
  return match->window;
}

std::optional<WindowOps::WindowMatch> X11WindowOps::windowWithBounds(pid_t pid, const WindowQuery& window) {
  const Rect& extents = window.extents;
  std::vector<WindowMatch> insetMatches;
  std::vector<WindowMatch> minimizedOfSameSize;
  for (const auto& [w, geometry] : desktop_.clientGeometriesOf(pid)) {
    const ClientGeometry* g = &geometry;
    std::optional<ExtentsForm> form = extentsForm(*g, extents, window.windowRelative);
    const Rect b = windowBounds(*g);
    if (form && *form != ExtentsForm::kInset) return WindowMatch{XWindowRef{w}, b};
    if (form) {
      insetMatches.push_back({XWindowRef{w}, b});
      continue;
    }
    const Rect f{0, 0, g->client.width + g->frame.left + g->frame.right,
                 g->client.height + g->frame.top + g->frame.bottom};
    auto sameSize = [&](const Rect& r) {
      return near(r.width, extents.width, kMatchTolerance) && near(r.height, extents.height, kMatchTolerance);
    };
    if ((sameSize(b) || sameSize(g->client) || sameSize(f)) && desktop_.isMinimized(w) == true) {
      minimizedOfSameSize.push_back({XWindowRef{w}, b});
    }
  }
  // Window-relative extents give a size only: the title tells windows of
  // one size apart.
  if (!insetMatches.empty()) {
    for (const WindowMatch& m : insetMatches) {
      auto info = desktop_.describe(m.window.id);
      if (info && info->name && *info->name == window.title) return m;
    }
    return insetMatches.front();
  }
  // A hidden window may have been moved by the window manager (an
  // animation, or parking it off screen) while the toolkit still reports
  // where it was; its size gives it away when no other hidden window of the
  // process shares it.
  if (minimizedOfSameSize.size() == 1) return minimizedOfSameSize.front();
  return std::nullopt;
}

std::optional<Rect> X11WindowOps::bounds(XWindowRef w) { return desktop_.accessibleBounds(w.id); }

AXError X11WindowOps::move(XWindowRef w, Point topLeft) {
  auto before = desktop_.accessibleBounds(w.id);
  if (!before) return kAXErrorInvalidUIElement;
  if (!fitsWindowPosition(topLeft.x) || !fitsWindowPosition(topLeft.y)) return kAXErrorIllegalArgument;
  // The client window sits the shadow's width up and left of what the
  // accessibility interface calls the window's position.
  std::vector<long> shadow = desktop_.shadow(w.id);
  long x = std::lround(topLeft.x) - shadow[0];
  long y = std::lround(topLeft.y) - shadow[2];
  if (!fitsWindowPosition(double(x)) || !fitsWindowPosition(double(y))) return kAXErrorIllegalArgument;
  if (near(before->x, topLeft.x, 0.5) && near(before->y, topLeft.y, 0.5)) return kAXErrorSuccess;
  if (!desktop_.requestMoveResize(w.id, x, y, std::nullopt, std::nullopt)) return kAXErrorCannotComplete;
  std::optional<Rect> now;
  bool arrived = waitUntil(
      [&] {
        now = desktop_.accessibleBounds(w.id);
        return !now || (near(now->x, topLeft.x, 0.5) && near(now->y, topLeft.y, 0.5));
      },
      kSettleSeconds);
  if (!now) return kAXErrorInvalidUIElement;
  // A window manager may keep a window partly on screen; it moved, just not
  // all the way.
  if (arrived || now->x != before->x || now->y != before->y) return kAXErrorSuccess;
  return kAXErrorCannotComplete;
}

AXError X11WindowOps::resize(XWindowRef w, Size size) {
  auto before = desktop_.accessibleBounds(w.id);
  if (!before) return kAXErrorInvalidUIElement;
  if (!fitsWindowSize(size.width) || !fitsWindowSize(size.height)) return kAXErrorIllegalArgument;
  std::vector<long> shadow = desktop_.shadow(w.id);
  long width = std::lround(size.width) + shadow[0] + shadow[1];
  long height = std::lround(size.height) + shadow[2] + shadow[3];
  if (!fitsWindowSize(double(width)) || !fitsWindowSize(double(height))) return kAXErrorIllegalArgument;
  if (near(before->width, size.width, 0.5) && near(before->height, size.height, 0.5)) return kAXErrorSuccess;
  if (!desktop_.requestMoveResize(w.id, std::nullopt, std::nullopt, width, height)) return kAXErrorCannotComplete;
  std::optional<Rect> now;
  bool arrived = waitUntil(
      [&] {
        now = desktop_.accessibleBounds(w.id);
        return !now || (near(now->width, size.width, 0.5) && near(now->height, size.height, 0.5));
      },
      kSettleSeconds);
  if (!now) return kAXErrorInvalidUIElement;
  // Size hints (a minimum size, a size increment) may round the request.
  if (arrived || now->width != before->width || now->height != before->height) return kAXErrorSuccess;
  return kAXErrorCannotComplete;
}

AXError X11WindowOps::setMinimized(XWindowRef w, bool minimized) {
  auto state = desktop_.isMinimized(w.id);
  auto before = desktop_.accessibleBounds(w.id);
  if (!state || !before) return kAXErrorInvalidUIElement;
  if (*state == minimized) return kAXErrorSuccess;
  bool sent = minimized ? desktop_.requestMinimize(w.id) : desktop_.requestRestore(w.id);
  if (!sent) return kAXErrorCannotComplete;
  std::optional<bool> now;
  bool done = waitUntil(
      [&] {
        now = desktop_.isMinimized(w.id);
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
  waitUntil(
      [&] {
        auto bounds = desktop_.accessibleBounds(w.id);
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

AXError X11WindowOps::raise(XWindowRef w) {
  if (!desktop_.exists(w.id)) return kAXErrorInvalidUIElement;
  if (!desktop_.requestRaise(w.id)) return kAXErrorCannotComplete;
  if (!desktop_.hasEwmhWindowManager()) return kAXErrorSuccess;
  bool front = waitUntil(
      [&] {
        auto clients = desktop_.managedClients();
        return desktop_.activeWindow() == w.id || (!clients.empty() && clients.front() == w.id);
      },
      kSettleSeconds);
  return front ? kAXErrorSuccess : kAXErrorCannotComplete;
}

std::optional<bool> X11WindowOps::isMinimized(XWindowRef w) { return desktop_.isMinimized(w.id); }

std::vector<StackedWindow> X11WindowOps::windowsOf(pid_t pid) {
  std::vector<StackedWindow> out;
  for (const X11WindowInfo& w : desktop_.windowsOf(pid)) out.push_back({w.bounds, w.popUp, w.minimized});
  return out;
}

}  // namespace vesk::platform
