// What an application's windows teach without a display: the factor by
// which a scaled toolkit's extents become the window system's pixels.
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

// The factor by which a scaled toolkit's accessible extents (logical
// pixels: GDK_SCALE, QT_SCALE_FACTOR) must be multiplied to give the
// window system's device pixels, learned from the application's windows:
// the first pair of an accessible window and one of the process's system
// windows whose four values all agree under one factor (a multiple of 1/8 from 1/2 to 8,
// within 2 device pixels per logical pixel of rounding). 1 when any window
// agrees unscaled, and when nothing pairs. A `windowRelative` toolkit's
// windows agree by size alone, less the even margin it keeps inside its
// system window (GTK 4).
double applicationScale(const std::vector<std::optional<Rect>>& accessible, const std::vector<StackedWindow>& stacked,
                        bool windowRelative = false);

// `r` multiplied by `scale` about the screen's origin.
Rect scaledRect(const Rect& r, double scale);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_WINDOWS_WINDOW_ORDER_H_
