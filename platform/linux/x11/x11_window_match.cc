/*
 * Recognizes which rectangle of a window some reported extents describe, and picks one window
 * among several by title. The extents are compared with the bounds, the client area and the framed
 * area, then tried as an inset, whose origin insetOrigin works out.
 */
#include "platform/linux/x11/x11_window_match.h"

#include <algorithm>
#include <cmath>

namespace vesk::platform {
namespace {

bool near(double a, double b) { return std::fabs(a - b) <= kMatchTolerance; }

bool same(const Rect& a, const Rect& b) {
  return near(a.x, b.x) && near(a.y, b.y) && near(a.width, b.width) && near(a.height, b.height);
}

Rect grown(const Rect& r, const Edges& e) {
  return Rect{r.x - e.left, r.y - e.top, r.width + e.left + e.right, r.height + e.top + e.bottom};
}

// The size may shrink by kMaxInset on both sides, hence twice that limit.
bool insetFits(double outer, double inner) { return inner > 0 && inner <= outer + kMatchTolerance && outer - inner <= 2 * kMaxInset; }

}  // namespace

Rect windowBounds(const ClientGeometry& g) {
  const Edges& s = g.shadow;
  return Rect{g.client.x + s.left, g.client.y + s.top, std::max(0.0, g.client.width - s.left - s.right),
              std::max(0.0, g.client.height - s.top - s.bottom)};
}

std::optional<ExtentsForm> extentsForm(const ClientGeometry& g, const Rect& extents, bool windowRelative) {
  const Rect bounds = windowBounds(g);
  // Order settles ties: without shadow or frame all three rectangles are equal, and kBounds is the
  // answer.
  if (same(extents, bounds)) return ExtentsForm::kBounds;
  if (same(extents, g.client)) return ExtentsForm::kClient;
  if (same(extents, grown(g.client, g.frame))) return ExtentsForm::kFrame;
  if (windowRelative && extents.x >= 0 && extents.y >= 0 && extents.x <= kMaxInset && extents.y <= kMaxInset &&
      insetFits(bounds.width, extents.width) && insetFits(bounds.height, extents.height)) {
    return ExtentsForm::kInset;
  }
  return std::nullopt;
}

Point insetOrigin(const ClientGeometry& g, const Rect& extents) {
  const Rect bounds = windowBounds(g);
  // Centres the extents in the bounds, then takes off their own offset. With bounds at x 100,
  // width 200, and extents at x 4, width 180, the origin is 100 + 10 - 4 = 106.
  return Point{bounds.x + std::round((bounds.width - extents.width) / 2) - extents.x,
               bounds.y + std::round((bounds.height - extents.height) / 2) - extents.y};
}

std::optional<std::size_t> whichOfOneSize(const std::vector<std::optional<std::string>>& titles,
                                          const std::string& title) {
  // A sole candidate is taken whatever its title.
  if (titles.size() == 1) return 0;
  std::optional<std::size_t> titled;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (titles[i] != title) continue;
    // A second window with the same title makes the choice ambiguous, so none is given.
    if (titled) return std::nullopt;
    titled = i;
  }
  return titled;
}

}  // namespace vesk::platform
