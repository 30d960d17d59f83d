// What an application's windows teach without a display: where a scaled
// toolkit's extents lie in the window system's pixels, window by window.
// Which accessible window is which system window: window_pairing.h.
#ifndef VESK_PLATFORM_LINUX_WINDOWS_WINDOW_ORDER_H_
#define VESK_PLATFORM_LINUX_WINDOWS_WINDOW_ORDER_H_

#include <optional>
#include <vector>

#include "platform/value.h"

namespace vesk::platform {

struct StackedWindow {
  Rect bounds;  // in accessibility coordinates
  bool popUp = false;
  bool minimized = false;
};

// Where a toolkit's reported positions lie in the window system's device
// pixels: a reported point p lies at `device + (p - reported) * scale`, a
// reported size is `scale` times smaller. Toolkits that scale themselves
// (GDK_SCALE, QT_SCALE_FACTOR, Xft.dpi) report logical pixels. GTK and
// Qt 5 scale the whole screen about the root's corner; Qt 6 keeps the
// corner of each screen where the window system has it and scales only
// what lies within that screen (device x 2000 on a screen at 1280 reads
// 1640 at a factor of 2). Within one window both are one scale about one
// point.
struct Placement {
  double scale = 1.0;
  Point reported;  // a point as the toolkit reports it,
  Point device;    // and where it lies in device pixels
  friend bool operator==(const Placement&, const Placement&) = default;
};

// A scale about `origin`, a point that stays where it is.
Placement scaledAbout(Point origin, double scale);
// `r`, as the toolkit reports it, in device pixels.
Rect placedRect(const Rect& r, const Placement& p);
// A device point as the toolkit takes it.
Point reportedPoint(const Point& device, const Placement& p);

// The placement of one accessible window, learned from the process's
// system windows (pop-ups teach nothing): unscaled when its extents agree
// with any of them as they are (within 2 px); otherwise the first whose
// four values agree under one factor (a multiple of 1/8 from 1/2 to 8,
// within 2 device pixels per logical pixel of rounding) scaled about the
// root's corner or one of `screenOrigins`. The placement found maps the
// accessible window's corner exactly onto its system window's, so that
// what lies inside keeps its exact offset from the window. A
// `windowRelative` toolkit (GTK 4) reports its window at (0, 0) and agrees
// by size alone, less the even margin it keeps inside its system window:
// it is scaled about (0, 0). Nothing when no window agrees.
std::optional<Placement> windowPlacement(const Rect& reported, const std::vector<StackedWindow>& stacked,
                                         const std::vector<Point>& screenOrigins, bool windowRelative = false);

// The placement of an application's objects that lie in no placed window,
// from its windows' placements in order: unscaled when any window is
// unscaled (and when none is placed), otherwise the first window's.
Placement applicationPlacement(const std::vector<std::optional<Placement>>& windows);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_WINDOWS_WINDOW_ORDER_H_
