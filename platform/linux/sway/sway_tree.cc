#include "platform/linux/sway/sway_tree.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace vesk::platform::sway {
namespace {

using nlohmann::json;

// Each level of the tree is a few nodes deep; a reply nested deeper than
// this is not a layout anyone uses and is not followed.
constexpr int kMaxDepth = 64;

std::optional<std::string> text(const json& node, const char* key) {
  auto it = node.find(key);
  if (it == node.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> integer(const json& node, const char* key) {
  auto it = node.find(key);
  if (it == node.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

bool flag(const json& node, const char* key) {
  auto it = node.find(key);
  return it != node.end() && it->is_boolean() && it->get<bool>();
}

Rect rect(const json& node, const char* key) {
  auto it = node.find(key);
  if (it == node.end() || !it->is_object()) return {};
  auto number = [&](const char* k) {
    auto v = it->find(k);
    return v != it->end() && v->is_number() ? v->get<double>() : 0.0;
  };
  return Rect{number("x"), number("y"), number("width"), number("height")};
}

// A view is a leaf that a client shows: it has a shell and an id.
bool isView(const json& node) {
  return node.contains("shell") && node.contains("pid") && integer(node, "id").has_value();
}

View viewOf(const json& node, bool floating, bool shown) {
  View v;
  v.id = *integer(node, "id");
  v.pid = integer(node, "pid");
  v.title = text(node, "name");
  v.appId = text(node, "app_id");
  v.xwayland = text(node, "shell") == "xwayland";
  if (auto props = node.find("window_properties"); props != node.end() && props->is_object()) {
    v.windowClass = text(*props, "class");
    v.instance = text(*props, "instance");
  }
  const Rect outer = rect(node, "rect");
  const Rect inner = rect(node, "window_rect");
  const Rect geometry = rect(node, "geometry");
  // The title bar lies above `rect`; the compositor places and sizes the
  // container with it.
  const double title = rect(node, "deco_rect").height;
  v.container = Rect{outer.x, outer.y - title, outer.width, outer.height + title};
  v.content = Rect{outer.x + inner.x, outer.y + inner.y, inner.width, inner.height};
  v.surfaceOrigin = Point{v.content.x - geometry.x, v.content.y - geometry.y};
  v.clientSize = geometry.width > 0 && geometry.height > 0 ? Size{geometry.width, geometry.height}
                                                           : Size{inner.width, inner.height};
  v.floating = floating;
  v.fullscreen = integer(node, "fullscreen_mode").value_or(0) != 0;
  v.focused = flag(node, "focused");
  // A window is on screen when the compositor draws it and its workspace is shown.
  v.visible = shown && flag(node, "visible");
  return v;
}

// The children of `node` in front-to-back order: the focus list first
// (most recent first), the rest as listed. On a workspace floating
// children come first: they lie above the tiled ones.
std::vector<std::pair<const json*, bool>> childrenInOrder(const json& node, bool workspace) {
  std::vector<std::pair<const json*, bool>> kids;  // child, floating
  for (const char* key : {"floating_nodes", "nodes"}) {
    auto it = node.find(key);
    if (it == node.end() || !it->is_array()) continue;
    for (const json& k : *it) {
      if (k.is_object()) kids.emplace_back(&k, key[0] == 'f');
    }
  }
  std::vector<std::int64_t> focus;
  if (auto it = node.find("focus"); it != node.end() && it->is_array()) {
    for (const json& id : *it) {
      if (id.is_number_integer()) focus.push_back(id.get<std::int64_t>());
    }
  }
  auto rank = [&](const json* k) {
    const std::optional<std::int64_t> id = integer(*k, "id");
    auto at = id ? std::find(focus.begin(), focus.end(), *id) : focus.end();
    return static_cast<std::size_t>(at - focus.begin());
  };
  std::stable_sort(kids.begin(), kids.end(), [&](const auto& a, const auto& b) {
    if (workspace && a.second != b.second) return a.second;
    return rank(a.first) < rank(b.first);
  });
  return kids;
}

struct Place {
  bool floating = false;
  bool shown = true;
  std::optional<std::string> currentWorkspace;  // of the output above
};

void collect(const json& node, Place place, int depth, std::vector<View>* out) {
  if (depth > kMaxDepth) return;
  const std::optional<std::string> type = text(node, "type");
  if (isView(node)) {
    out->push_back(viewOf(node, place.floating, place.shown));
    return;
  }
  const bool workspace = type == "workspace";
  if (type == "output") {
    // The scratchpad lives on a hidden output of its own.
    if (text(node, "name") == "__i3") place.shown = false;
    place.currentWorkspace = text(node, "current_workspace");
  }
  if (workspace && (!place.currentWorkspace || text(node, "name") != place.currentWorkspace)) place.shown = false;
  const std::size_t first = out->size();
  for (const auto& [kid, kidFloating] : childrenInOrder(node, workspace)) {
    Place inner = place;
    inner.floating = place.floating || kidFloating;
    collect(*kid, inner, depth + 1, out);
  }
  if (workspace) {
    std::stable_partition(out->begin() + static_cast<std::ptrdiff_t>(first), out->end(),
                          [](const View& v) { return v.fullscreen; });
  }
}

}  // namespace

std::optional<std::vector<View>> viewsOf(std::string_view text) {
  json tree = json::parse(text, nullptr, false);
  if (tree.is_discarded() || !tree.is_object() || !tree.contains("type")) return std::nullopt;
  std::vector<View> views;
  collect(tree, Place{}, 0, &views);
  // Windows on screen stand in front of hidden ones, whatever their order
  // of focus across outputs.
  std::stable_partition(views.begin(), views.end(), [](const View& v) { return v.visible; });
  return views;
}

}  // namespace vesk::platform::sway
