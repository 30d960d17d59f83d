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

bool agreesUnder(const Rect& logical, const Rect& device, double scale) {
  const double tolerance = kTolerance * std::max(1.0, scale);
  return std::fabs(device.x - logical.x * scale) <= tolerance && std::fabs(device.y - logical.y * scale) <= tolerance &&
         std::fabs(device.width - logical.width * scale) <= tolerance &&
         std::fabs(device.height - logical.height * scale) <= tolerance;
}

// A window-relative toolkit (GTK 4) reports its window at (0, 0), smaller
// than the system window by a margin it keeps evenly on every side.
constexpr double kMaxMargin = 32.0;

bool agreesRelativeUnder(const Rect& logical, const Rect& device, double scale) {
  const double tolerance = kTolerance * std::max(1.0, scale);
  const double dw = device.width - logical.width * scale;
  const double dh = device.height - logical.height * scale;
  const double widest = 2 * kMaxMargin * scale + tolerance;
  return logical.x >= 0 && logical.y >= 0 && logical.x <= kMaxMargin && logical.y <= kMaxMargin &&
         dw >= -tolerance && dh >= -tolerance && dw <= widest && dh <= widest && std::fabs(dw - dh) <= tolerance;
}

}  // namespace

double applicationScale(const std::vector<std::optional<Rect>>& accessible, const std::vector<StackedWindow>& stacked,
                        bool windowRelative) {
  auto agrees = [&](const Rect& logical, const Rect& device, double scale) {
    return windowRelative ? agreesRelativeUnder(logical, device, scale) : agreesUnder(logical, device, scale);
  };
  std::optional<double> found;
  for (const std::optional<Rect>& a : accessible) {
    if (!a || a->width < 1 || a->height < 1) continue;
    for (const StackedWindow& w : stacked) {
      if (w.popUp) continue;
      if (windowRelative ? agrees(*a, w.bounds, 1.0) : sameRect(*a, w.bounds)) return 1.0;
      const double snapped = std::round(w.bounds.width / a->width * 8) / 8;
      if (found || snapped < 0.5 || snapped > 8 || snapped == 1.0) continue;
      if (agrees(*a, w.bounds, snapped)) found = snapped;
    }
  }
  return found.value_or(1.0);
}

Rect scaledRect(const Rect& r, double scale) {
  return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

}  // namespace vesk::platform
