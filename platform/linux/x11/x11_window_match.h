// Which X11 client window an accessible window is, and the one definition of
// a window's bounds that every reply uses.
//
// Bounds: the client window's area on the root window, less the shadow GTK
// draws inside it for client-side decorations (_GTK_FRAME_EXTENTS). Not the
// frame a window manager draws around it (_NET_FRAME_EXTENTS). The window
// list, a window's AXPosition/AXSize, window_set and safepress's bounds check
// all use this definition.
//
// Toolkits report their windows' extents in one of these forms (measured on
// Debian 12):
//   * kBounds: exactly the bounds (GTK 3, Qt 5, Qt 6, Firefox);
//   * kClient: the whole client window, shadow included;
//   * kFrame: the window manager's frame around the client (LibreOffice);
//   * kInset: window-relative (GTK 4): the position is (0,0) whatever the
//     window's place, and the size is the bounds' less a margin of at most
//     kMaxInset on each side. The toolkit measures every position from
//     inside that margin, which it keeps even on both sides (GTK 4 under a
//     window manager that does not composite: a 5 px resize border).
//
// Pure functions of geometry, so that the rules can be checked without a
// display.
#ifndef VESK_PLATFORM_LINUX_X11_X11_WINDOW_MATCH_H_
#define VESK_PLATFORM_LINUX_X11_X11_WINDOW_MATCH_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/value.h"

namespace vesk::platform {

struct Edges {
  double left = 0, right = 0, top = 0, bottom = 0;
};

struct ClientGeometry {
  Rect client;   // absolute on the root window
  Edges shadow;  // _GTK_FRAME_EXTENTS: inside the client window
  Edges frame;   // _NET_FRAME_EXTENTS: outside the client window
};

enum class ExtentsForm { kBounds, kClient, kFrame, kInset };

// Two geometries within this many pixels of each other are the same.
inline constexpr double kMatchTolerance = 2.0;
// The widest margin a window-relative toolkit leaves inside its window.
inline constexpr double kMaxInset = 32.0;

Rect windowBounds(const ClientGeometry& g);

// The form in which `extents` describe the window, if they do. Exact forms
// are tried first; kInset only when `windowRelative` (the toolkit is known
// to report window-relative positions).
std::optional<ExtentsForm> extentsForm(const ClientGeometry& g, const Rect& extents, bool windowRelative);

// Where on the root window the positions of a window-relative toolkit
// start, for a window whose extents are in kInset form.
Point insetOrigin(const ClientGeometry& g, const Rect& extents);

// Which of several windows, all of the size a window-relative toolkit's
// window has, is that window: the only one, or else the only one that
// carries its title. Nothing when neither tells them apart; a guess would
// send a change to the wrong window.
std::optional<std::size_t> whichOfOneSize(const std::vector<std::optional<std::string>>& titles,
                                          const std::string& title);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_X11_X11_WINDOW_MATCH_H_
