/*
 * Builds layout trees as JSON, passes them as text through the tree reader and checks the order,
 * flags and rectangles of the views that come back. The helpers nest from view to workspace,
 * output and root, and each level's focus list names its children by id, most recent first. The
 * expected orders depend on those lists, so an id changed in a node must change in its parent's
 * list too.
 */
#include "platform/linux/sway/sway_tree.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vesk::platform::sway {
namespace {

using nlohmann::json;

json rectJson(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// A native window: container at (x, y), a 25 px title bar above the content.
json nativeView(int id, int pid, const char* title, double x, double y, double w, double h) {
  // `rect` leaves out the title bar, hence y + 25, and the reader takes the height of `deco_rect`
  // off again. For y = 60 and h = 300 the rect starts at 85 and is 302 high, and the container
  // read back starts at 60 and is 327 high. The border is 2 px left, right and below.
  return {{"id", id},          {"type", "con"},    {"name", title},
          {"pid", pid},        {"app_id", "app"},  {"shell", "xdg_shell"},
          {"focused", false},  {"visible", true},  {"fullscreen_mode", 0},
          {"rect", rectJson(x, y + 25, w + 4, h + 2)}, {"window_rect", rectJson(2, 0, w, h)},
          {"deco_rect", rectJson(0, 0, w + 4, 25)},
          {"geometry", rectJson(0, 0, w, h)},      {"nodes", json::array()},
          {"floating_nodes", json::array()},       {"focus", json::array()}};
}

// Tiled and floating children are kept in separate lists, but one focus list ranks both.
json workspace(int id, const char* name, json tiled, json floating, json focus) {
  return {{"id", id},       {"type", "workspace"}, {"name", name}, {"nodes", std::move(tiled)},
          {"floating_nodes", std::move(floating)}, {"focus", std::move(focus)}};
}

// `current` is matched against the names of the workspaces, not their ids; views on the others are
// read as hidden.
json output(int id, const char* name, const char* current, json workspaces, json focus) {
  return {{"id", id},
          {"type", "output"},
          {"name", name},
          {"current_workspace", current},
          {"nodes", std::move(workspaces)},
          {"focus", std::move(focus)}};
}

json root(json outputs, json focus) {
  return {{"id", 1}, {"type", "root"}, {"name", "root"}, {"nodes", std::move(outputs)}, {"focus", std::move(focus)}};
}

// Keeps the order of the views, so that one comparison checks the whole stacking.
std::vector<std::int64_t> idsOf(const std::vector<View>& views) {
  std::vector<std::int64_t> ids;
  for (const View& v : views) ids.push_back(v.id);
  return ids;
}

TEST(SwayTree, FrontToBackFollowsFocusFloatingAboveTiledAndShownWorkspacesFirst) {
  // Workspace 1 (shown): tiled 10 and 11 (11 focused last), floating 12
  // focused before 11. Workspace 2 (hidden): 20. The scratchpad: 30.
  json ws1 = workspace(4, "1", json::array({nativeView(10, 100, "a", 0, 0, 400, 300), nativeView(11, 100, "b", 400, 0, 400, 300)}),
                       json::array({nativeView(12, 200, "c", 100, 100, 200, 100)}), json::array({11, 12, 10}));
  json ws2 = workspace(5, "2", json::array({nativeView(20, 300, "d", 0, 0, 800, 600)}), json::array(), json::array({20}));
  json scratch = workspace(6, "__i3_scratch", json::array(), json::array({nativeView(30, 400, "e", 0, 0, 100, 100)}),
                           json::array({30}));
  // The scratchpad's output is listed first, but the root's focus list puts output 3 ahead of it.
  json tree = root(json::array({output(2, "__i3", "", json::array({scratch}), json::array({6})),
                                output(3, "HEADLESS-1", "1", json::array({ws2, ws1}), json::array({4, 5}))}),
                   json::array({3, 2}));
  auto views = viewsOf(tree.dump());
  ASSERT_TRUE(views);
  // 12 comes first because it floats, although the focus list starts with 11. Of the tiled ones,
  // 11 has rank 0 and 10 rank 2. 20 and 30 are hidden and follow in the order of their outputs and
  // workspaces.
  EXPECT_EQ(idsOf(*views), (std::vector<std::int64_t>{12, 11, 10, 20, 30}));
  EXPECT_TRUE((*views)[0].floating);
  EXPECT_FALSE((*views)[1].floating);
  EXPECT_TRUE((*views)[2].visible);
  // The node itself says it is visible; its workspace, not being the current one, makes it hidden.
  EXPECT_FALSE((*views)[3].visible) << "a hidden workspace's window is not on screen";
  EXPECT_FALSE((*views)[4].visible) << "the scratchpad is not on screen";
}

TEST(SwayTree, FullscreenWindowCoversItsWorkspace) {
  json a = nativeView(10, 100, "a", 0, 0, 400, 300);
  json b = nativeView(11, 100, "b", 0, 0, 400, 300);
  b["fullscreen_mode"] = 1;
  json tree = root(json::array({output(3, "HEADLESS-1", "1",
                                       json::array({workspace(4, "1", json::array({a, b}), json::array(), json::array({10, 11}))}),
                                       json::array({4}))}),
                   json::array({3}));
  auto views = viewsOf(tree.dump());
  ASSERT_TRUE(views);
  // By focus alone this would be 10, 11; the fullscreen window is moved to the front of its
  // workspace afterwards.
  EXPECT_EQ(idsOf(*views), (std::vector<std::int64_t>{11, 10}));
}

TEST(SwayTree, ReadsContentSurfaceAndOwnerOfNativeAndXWaylandWindows) {
  json native = nativeView(10, 100, "Native", 50, 60, 400, 300);
  native["geometry"] = rectJson(12, 8, 400, 300);  // shadows inside the surface
  native["focused"] = true;
  // The window floats because it is put in `floating_nodes` below; the reader does not take that
  // from the type. Its null `app_id` is no string and so reads as absent.
  json x11 = {{"id", 11},
              {"type", "floating_con"},
              {"name", "X client"},
              {"pid", 101},
              {"app_id", nullptr},
              {"shell", "xwayland"},
              {"window_properties", {{"class", "XClock"}, {"instance", "xclock"}}},
              {"visible", true},
              {"rect", rectJson(500, 425, 204, 202)},
              {"window_rect", rectJson(2, 0, 200, 200)},
              {"deco_rect", rectJson(0, 0, 204, 25)},
              {"geometry", rectJson(0, 0, 200, 200)}};
  json tree = root(json::array({output(3, "HEADLESS-1", "1",
                                       json::array({workspace(4, "1", json::array({native}), json::array({x11}),
                                                              json::array({10, 11}))}),
                                       json::array({4}))}),
                   json::array({3}));
  auto views = viewsOf(tree.dump());
  ASSERT_TRUE(views);
  ASSERT_EQ(views->size(), 2u);
  // The X client floats and so comes first, though the focus list names 10 before it.
  const View& x = (*views)[0];
  const View& n = (*views)[1];
  EXPECT_TRUE(x.xwayland);
  EXPECT_TRUE(x.floating);
  EXPECT_EQ(x.windowClass, "XClock");
  EXPECT_EQ(x.instance, "xclock");
  EXPECT_FALSE(x.appId);
  EXPECT_EQ(x.content.x, 502);
  EXPECT_EQ(x.content.y, 425);
  EXPECT_FALSE(n.xwayland);
  EXPECT_TRUE(n.focused);
  EXPECT_EQ(n.appId, "app");
  EXPECT_EQ(n.pid, 100);
  EXPECT_EQ(n.title, "Native");
  EXPECT_EQ(n.container.x, 50);
  EXPECT_EQ(n.container.y, 60) << "the title bar belongs to the container";
  // 302 of the rect and 25 of the title bar.
  EXPECT_EQ(n.container.height, 327);
  EXPECT_EQ(n.content.x, 52);
  EXPECT_EQ(n.content.y, 85);
  EXPECT_EQ(n.content.width, 400);
  // The content starts at (52, 85); less the geometry's offset of (12, 8), the surface starts at
  // (40, 77).
  EXPECT_EQ(n.surfaceOrigin.x, 40);
  EXPECT_EQ(n.surfaceOrigin.y, 77);
}

TEST(SwayTree, RefusesWhatIsNoLayoutTree) {
  // These fail at different checks: text that does not parse, arrays where an object is needed,
  // and an object without `type`. The last has the shape of a command's reply.
  for (const char* text : {"", "[]", "not json", "{\"nodes\":[]}", "[{\"success\":true}]"}) {
    EXPECT_FALSE(viewsOf(text)) << text;
  }
  // A tree nested beyond any real layout is cut off, not followed.
  json deep = nativeView(99, 1, "deep", 0, 0, 10, 10);
  // The root is at depth 0 and the wrappers at 1 to 200, which puts the view at 201, well past the
  // reader's limit of 64. The wrappers have no shell, so none of them counts as a view.
  for (int i = 0; i < 200; ++i) deep = {{"id", 1000 + i}, {"type", "con"}, {"nodes", json::array({deep})}};
  auto views = viewsOf(root(json::array({deep}), json::array()).dump());
  ASSERT_TRUE(views);
  // The cut leaves a valid tree with no views, which differs from the empty optional of a refused
  // one.
  EXPECT_TRUE(views->empty());
}

}  // namespace
}  // namespace vesk::platform::sway
