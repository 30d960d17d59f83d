// The window half of every tool on a Wayland desktop: a headless sway
// inside the private desktop, native Wayland applications (Qt 6, GTK 3,
// GTK 4) and one X11 application under XWayland. What the tools say is
// checked against the compositor's own layout tree, read with swaymsg.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/desktop/desktop_apps.h"
#include "tests/desktop/headless_sway.h"
#include "tests/support/tool_runner.h"
#include "tests/wayland/desktop_tools.h"

namespace vesk {
namespace {

using nlohmann::json;
using testing::HeadlessSway;
using testing::LaunchedApp;
using testing::ToolRun;

constexpr const char* kFixtureTitle = "VESK Fixture";

class SwayE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sway_ = HeadlessSway::start().release(); }
  static void TearDownTestSuite() {
    delete sway_;
    sway_ = nullptr;
  }

  void SetUp() override { ASSERT_NE(sway_, nullptr) << "headless sway did not start"; }

  // Starts an application and waits until the compositor shows its window
  // and it answers on the accessibility bus.
  std::unique_ptr<LaunchedApp> launch(const std::vector<std::string>& argv, bool xwayland = false) {
    auto env = xwayland ? sway_->xwaylandClientEnv() : sway_->waylandClientEnv();
    std::unique_ptr<LaunchedApp> app = LaunchedApp::start(argv, env);
    EXPECT_NE(app, nullptr);
    if (!app) return nullptr;
    EXPECT_TRUE(testing::pollUntil([&] { return !sway_->windowOf(app->pid()).is_null(); }))
        << argv[0] << " shows no window";
    EXPECT_TRUE(testing::waitForAccessible(app->pid()));
    return app;
  }

  std::unique_ptr<LaunchedApp> launchFixture(bool xwayland = false) {
    auto app = launch({VESK_FIXTURE_PATH}, xwayland);
    if (app) {
      EXPECT_TRUE(app->waitForLine("ready " + std::to_string(app->pid())));
    }
    return app;
  }

  static testing::DesktopTools tools() { return testing::DesktopTools(sway_->toolEnv()); }


  // Only one fixture runs when the tools are asked for it by name.
  static json fixtureRequest(const char* operation) { return json{{"operation", operation}, {"app", "vesk-fixture"}}; }

  static HeadlessSway* sway_;
};

HeadlessSway* SwayE2e::sway_ = nullptr;

TEST_F(SwayE2e, ListsEveryWindowWhereTheCompositorHasItFrontToBack) {
  auto qt = launchFixture();
  auto gtk3 = launch({"gtk3-widget-factory"});
  auto x11 = launchFixture(true);
  auto gtk4 = launch({"gtk4-widget-factory"});
  ASSERT_TRUE(qt && gtk3 && x11 && gtk4);

  std::vector<json> windows;
  // Each listed where the compositor has it, under the compositor's id.
  ASSERT_TRUE(testing::pollUntil([&] {
    windows = tools().listed();
    for (LaunchedApp* app : {qt.get(), gtk3.get(), x11.get(), gtk4.get()}) {
      const json mine = tools().listedFor(app->pid());
      const json theirs = sway_->windowOf(app->pid());
      if (mine.is_null() || theirs.is_null() || mine["windowId"] != theirs["id"] ||
          !testing::sameRect(mine["bounds"], testing::contentOf(theirs))) {
        return false;
      }
    }
    return true;
  })) << json(windows).dump();
  // The focused window (the last started) first.
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows.front()["pid"], gtk4->pid());
  EXPECT_EQ(tools().listedFor(qt->pid())["title"], kFixtureTitle);
  EXPECT_EQ(tools().listedFor(x11->pid())["title"], kFixtureTitle);
}

TEST_F(SwayE2e, FrontmostAndActivateFollowTheCompositorsFocus) {
  auto qt = launchFixture();
  auto gtk3 = launch({"gtk3-widget-factory"});
  ASSERT_TRUE(qt && gtk3);
  const json qtWindow = sway_->windowOf(qt->pid());

  ToolRun front = tools().uiscout({{"operation", "frontmost"}});
  EXPECT_EQ(front.status, 0) << front;
  EXPECT_EQ(front.reply["pid"], gtk3->pid());

  ToolRun run = tools().uiscout(fixtureRequest("activate"));
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.reply["windowCount"], 1);
  EXPECT_TRUE(testing::pollUntil([&] { return sway_->windowOf(qt->pid()).value("focused", false); }));

  front = tools().uiscout({{"operation", "frontmost"}});
  EXPECT_EQ(front.status, 0) << front;
  EXPECT_EQ(front.reply["pid"], qt->pid());
  ASSERT_EQ(front.reply["windows"].size(), 1u) << front;
  EXPECT_EQ(front.reply["windows"][0]["title"], kFixtureTitle);
  const testing::ContentRect r = testing::contentOf(sway_->windowOf(qt->pid()));
  EXPECT_EQ(front.reply["windows"][0]["position"], json({r.x, r.y})) << front.reply << qtWindow;
  EXPECT_EQ(front.reply["windows"][0]["size"], json({r.width, r.height})) << front.reply;

  // Raising the other application's window focuses it; terminating it
  // closes it through the compositor.
  json raise = {{"operation", "window_set"}, {"app", "gtk3-widget-factory"}, {"raise", true}};
  run = tools().uiscout(raise);
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.reply["results"], (json{{"raise", 0}}));
  EXPECT_TRUE(sway_->windowOf(gtk3->pid()).value("focused", false));
  run = tools().uiscout({{"operation", "terminate"}, {"app", "gtk3-widget-factory"}});
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.reply["pid"], gtk3->pid());
  EXPECT_TRUE(gtk3->waitForExit());
}

TEST_F(SwayE2e, WindowSetMovesAndResizesFloatingWindowsAndRefusesTheRest) {
  auto qt = launchFixture();
  ASSERT_TRUE(qt);
  const std::string self = "[pid=" + std::to_string(qt->pid()) + "] ";

  // A tiled window stays where the layout puts it: refused, not floated.
  const testing::ContentRect tiled = testing::contentOf(sway_->windowOf(qt->pid()));
  json request = fixtureRequest("window_set");
  request["position"] = {300, 200};
  ToolRun run = tools().uiscout(request);
  EXPECT_EQ(run.status, 9) << run;
  EXPECT_EQ(run.reply["results"], (json{{"position", -25204}}));
  EXPECT_EQ(sway_->windowOf(qt->pid())["type"], "con");
  EXPECT_EQ(testing::contentOf(sway_->windowOf(qt->pid())).x, tiled.x);

  ASSERT_TRUE(sway_->command(self + "floating enable"));
  request["size"] = {520, 410};
  run = tools().uiscout(request);
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.reply["results"], (json{{"position", 0}, {"size", 0}}));
  const testing::ContentRect moved = testing::contentOf(sway_->windowOf(qt->pid()));
  EXPECT_EQ(std::vector<double>({moved.x, moved.y, moved.width, moved.height}),
            std::vector<double>({300, 200, 520, 410}));

  // sway has no minimised state: said so, and nothing changed.
  for (bool minimized : {true, false}) {
    json minimize = fixtureRequest("window_set");
    minimize["minimized"] = minimized;
    run = tools().uiscout(minimize);
    EXPECT_EQ(run.status, 9) << run;
    EXPECT_EQ(run.reply["results"], (json{{"minimized", -25204}}));
  }
  EXPECT_TRUE(sway_->windowOf(qt->pid()).value("visible", false));
}

TEST_F(SwayE2e, ElementPositionsAreScreenPositionsThatLandOnTheElement) {
  auto qt = launchFixture();
  auto gtk3 = launch({"gtk3-widget-factory"});
  auto gtk4 = launch({"gtk4-widget-factory"});
  ASSERT_TRUE(qt && gtk3 && gtk4);
  struct Case {
    LaunchedApp* app;
    json find;
  };
  const Case cases[] = {
      {qt.get(), {{"operation", "find"}, {"app", "vesk-fixture"}, {"query", "Press me"}, {"role", "AXButton"}}},
      {gtk3.get(), {{"operation", "find"}, {"app", "gtk3-widget-factory"}, {"role", "AXButton"}, {"maxResults", 6}}},
      {gtk4.get(), {{"operation", "find"}, {"app", "gtk4-widget-factory"}, {"role", "AXButton"}, {"maxResults", 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.find.dump());
    // Far from the screen's corner, so that a window-relative position
    // cannot pass for a screen position.
    const std::string self = "[pid=" + std::to_string(c.app->pid()) + "] ";
    ASSERT_TRUE(sway_->command(self + "floating enable"));
    ASSERT_TRUE(sway_->command(self + "move absolute position 640 px 380 px"));
    // Floating, the client picks a new size: wait until it has settled.
    testing::ContentRect window;
    auto toolkitSizes = [&] {
      std::vector<int> sizes;
      for (const testing::AccessibleWindow& a : testing::accessibleWindowsOf(c.app->pid())) {
        sizes.insert(sizes.end(), {a.width, a.height});
      }
      return sizes;
    };
    ASSERT_TRUE(testing::pollUntil([&] {
      const testing::ContentRect before = testing::contentOf(sway_->windowOf(c.app->pid()));
      const std::vector<int> toolkitBefore = toolkitSizes();
      ::usleep(300 * 1000);
      window = testing::contentOf(sway_->windowOf(c.app->pid()));
      return window.x >= 640 && window.y >= 380 && before.x == window.x && before.y == window.y &&
             before.width == window.width && before.height == window.height && toolkitSizes() == toolkitBefore;
    }));
    ToolRun run = tools().uiscout(c.find);
    EXPECT_EQ(run.status, 0) << run;
    const json matches = run.reply.value("matches", json::array());
    ASSERT_FALSE(matches.empty()) << run.out;
    std::string toolkitWindows;  // for failure messages
    for (const testing::AccessibleWindow& a : testing::accessibleWindowsOf(c.app->pid())) {
      toolkitWindows += a.role + " " + std::to_string(a.x) + "," + std::to_string(a.y) + " " +
                        std::to_string(a.width) + "x" + std::to_string(a.height) + "; ";
    }
    SCOPED_TRACE(toolkitWindows + sway_->windowOf(c.app->pid()).dump());
    int placed = 0;
    for (const json& m : matches) {
      // Elements of the application's other top levels (popovers it keeps
      // unmapped) are nowhere the compositor knows: they have no position.
      if (m["path"][0] != 0) continue;
      ASSERT_TRUE(m.contains("position") && m.contains("size")) << m;
      // Nor are those of a hidden page, which GTK 4 gives no size.
      if (m["size"] == json({0.0, 0.0})) continue;
      ++placed;
      const double x = m["position"][0], y = m["position"][1], w = m["size"][0], h = m["size"][1];
      EXPECT_GE(x, window.x) << m;
      EXPECT_GE(y, window.y) << m << sway_->windowOf(c.app->pid());
      EXPECT_LE(x + w, window.x + window.width) << m;
      EXPECT_LE(y + h, window.y + window.height) << m;
    }
    EXPECT_GT(placed, 0) << run.out;
  }
}

TEST_F(SwayE2e, GuardedPressVerifiesAgainstTheCompositor) {
  auto qt = launchFixture();
  ASSERT_TRUE(qt);
  testing::checkGuardedPressRefusedOnceMoved(tools(), *qt, [&](const json&) {
    ASSERT_TRUE(sway_->command("[pid=" + std::to_string(qt->pid()) + "] floating enable"));
  });
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// An output scaled by 2: the compositor's layout space stays in logical
// pixels, and so do the replies of every tool.
TEST(ScaledSwayE2e, RepliesStayInTheCompositorsLayoutSpace) {
  std::unique_ptr<HeadlessSway> sway = HeadlessSway::start({.width = 2400, .height = 1600, .scale = 2});
  ASSERT_NE(sway, nullptr) << "headless sway did not start";
  std::unique_ptr<LaunchedApp> qt = LaunchedApp::start({VESK_FIXTURE_PATH}, sway->waylandClientEnv());
  ASSERT_NE(qt, nullptr);
  ASSERT_TRUE(qt->waitForLine("ready " + std::to_string(qt->pid())));
  ASSERT_TRUE(testing::waitForAccessible(qt->pid()));
  const std::string self = "[pid=" + std::to_string(qt->pid()) + "] ";
  ASSERT_TRUE(sway->command(self + "floating enable"));
  ASSERT_TRUE(sway->command(self + "move absolute position 400 px 300 px"));
  testing::ContentRect window;
  ASSERT_TRUE(testing::pollUntil([&] {
    window = testing::contentOf(sway->windowOf(qt->pid()));
    return window.x == 402 && window.y == 325;
  })) << sway->windowOf(qt->pid());
  // The output of 2400 by 1600 device pixels is 1200 by 800 in the layout.
  const json outputs = sway->tree()["nodes"];
  ASSERT_TRUE(std::any_of(outputs.begin(), outputs.end(), [](const json& o) {
    return o["name"] == "HEADLESS-1" && o["rect"]["width"] == 1200 && o["rect"]["height"] == 800;
  })) << outputs;

  ToolRun list = testing::runTool({VESK_PANEROLL_PATH}, {.env = sway->toolEnv()});
  ASSERT_EQ(list.status, 0) << list;
  ASSERT_EQ(list.reply["windows"].size(), 1u) << list.out;
  EXPECT_EQ(list.reply["windows"][0]["bounds"],
            json({{"x", window.x}, {"y", window.y}, {"width", window.width}, {"height", window.height}}));

  ToolRun found = testing::runTool({VESK_UISCOUT_PATH, json({{"operation", "find"}, {"app", "vesk-fixture"},
                                                             {"query", "Press me"}, {"exact", true}})
                                                           .dump()},
                                   {.env = sway->toolEnv()});
  ASSERT_EQ(found.reply.value("matches", json::array()).size(), 1u) << found;
  const json& button = found.reply["matches"][0];
  const double x = button["position"][0], y = button["position"][1];
  EXPECT_GT(x, window.x);
  EXPECT_GT(y, window.y);
  EXPECT_LT(x + double(button["size"][0]), window.x + window.width);
  EXPECT_LT(y + double(button["size"][1]), window.y + window.height);
}

}  // namespace
}  // namespace vesk
