// The windows in a sway layout tree (the GET_TREE reply), front to back.
//
// sway keeps no stacking list; its tree says it: on each output the
// visible workspace is in front of the hidden ones, on a workspace a
// fullscreen window covers everything and floating windows lie above the
// tiled ones, and among siblings the most recently focused is in front
// (each container's `focus` list). The scratchpad's windows are hidden.
//
// Rectangles are in the compositor's layout space, logical pixels: the
// one coordinate space of every reply on sway.
#ifndef VESK_PLATFORM_LINUX_SWAY_SWAY_TREE_H_
#define VESK_PLATFORM_LINUX_SWAY_SWAY_TREE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value.h"

namespace vesk::platform::sway {

struct View {
  std::int64_t id = 0;  // the container's id: stable for the window's life
  std::optional<std::int64_t> pid;
  std::optional<std::string> title;
  // Native Wayland windows name their application (app_id); X11 windows
  // under XWayland give their class and instance.
  std::optional<std::string> appId;
  std::optional<std::string> windowClass;
  std::optional<std::string> instance;
  bool xwayland = false;
  // The container as the compositor places and sizes it: the client's area
  // with the border and the title bar.
  Rect container;
  // The client's own area on the screen, without the title bar and border
  // the compositor draws.
  Rect content;
  // Where the client's surface begins: the content less what the client
  // declares as its window geometry's offset (shadows drawn inside the
  // surface). A native Wayland client reports positions relative to it.
  Point surfaceOrigin;
  // The size the client gave its window: the content's, unless the client
  // would not shrink to its tile and is cut off by it.
  Size clientSize;
  bool floating = false;
  bool fullscreen = false;
  bool focused = false;
  bool visible = false;
};

// The views front to back; nothing when `json` is not a layout tree.
std::optional<std::vector<View>> viewsOf(std::string_view json);

}  // namespace vesk::platform::sway

#endif  // VESK_PLATFORM_LINUX_SWAY_SWAY_TREE_H_
