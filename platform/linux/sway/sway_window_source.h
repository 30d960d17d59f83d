// The windows of a sway desktop (and of compositors that speak its IPC) as
// a compositor window source: every window, native Wayland or XWayland, as
// the compositor's layout tree gives it, and the compositor's commands for
// focus, place, size and closing. CompositorWindowSystem does the rest.
//
// Window ids are the compositor's container ids, stable for the window's
// life (a container whose id does not fit 32 bits is left out). A window's
// frame is its container (title bar and border included), its content the
// client's own area, its surface where the client's surface begins and
// the size the client gave it, all in the compositor's layout space,
// logical pixels.
//
// What sway cannot do is refused, never pretended: it has no minimised
// state; a tiled window goes where the layout puts it, so only floating
// windows (not fullscreen) are placeable (a tiled one is not floated
// behind the caller's back).
#ifndef VESK_PLATFORM_LINUX_SWAY_SWAY_WINDOW_SOURCE_H_
#define VESK_PLATFORM_LINUX_SWAY_SWAY_WINDOW_SOURCE_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/compositor/compositor_window_system.h"
#include "platform/linux/sway/sway_ipc.h"
#include "platform/linux/sway/sway_tree.h"

namespace vesk::platform {

class SwayWindowSource final : public WindowSource {
 public:
  explicit SwayWindowSource(std::unique_ptr<sway::Channel> channel) : channel_(std::move(channel)) {}

  std::optional<std::vector<CompositorWindow>> windows() override;
  bool request(WindowId window, WindowRequest what) override;
  bool setFrame(WindowId window, const Rect& frame) override;
  bool minimizes() const override { return false; }

 private:
  // Runs commands on one window; true when the compositor carried out all.
  bool run(WindowId window, const std::string& commands);

  std::unique_ptr<sway::Channel> channel_;
};

// The window system of a sway desktop, over this channel to it.
std::unique_ptr<WindowSystem> makeSwayWindowSystem(std::unique_ptr<sway::Channel> channel);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_SWAY_SWAY_WINDOW_SOURCE_H_
