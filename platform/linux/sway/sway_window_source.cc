/*
 * Translates between sway's layout tree and commands and the generic compositor window interface.
 * Each listing asks for a fresh tree, so no window state is kept between calls. Commands share one
 * path that addresses a container by id and accepts only a reply in which each result reports
 * success. Setting a frame reads the tree first, to choose between a move alone and a resize
 * followed by a move.
 */
#include "platform/linux/sway/sway_window_source.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace vesk::platform {
namespace {

using sway::View;

CompositorWindow windowOf(View&& v) {
  CompositorWindow w;
  // The caller has already dropped ids that do not fit, so the cast loses nothing.
  w.id = static_cast<WindowId>(v.id);
  w.pid = v.pid;
  w.title = std::move(v.title);
  w.appId = std::move(v.appId);
  // Instance before class, the order of X11's WM_CLASS. If one is absent an empty string holds its
  // place, so the positions keep their meaning.
  if (v.xwayland && (v.instance || v.windowClass)) {
    w.windowClass = std::vector<std::string>{v.instance.value_or(""), v.windowClass.value_or("")};
  }
  w.xwayland = v.xwayland;
  w.frame = v.container;
  w.content = v.content;
  // The size is the client's, not the tile's: a client of 1415 by 732 in a tile of 800 by 975
  // keeps 1415 by 732 here.
  w.surface = Rect{v.surfaceOrigin.x, v.surfaceOrigin.y, v.clientSize.width, v.clientSize.height};
  w.placeable = v.floating && !v.fullscreen;
  w.focused = v.focused;
  w.onScreen = v.visible;
  return w;
}

std::string conId(WindowId window) { return "[con_id=" + std::to_string(window) + "] "; }

// Commands take whole pixels; lround goes to the nearest, halves away from zero, so 117.5 becomes
// 118.
std::string px(double v) { return std::to_string(std::lround(v)) + " px"; }

}  // namespace

std::optional<std::vector<CompositorWindow>> SwayWindowSource::windows() {
  std::optional<std::string> reply = channel_->request(sway::MessageType::kGetTree, "");
  if (!reply) return std::nullopt;
  std::optional<std::vector<View>> views = sway::viewsOf(*reply);
  if (!views) return std::nullopt;
  std::vector<CompositorWindow> out;
  for (View& v : *views) {
    // A container id beyond 32 bits cannot be named in a reply.
    if (v.id <= 0 || v.id > std::numeric_limits<WindowId>::max()) continue;
    out.push_back(windowOf(std::move(v)));
  }
  return out;
}

// The criterion is written once and holds for all commands joined by commas.
bool SwayWindowSource::run(WindowId window, const std::string& commands) {
  std::optional<std::string> reply = channel_->request(sway::MessageType::kRunCommand, conId(window) + commands);
  if (!reply) return false;
  nlohmann::json results = nlohmann::json::parse(*reply, nullptr, false);
  // An empty list confirms nothing, so it counts as failure.
  if (!results.is_array() || results.empty()) return false;
  for (const nlohmann::json& r : results) {
    auto ok = r.find("success");
    if (!r.is_object() || ok == r.end() || !ok->is_boolean() || !ok->get<bool>()) return false;
  }
  return true;
}

bool SwayWindowSource::request(WindowId window, WindowRequest what) {
  switch (what) {
    case WindowRequest::kActivate:
    // Focusing is also how a window is raised: the order of the views follows the focus lists.
    case WindowRequest::kRaise:
      return run(window, "focus");
    case WindowRequest::kClose:
      return run(window, "kill");
    case WindowRequest::kMinimize:
    case WindowRequest::kRestore:
      return false;
  }
  return false;
}

bool SwayWindowSource::setFrame(WindowId window, const Rect& frame) {
  const std::string place = "move absolute position " + px(frame.x) + " " + px(frame.y);
  std::optional<std::vector<CompositorWindow>> now = windows();
  if (!now) return false;
  for (const CompositorWindow& w : *now) {
    if (w.id != window) continue;
    // A move alone leaves the client's size alone: no configure is sent
    // that it might answer with a size of its own.
    if (std::lround(w.frame.width) == std::lround(frame.width) &&
        std::lround(w.frame.height) == std::lround(frame.height)) {
      return run(window, place);
    }
    // sway sizes a floating container about its centre: the place is given
    // again after the size.
    return run(window, "resize set width " + px(frame.width) + " height " + px(frame.height) + ", " + place);
  }
  // The window is no longer in the tree, so no command is sent.
  return false;
}

std::unique_ptr<WindowSystem> makeSwayWindowSystem(std::unique_ptr<sway::Channel> channel) {
  return std::make_unique<CompositorWindowSystem>(std::make_unique<SwayWindowSource>(std::move(channel)));
}

}  // namespace vesk::platform
