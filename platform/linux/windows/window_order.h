// Which of an application's accessible top-level windows are its windows,
// and in which order, by pairing them with the windows that the window
// system knows of its process.
//
// Toolkits expose pop-ups (menus, combo lists, tooltips) as top-level
// accessible windows too, and list their windows in creation order. The
// window system knows better: it knows which windows are pop-ups, and its
// stacking order says which window is in front. An accessible window is paired with the system window whose bounds
// equal its extents (within 2 px), the frontmost unpaired one first;
// failing that, with the process's only unpaired minimised window of the
// same size (a window manager may move hidden windows while the toolkit
// still reports the old place). Pop-ups are left out; the others come
// front to back, and those that pair with nothing (no extents, or no system
// window found) follow in the toolkit's order.
#ifndef VESK_PLATFORM_LINUX_WINDOWS_WINDOW_ORDER_H_
#define VESK_PLATFORM_LINUX_WINDOWS_WINDOW_ORDER_H_

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/value.h"

namespace vesk::platform {

struct StackedWindow {
  Rect bounds;  // in accessibility coordinates
  bool popUp = false;
  bool minimized = false;
};

// `accessible`: each accessible window's extents, nothing when it has none.
// `stacked`: the process's system windows front to back. Returns indices into
// `accessible`.
std::vector<std::size_t> applicationWindowOrder(const std::vector<std::optional<Rect>>& accessible,
                                                const std::vector<StackedWindow>& stacked);

// The factor by which a scaled toolkit's accessible extents (logical
// pixels: GDK_SCALE, QT_SCALE_FACTOR) must be multiplied to give the
// window system's device pixels, learned from the application's windows:
// the first pair of an accessible window and one of the process's system
// windows whose four values all agree under one factor (a multiple of 1/8 from 1/2 to 8,
// within 2 device pixels per logical pixel of rounding). 1 when any window
// agrees unscaled, and when nothing pairs.
double applicationScale(const std::vector<std::optional<Rect>>& accessible, const std::vector<StackedWindow>& stacked);

// `r` multiplied by `scale` about the screen's origin.
Rect scaledRect(const Rect& r, double scale);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_WINDOWS_WINDOW_ORDER_H_
