// The window list of our GNOME Shell extension (extension/extension.js),
// read from the JSON text its GetWindows answers.
//
// The reply is {"version": 1, "windows": [...]}, front to back. Each window
// gives Mutter's rectangles as they are: `frame` (where Mutter places it,
// its own decorations included), `client` (Mutter's client rectangle, which
// for a client that draws its own shadows is larger than the frame) and
// `buffer` (the client's whole surface). The content is the part of the
// client rectangle inside the frame: without Mutter's title bar for a
// decorated X11 window, without the client's shadows for a window that
// draws them. The surface reported is the content too (see the .cc: GTK's
// shadow is taken off by the accessibility half); `buffer` is read only to
// check the reply whole.
//
// A reply is taken whole or not at all: a version this reader does not
// know, a window without an id, a rectangle or a state, an id beyond 32
// bits or given twice, a rectangle that is not finite or outside the
// compositor's signed 32-bit space: each refuses the list, since a list with
// holes would name the wrong window as frontmost.
//
// Thread-safe (pure functions).
#ifndef VESK_PLATFORM_LINUX_GNOME_GNOME_WINDOW_LIST_H_
#define VESK_PLATFORM_LINUX_GNOME_GNOME_WINDOW_LIST_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/compositor/compositor_window_system.h"

namespace vesk::platform::gnome {

// The format of the reply that this reader knows.
inline constexpr std::int64_t kWindowListVersion = 1;

// Larger replies are refused rather than parsed: a list of thousands of
// windows stays far below this.
inline constexpr std::size_t kMaxWindowListBytes = 16u << 20;

// The windows front to back; nothing when `json` is not a window list this
// reader takes.
std::optional<std::vector<CompositorWindow>> windowListOf(std::string_view json);

// The layer a window of this Mutter window type (Meta.WindowType's name in
// lower case) is reported in.
std::int64_t layerOfWindowType(std::string_view type, bool overrideRedirect);

}  // namespace vesk::platform::gnome

#endif  // VESK_PLATFORM_LINUX_GNOME_GNOME_WINDOW_LIST_H_
