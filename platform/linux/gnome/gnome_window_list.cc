#include "platform/linux/gnome/gnome_window_list.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "platform/linux/x11/x11_window_kind.h"

namespace vesk::platform::gnome {
namespace {

using nlohmann::json;

constexpr double kMinCoordinate = std::numeric_limits<std::int32_t>::min();
constexpr double kMaxCoordinate = std::numeric_limits<std::int32_t>::max();

// A text the window may lack: absent or null is none; anything else but a
// string refuses the window.
bool optionalText(const json& w, const char* key, std::optional<std::string>* out) {
  auto it = w.find(key);
  if (it == w.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

std::optional<bool> flag(const json& w, const char* key) {
  auto it = w.find(key);
  if (it == w.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<double> coordinate(const json& r, const char* key, double min) {
  auto it = r.find(key);
  if (it == r.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // nlohmann reads 1e999 as infinity.
  if (!std::isfinite(v) || v < min || v > kMaxCoordinate) return std::nullopt;
  return v;
}

std::optional<Rect> rect(const json& w, const char* key) {
  auto it = w.find(key);
  if (it == w.end() || !it->is_object()) return std::nullopt;
  auto x = coordinate(*it, "x", kMinCoordinate);
  auto y = coordinate(*it, "y", kMinCoordinate);
  auto width = coordinate(*it, "width", 0);
  auto height = coordinate(*it, "height", 0);
  if (!x || !y || !width || !height) return std::nullopt;
  return Rect{*x, *y, *width, *height};
}

std::optional<WindowId> windowId(const json& w) {
  auto it = w.find("id");
  if (it == w.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > std::numeric_limits<WindowId>::max()) return std::nullopt;
    return static_cast<WindowId>(v);
  }
  const auto v = it->get<std::int64_t>();
  if (v < 0 || v > std::numeric_limits<WindowId>::max()) return std::nullopt;
  return static_cast<WindowId>(v);
}

// The part of `a` inside `b`; empty (at a's origin) when they do not meet.
Rect intersection(const Rect& a, const Rect& b) {
  const double left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const double right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return Rect{a.x, a.y, 0, 0};
  return Rect{left, top, right - left, bottom - top};
}

bool isPopUpType(std::string_view type) {
  return type == "dropdown_menu" || type == "popup_menu" || type == "tooltip" || type == "combo" || type == "dnd" ||
         type == "override_other";
}

std::optional<CompositorWindow> windowOf(const json& w) {
  if (!w.is_object()) return std::nullopt;
  CompositorWindow out;
  const std::optional<WindowId> id = windowId(w);
  const std::optional<Rect> frame = rect(w, "frame"), client = rect(w, "client"), buffer = rect(w, "buffer");
  const std::optional<bool> minimized = flag(w, "minimized"), focused = flag(w, "focused"),
                            onScreen = flag(w, "onScreen");
  auto clientType = w.find("clientType");
  if (!id || !frame || !client || !buffer || !minimized || !focused || !onScreen || clientType == w.end() ||
      !clientType->is_string() || (*clientType != "wayland" && *clientType != "x11")) {
    return std::nullopt;
  }
  out.id = *id;
  out.xwayland = *clientType == "x11";
  if (auto pid = w.find("pid"); pid != w.end() && !pid->is_null()) {
    if (!pid->is_number_integer() || (pid->is_number_unsigned() &&
                                      pid->get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int64_t>::max()})) {
      return std::nullopt;
    }
    out.pid = pid->get<std::int64_t>();
  }
  std::optional<std::string> wmClass, instance, type;
  if (!optionalText(w, "title", &out.title) || !optionalText(w, "wmClass", &wmClass) ||
      !optionalText(w, "wmClassInstance", &instance) || !optionalText(w, "type", &type)) {
    return std::nullopt;
  }
  // A native client's class is the app id it declares; an X11 client's,
  // its WM_CLASS.
  if (out.xwayland) {
    if (wmClass || instance) out.windowClass = std::vector<std::string>{instance.value_or(""), wmClass.value_or("")};
  } else if (wmClass && !wmClass->empty()) {
    out.appId = wmClass;
  }
  const bool overrideRedirect = flag(w, "overrideRedirect").value_or(false);
  out.frame = *frame;
  out.content = intersection(*client, *frame);
  // Where a native client's window-relative positions start, as the
  // accessibility half takes them: GTK 4 measures from its window geometry
  // (Mutter's frame); GTK 3 from the corner of its buffer, shadow included,
  // but its top level then reads as large as the buffer, and the
  // accessibility half takes the shadow off itself (its children's corner),
  // so the frame's corner is the origin for both.
  out.surface = out.content;
  out.layer = layerOfWindowType(type.value_or("normal"), overrideRedirect);
  out.minimized = *minimized;
  out.focused = *focused;
  out.onScreen = *onScreen;
  out.popUp = overrideRedirect || isPopUpType(type.value_or(""));
  return out;
}

}  // namespace

std::int64_t layerOfWindowType(std::string_view type, bool overrideRedirect) {
  static const std::map<std::string_view, std::int64_t> kLayers = {
      {"normal", kLayerNormal},       {"dialog", kLayerNormal},         {"modal_dialog", kLayerNormal},
      {"desktop", kLayerDesktop},     {"dock", kLayerDock},             {"menu", kLayerMenu},
      {"dropdown_menu", kLayerMenu},  {"popup_menu", kLayerMenu},       {"tooltip", kLayerPopUp},
      {"combo", kLayerPopUp},         {"dnd", kLayerPopUp},             {"override_other", kLayerPopUp},
      {"notification", kLayerNotification}, {"utility", kLayerUtility}, {"toolbar", kLayerUtility},
      {"splashscreen", kLayerUtility},
  };
  auto it = kLayers.find(type);
  const std::int64_t layer = it != kLayers.end() ? it->second : kLayerNormal;
  // An override-redirect window floats above every managed one, whatever
  // type it declares.
  return layer == kLayerNormal && overrideRedirect ? kLayerPopUp : layer;
}

std::optional<std::vector<CompositorWindow>> windowListOf(std::string_view text) {
  if (text.size() > kMaxWindowListBytes) return std::nullopt;
  const json reply = json::parse(text, nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) return std::nullopt;
  auto version = reply.find("version");
  if (version == reply.end() || !version->is_number_integer() || *version != kWindowListVersion) return std::nullopt;
  auto list = reply.find("windows");
  if (list == reply.end() || !list->is_array()) return std::nullopt;
  std::vector<CompositorWindow> windows;
  std::set<WindowId> seen;
  for (const json& w : *list) {
    std::optional<CompositorWindow> window = windowOf(w);
    if (!window || !seen.insert(window->id).second) return std::nullopt;
    windows.push_back(std::move(*window));
  }
  return windows;
}

}  // namespace vesk::platform::gnome
