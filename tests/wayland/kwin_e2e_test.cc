// The window half of every tool on KWin: a headless KWin inside the
// private desktop, native Wayland applications (Qt 6, GTK 3, GTK 4). What
// the tools say is checked against KWin's own view of its windows, read
// with a script of the test harness's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/desktop/desktop_apps.h"
#include "tests/desktop/headless_kwin.h"
#include "tests/support/tool_runner.h"
#include "tests/wayland/desktop_tools.h"

namespace vesk {
namespace {

using nlohmann::json;
using testing::HeadlessKWin;
using testing::LaunchedApp;
using testing::ToolRun;

constexpr const char* kFixtureTitle = "VESK Fixture";

// The client's own area: KWin's frame holds the decoration it draws, the
// client's buffer the shadows the client draws; the content is in both.
json contentOf(const json& window) {
  const json& f = window["frame"];
  const json& b = window["buffer"];
  const double left = std::max(f["x"].get<double>(), b["x"].get<double>());
  const double top = std::max(f["y"].get<double>(), b["y"].get<double>());
  const double right = std::min(f["x"].get<double>() + f["width"].get<double>(),
                                b["x"].get<double>() + b["width"].get<double>());
  const double bottom = std::min(f["y"].get<double>() + f["height"].get<double>(),
                                 b["y"].get<double>() + b["height"].get<double>());
  return {{"x", left}, {"y", top}, {"width", right - left}, {"height", bottom - top}};
}

class KWinE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (HeadlessKWin::installed()) kwin_ = HeadlessKWin::start().release();
  }
  static void TearDownTestSuite() {
    delete kwin_;
    kwin_ = nullptr;
  }

  void SetUp() override {
    if (!HeadlessKWin::installed()) GTEST_SKIP() << "kwin_wayland is not installed";
    ASSERT_NE(kwin_, nullptr) << "headless KWin did not start";
  }

  // Starts an application and waits until KWin shows its window and it
  // answers on the accessibility bus.
  std::unique_ptr<LaunchedApp> launch(const std::vector<std::string>& argv) {
    std::unique_ptr<LaunchedApp> app = LaunchedApp::start(argv, kwin_->waylandClientEnv());
    EXPECT_NE(app, nullptr);
    if (!app) return nullptr;
    EXPECT_TRUE(testing::pollUntil([&] { return !kwin_->windowOf(app->pid()).is_null(); }))
        << argv[0] << " shows no window";
    EXPECT_TRUE(testing::waitForAccessible(app->pid()));
    return app;
  }

  std::unique_ptr<LaunchedApp> launchFixture() {
    auto app = launch({VESK_FIXTURE_PATH});
    if (app) {
      EXPECT_TRUE(app->waitForLine("ready " + std::to_string(app->pid())));
    }
    return app;
  }

  // Places the window of `pid` with KWin itself (not with the tools).
  static bool place(pid_t pid, int x, int y) {
    const json moved = kwin_->run("var w = workspace.clientList().filter(function (c) { return c.pid === " +
                                  std::to_string(pid) +
                                  "; })[0];\n"
                                  "var g = w.frameGeometry;\n"
                                  "w.frameGeometry = {x: " +
                                  std::to_string(x) + ", y: " + std::to_string(y) +
                                  ", width: g.width, height: g.height};\n"
                                  "report(true);");
    return moved == true;
  }

  static testing::DesktopTools tools() { return testing::DesktopTools(kwin_->toolEnv()); }

  // Only one fixture runs when the tools are asked for it by name.
  static json fixtureRequest(const char* operation) { return json{{"operation", operation}, {"app", "vesk-fixture"}}; }

  static HeadlessKWin* kwin_;
};

HeadlessKWin* KWinE2e::kwin_ = nullptr;

TEST_F(KWinE2e, ListsEveryWindowWhereTheCompositorHasItFrontToBack) {
  auto qt = launchFixture();
  auto gtk3 = launch({"gtk3-widget-factory"});
  auto gtk4 = launch({"gtk4-widget-factory"});
  ASSERT_TRUE(qt && gtk3 && gtk4);

  std::vector<json> windows;
  // Each listed where KWin has it, under the number of its UUID.
  ASSERT_TRUE(testing::pollUntil([&] {
    windows = tools().listed();
    for (LaunchedApp* app : {qt.get(), gtk3.get(), gtk4.get()}) {
      const json mine = tools().listedFor(app->pid());
      const json theirs = kwin_->windowOf(app->pid());
      if (mine.is_null() || theirs.is_null() ||
          mine["windowId"] != testing::kwinWindowNumber(theirs["uuid"].get<std::string>()) ||
          mine["bounds"] != contentOf(theirs)) {
        return false;
      }
    }
    return true;
  })) << json(windows).dump() << kwin_->windows();
  // The active window (the last started) first.
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows.front()["pid"], gtk4->pid());
  EXPECT_EQ(tools().listedFor(qt->pid())["title"], kFixtureTitle);
}

TEST_F(KWinE2e, FrontmostAndActivateFollowTheCompositorsFocus) {
  auto qt = launchFixture();
  auto gtk3 = launch({"gtk3-widget-factory"});
  ASSERT_TRUE(qt && gtk3);
  ASSERT_TRUE(testing::pollUntil([&] { return kwin_->windowOf(gtk3->pid()).value("active", false); }));

  ToolRun front = tools().uiscout({{"operation", "frontmost"}});
  EXPECT_EQ(front.status, 0) << front;
  EXPECT_EQ(front.reply["pid"], gtk3->pid());

  ToolRun run = tools().uiscout(fixtureRequest("activate"));
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.reply["windowCount"], 1);
  EXPECT_TRUE(testing::pollUntil([&] { return kwin_->windowOf(qt->pid()).value("active", false); }));

  front = tools().uiscout({{"operation", "frontmost"}});
  EXPECT_EQ(front.status, 0) << front;
  EXPECT_EQ(front.reply["pid"], qt->pid());
  ASSERT_EQ(front.reply["windows"].size(), 1u) << front;
  EXPECT_EQ(front.reply["windows"][0]["title"], kFixtureTitle);
  const json content = contentOf(kwin_->windowOf(qt->pid()));
  EXPECT_EQ(front.reply["windows"][0]["position"], json({content["x"], content["y"]})) << front.reply;
  EXPECT_EQ(front.reply["windows"][0]["size"], json({content["width"], content["height"]})) << front.reply;

  // Raising the other application's window activates it; terminating it
  // closes it through the compositor.
  run = tools().uiscout({{"operation", "window_set"}, {"app", "gtk3-widget-factory"}, {"raise", true}});
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.reply["results"], (json{{"raise", 0}}));
  EXPECT_TRUE(kwin_->windowOf(gtk3->pid()).value("active", false));
  run = tools().uiscout({{"operation", "terminate"}, {"app", "gtk3-widget-factory"}});
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.reply["pid"], gtk3->pid());
  EXPECT_TRUE(gtk3->waitForExit());
}

TEST_F(KWinE2e, WindowSetMovesResizesMinimisesAndRestores) {
  auto qt = launchFixture();
  ASSERT_TRUE(qt);

  json request = fixtureRequest("window_set");
  request["position"] = {300, 200};
  request["size"] = {520, 410};
  ToolRun run = tools().uiscout(request);
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.reply["results"], (json{{"position", 0}, {"size", 0}}));
  EXPECT_EQ(contentOf(kwin_->windowOf(qt->pid())), (json{{"x", 300}, {"y", 200}, {"width", 520}, {"height", 410}}))
      << kwin_->windowOf(qt->pid());

  for (bool minimized : {true, false}) {
    SCOPED_TRACE(minimized ? "minimise" : "restore");
    json minimize = fixtureRequest("window_set");
    minimize["minimized"] = minimized;
    run = tools().uiscout(minimize);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.reply["results"], (json{{"minimized", 0}}));
    EXPECT_EQ(kwin_->windowOf(qt->pid())["minimized"], minimized);
    const json mine = tools().listedFor(qt->pid());
    // paneroll lists windows on screen: a minimised one is not.
    EXPECT_EQ(mine.is_null(), minimized) << mine;
  }
  // Restored where it was.
  EXPECT_EQ(contentOf(kwin_->windowOf(qt->pid())), (json{{"x", 300}, {"y", 200}, {"width", 520}, {"height", 410}}));
}

TEST_F(KWinE2e, ElementPositionsAreScreenPositionsThatLandOnTheElement) {
  auto qt = launchFixture();
  auto gtk3 = launch({"gtk3-widget-factory"});
  auto gtk4 = launch({"gtk4-widget-factory"});
  ASSERT_TRUE(qt && gtk3 && gtk4);
  // Where each toolkit measures its positions from, as KWin has it
  // (measured): Qt 6 and GTK 4 from the frame's corner, GTK 3 from its
  // buffer's, the shadow it draws included.
  struct Case {
    LaunchedApp* app;
    json find;
    const char* measuredFrom;
  };
  const Case cases[] = {
      {qt.get(),
       {{"operation", "find"}, {"app", "vesk-fixture"}, {"query", "Press me"}, {"role", "AXButton"}},
       "frame"},
      {gtk3.get(),
       {{"operation", "find"}, {"app", "gtk3-widget-factory"}, {"role", "AXButton"}, {"maxResults", 6}},
       "buffer"},
      {gtk4.get(),
       {{"operation", "find"}, {"app", "gtk4-widget-factory"}, {"role", "AXButton"}, {"maxResults", 40}},
       "frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.find.dump());
    // Far from the screen's corner, so that a window-relative position
    // cannot pass for a screen position.
    ASSERT_TRUE(place(c.app->pid(), 240, 130));
    json content;
    ASSERT_TRUE(testing::pollUntil([&] {
      content = contentOf(kwin_->windowOf(c.app->pid()));
      return content["x"] >= 240 && content["y"] >= 130;
    })) << kwin_->windowOf(c.app->pid());
    ToolRun run = tools().uiscout(c.find);
    EXPECT_EQ(run.status, 0) << run;
    const json matches = run.reply.value("matches", json::array());
    ASSERT_FALSE(matches.empty()) << run.out;
    const json window = kwin_->windowOf(c.app->pid());
    SCOPED_TRACE(window.dump());
    const double originX = window[c.measuredFrom]["x"], originY = window[c.measuredFrom]["y"];
    int placed = 0;
    int named = 0;
    for (const json& m : matches) {
      // Elements of the application's other top levels (popovers it keeps
      // unmapped) are nowhere the compositor knows: they have no position.
      if (m["path"][0] != 0) continue;
      ASSERT_TRUE(m.contains("position") && m.contains("size")) << m;
      // Nor are those of a hidden page, which GTK 4 gives no size.
      if (m["size"] == json({0.0, 0.0})) continue;
      ++placed;
      const double x = m["position"][0], y = m["position"][1], w = m["size"][0], h = m["size"][1];
      EXPECT_GE(x, content["x"].get<double>()) << m;
      EXPECT_GE(y, content["y"].get<double>()) << m;
      EXPECT_LE(x + w, content["x"].get<double>() + content["width"].get<double>()) << m;
      EXPECT_LE(y + h, content["y"].get<double>() + content["height"].get<double>()) << m;
      // Exactly where the toolkit says, from where it measures: one of
      // its buttons of that name (the first named match: reading a whole
      // widget factory's tree takes seconds).
      if (named > 0 || m.value("title", "").empty()) continue;
      ++named;
      std::vector<json> toolkit;
      for (const testing::AccessibleWindow& e : testing::accessiblesNamed(c.app->pid(), "push button", m["title"])) {
        toolkit.push_back(json({originX + e.x, originY + e.y, double(e.width), double(e.height)}));
      }
      EXPECT_NE(std::find(toolkit.begin(), toolkit.end(), json({x, y, w, h})), toolkit.end())
          << m << " " << json(toolkit);
    }
    EXPECT_GT(placed, 0) << run.out;
    EXPECT_GT(named, 0) << run.out;
  }
}

TEST_F(KWinE2e, GuardedPressVerifiesAgainstTheCompositor) {
  auto qt = launchFixture();
  ASSERT_TRUE(qt);
  testing::checkGuardedPressRefusedOnceMoved(tools(), *qt, [&](const json& window) {
    ASSERT_TRUE(place(qt->pid(), window["bounds"]["x"].get<int>() + 37, window["bounds"]["y"].get<int>() + 23));
  });
}

TEST_F(KWinE2e, WithoutKWinOnTheSessionBusNothingIsInvented) {
  auto qt = launchFixture();
  ASSERT_TRUE(qt);
  ASSERT_FALSE(tools().listedFor(qt->pid()).is_null());
  // The same desktop, the tools on a bus where no KWin answers.
  auto env = kwin_->toolEnv();
  env["DBUS_SESSION_BUS_ADDRESS"] = kwin_->busWithoutKWin();
  ToolRun list = testing::runTool({VESK_PANEROLL_PATH}, {.env = env});
  EXPECT_EQ(list.status, 0) << list;
  EXPECT_EQ(list.reply["windows"], json::array()) << list.out;
  ToolRun front = testing::runTool({VESK_UISCOUT_PATH, json({{"operation", "frontmost"}}).dump()}, {.env = env});
  EXPECT_NE(front.status, 0) << front;
  EXPECT_FALSE(front.reply.contains("pid")) << front.out;
}

}  // namespace
}  // namespace vesk
