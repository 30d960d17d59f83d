#include "platform/linux/kwin/kwin_report.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/linux/x11/x11_window_kind.h"

namespace vesk::platform::kwin {
namespace {

using nlohmann::json;

constexpr double kLargest = 2147483647.0;

std::optional<int> hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::optional<std::string> text(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> flag(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::int64_t> integer(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v) || v != std::floor(v) || std::fabs(v) > kLargest) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// [x, y, width, height] within the compositor's signed 32-bit space.
std::optional<Rect> rect(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_array() || it->size() != 4) return std::nullopt;
  std::array<double, 4> v{};
  for (size_t i = 0; i < 4; ++i) {
    if (!(*it)[i].is_number()) return std::nullopt;
    v[i] = (*it)[i].get<double>();
    if (!std::isfinite(v[i]) || std::fabs(v[i]) > kLargest || (i >= 2 && v[i] < 0)) return std::nullopt;
  }
  return Rect{v[0], v[1], v[2], v[3]};
}

Rect intersection(const Rect& a, const Rect& b) {
  const double left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const double right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return a;
  return Rect{left, top, right - left, bottom - top};
}

// The layer of a window from the types KWin says it has; the first that
// names one decides.
struct Kind {
  std::int64_t layer = kLayerNormal;
  bool popUp = false;
};

std::optional<Kind> kindOf(const json& types) {
  static const std::map<std::string, Kind> kKinds = {
      {"desktopWindow", {kLayerDesktop, false}},   {"dock", {kLayerDock, false}},
      {"menu", {kLayerMenu, true}},                {"dropdownMenu", {kLayerMenu, true}},
      {"popupMenu", {kLayerMenu, true}},           {"tooltip", {kLayerPopUp, true}},
      {"comboBox", {kLayerPopUp, true}},           {"dndIcon", {kLayerPopUp, true}},
      {"notification", {kLayerNotification, false}}, {"criticalNotification", {kLayerNotification, false}},
      {"onScreenDisplay", {kLayerNotification, false}}, {"utility", {kLayerUtility, false}},
      {"toolbar", {kLayerUtility, false}},         {"splash", {kLayerUtility, false}},
      // A popup surface of the client's own (xdg_popup): a pop-up of
      // whatever kind, placed by the client next to its parent.
      {"popupWindow", {kLayerPopUp, true}},
  };
  if (!types.is_array()) return std::nullopt;
  Kind kind;
  bool named = false;
  for (const json& t : types) {
    if (!t.is_string()) return std::nullopt;
    auto it = kKinds.find(t.get<std::string>());
    if (it == kKinds.end()) continue;  // "normalWindow", "dialog", and types of later KWin versions
    if (!named) kind.layer = it->second.layer;
    named = true;
    kind.popUp = kind.popUp || it->second.popUp;
  }
  return kind;
}

std::optional<std::pair<ReportedWindow, std::int64_t>> windowOf(const json& o) {
  if (!o.is_object()) return std::nullopt;
  const auto id = text(o, "id");
  const auto caption = text(o, "caption");
  const auto pid = integer(o, "pid");
  const auto resourceClass = text(o, "resourceClass");
  const auto resourceName = text(o, "resourceName");
  const auto x11 = flag(o, "x11");
  const auto frame = rect(o, "frame");
  const auto buffer = rect(o, "buffer");
  const auto minimized = flag(o, "minimized");
  const auto active = flag(o, "active");
  const auto hidden = flag(o, "hidden");
  const auto current = flag(o, "onCurrentDesktop");
  const auto stacking = integer(o, "stacking");
  const auto kind = kindOf(o.contains("types") ? o["types"] : json());
  if (!id || !caption || !pid || !resourceClass || !resourceName || !x11 || !frame || !buffer || !minimized ||
      !active || !hidden || !current || !stacking || !kind) {
    return std::nullopt;
  }
  const auto uuid = uuidWords(*id);
  if (!uuid) return std::nullopt;

  ReportedWindow r;
  r.uuid = *uuid;
  CompositorWindow& w = r.window;
  w.id = windowIdOf(*uuid);
  if (*pid > 0) w.pid = *pid;
  if (!caption->empty()) w.title = *caption;
  w.xwayland = *x11;
  if (*x11) {
    w.windowClass = std::vector<std::string>{*resourceName, *resourceClass};
  } else if (!resourceClass->empty()) {
    // A native client's app id, as it set it.
    w.appId = *resourceClass;
  }
  w.frame = *frame;
  // Decorations drawn by KWin lie in the frame outside the client's buffer;
  // those a client draws itself (and its shadows) lie in the buffer outside
  // the frame: the client's own area is what both cover.
  w.content = intersection(*frame, *buffer);
  // Where a native client's accessible positions start. GTK 4 and Qt 6
  // measure from the content's corner. GTK 3 measures from its buffer's,
  // shadow included, and says so: its top level is as large as the buffer
  // and its children start inside it by the shadow, which the
  // accessibility half takes off the origin it is given. Given the
  // content's corner, all three land where KWin shows them.
  w.surface = w.content;
  w.layer = kind->layer;
  w.popUp = kind->popUp;
  w.minimized = *minimized;
  w.focused = *active;
  w.onScreen = !*minimized && !*hidden && *current;
  return std::make_pair(std::move(r), *stacking);
}

}  // namespace

std::optional<UuidWords> uuidWords(std::string_view text) {
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  UuidWords words{};
  size_t digits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const auto d = hexDigit(text[i]);
    if (!d) return std::nullopt;
    words[digits / 8] = (words[digits / 8] << 4) | static_cast<std::uint32_t>(*d);
    ++digits;
  }
  return words;
}

WindowId windowIdOf(const UuidWords& uuid) {
  // FNV-1a over the UUID's 16 bytes: the numbers spread evenly, so that
  // collisions are as rare as 32 bits allow.
  std::uint32_t h = 2166136261u;
  for (std::uint32_t word : uuid) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      h ^= (word >> shift) & 0xffu;
      h *= 16777619u;
    }
  }
  return h;
}

std::optional<std::vector<ReportedWindow>> readReport(std::string_view text) {
  const json report = json::parse(text, nullptr, false);
  if (!report.is_array()) return std::nullopt;
  std::vector<std::pair<ReportedWindow, std::int64_t>> read;
  std::map<WindowId, int> uses;
  for (const json& o : report) {
    auto w = windowOf(o);
    if (!w) return std::nullopt;
    ++uses[w->first.window.id];
    read.push_back(std::move(*w));
  }
  // KWin counts its stacking order from the bottom.
  std::stable_sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<ReportedWindow> out;
  for (auto& [w, stacking] : read) {
    if (uses[w.window.id] == 1) out.push_back(std::move(w));
  }
  return out;
}

}  // namespace vesk::platform::kwin
