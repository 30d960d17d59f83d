/*
 * Learns how a toolkit's reported extents map to device pixels by comparing them with the
 * process's system windows, and applies such a mapping in both directions. windowPlacement finds
 * it for one window, and applicationPlacement reduces several results to one for objects outside
 * them. The functions keep no state, so each result depends on the arguments alone.
 */
#include "platform/linux/windows/window_order.h"

#include <algorithm>
#include <cmath>

namespace vesk::platform {
namespace {

constexpr double kTolerance = 2.0;

bool near(double a, double b) { return std::fabs(a - b) <= kTolerance; }

bool sameRect(const Rect& a, const Rect& b) {
  return near(a.x, b.x) && near(a.y, b.y) && near(a.width, b.width) && near(a.height, b.height);
}

// Scales the logical corner about `origin` and compares: 1640 about 1280 at 2 gives 1280 + 360 * 2
// = 2000. The tolerance grows with the scale because one logical pixel of rounding spans that many
// device pixels.
bool agreesUnder(const Rect& logical, const Rect& device, double scale, const Point& origin) {
  const double tolerance = kTolerance * std::max(1.0, scale);
  return std::fabs(device.x - (origin.x + (logical.x - origin.x) * scale)) <= tolerance &&
         std::fabs(device.y - (origin.y + (logical.y - origin.y) * scale)) <= tolerance &&
         std::fabs(device.width - logical.width * scale) <= tolerance &&
         std::fabs(device.height - logical.height * scale) <= tolerance;
}

// A window-relative toolkit (GTK 4) reports its window at (0, 0), smaller
// than the system window by a margin it keeps evenly on every side.
constexpr double kMaxMargin = 32.0;

// The place on screen is not compared, only the size left over. 1332 by 822 at 2 inside 2684 by
// 1664 leaves 20 both ways and agrees; a height of 1704 leaves 60 and does not.
bool agreesRelativeUnder(const Rect& logical, const Rect& device, double scale) {
  const double tolerance = kTolerance * std::max(1.0, scale);
  const double dw = device.width - logical.width * scale;
  const double dh = device.height - logical.height * scale;
  const double widest = 2 * kMaxMargin * scale + tolerance;
  return logical.x >= 0 && logical.y >= 0 && logical.x <= kMaxMargin && logical.y <= kMaxMargin &&
         dw >= -tolerance && dh >= -tolerance && dw <= widest && dh <= widest && std::fabs(dw - dh) <= tolerance;
}

}  // namespace

Placement scaledAbout(Point origin, double scale) { return Placement{scale, origin, origin}; }

Rect placedRect(const Rect& r, const Placement& p) {
  return Rect{p.device.x + (r.x - p.reported.x) * p.scale, p.device.y + (r.y - p.reported.y) * p.scale,
              r.width * p.scale, r.height * p.scale};
}

// Inverse of placedRect for a point. It divides by the scale, which must not be zero;
// windowPlacement yields 0.5 to 8.
Point reportedPoint(const Point& device, const Placement& p) {
  return Point{p.reported.x + (device.x - p.device.x) / p.scale, p.reported.y + (device.y - p.device.y) / p.scale};
}

std::optional<Placement> windowPlacement(const Rect& reported, const std::vector<StackedWindow>& stacked,
                                         const std::vector<Point>& screenOrigins, bool windowRelative) {
  // Also keeps the division by the reported width below away from zero.
  if (reported.width < 1 || reported.height < 1) return std::nullopt;
  for (const StackedWindow& w : stacked) {
    if (w.popUp) continue;
    if (windowRelative ? agreesRelativeUnder(reported, w.bounds, 1.0) : sameRect(reported, w.bounds)) {
      return Placement{};
    }
  }
  // The root's corner first: where every toolkit but Qt 6 scales about, and
  // where Qt 6's first screen mostly is.
  std::vector<Point> origins{Point{}};
  for (const Point& o : screenOrigins) {
    if (std::find(origins.begin(), origins.end(), o) == origins.end()) origins.push_back(o);
  }
  for (const StackedWindow& w : stacked) {
    if (w.popUp) continue;
    // Rounding to eighths absorbs margins and rounding: 2684 / 1332 is about 2.015 and becomes 2.
    // A factor of 1 is skipped next because the loop above has already tried it on every window.
    const double snapped = std::round(w.bounds.width / reported.width * 8) / 8;
    if (snapped < 0.5 || snapped > 8 || snapped == 1.0) continue;
    if (windowRelative) {
      if (agreesRelativeUnder(reported, w.bounds, snapped)) return scaledAbout(Point{}, snapped);
      continue;
    }
    for (const Point& o : origins) {
      if (agreesUnder(reported, w.bounds, snapped, o)) {
        // The origin only serves to accept the match. Anchoring at the two corners keeps rounding
        // out: 41 reported for 81 at 2 maps to 81, where scaling about the root would give 82.
        return Placement{snapped, Point{reported.x, reported.y}, Point{w.bounds.x, w.bounds.y}};
      }
    }
  }
  return std::nullopt;
}

Placement applicationPlacement(const std::vector<std::optional<Placement>>& windows) {
  std::optional<Placement> first;
  for (const std::optional<Placement>& p : windows) {
    if (!p) continue;
    if (p->scale == 1.0) return Placement{};
    if (!first) first = p;
  }
  return first.value_or(Placement{});
}

}  // namespace vesk::platform
