// The three tools on a desktop of two screens side by side, each 1280x1024:
// an X server of its own, 2560 wide, with openbox and two RandR monitors,
// "L" at +0 and "R" at +1280 (xrandr --setmonitor). Qt 6 scales each screen
// apart and keeps each screen's corner where the X server has it, so what
// it reports for a window on the right screen is scaled about (1280, 0),
// not about the root's corner. Runs on the private desktop of
// tests/desktop/run-in-desktop.sh, whose session and accessibility buses
// the second server's applications share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/desktop/desktop_apps.h"
#include "tests/safepress/window_reads.h"
#include "tests/support/tool_runner.h"

namespace vesk {
namespace {

using nlohmann::json;
using testing::LaunchedApp;
using testing::ToolRun;

using testing::listedWindow;
using testing::rootBounds;
using testing::tool;

// The second server, its window manager and its screens; DISPLAY points
// there while the suite runs.
struct TwoScreenDesktop {
  std::unique_ptr<LaunchedApp> server;
  std::unique_ptr<LaunchedApp> windowManager;
  std::string display;
  std::string ownDisplay;
};

std::unique_ptr<TwoScreenDesktop> startTwoScreenDesktop() {
  auto desktop = std::make_unique<TwoScreenDesktop>();
  const char* own = std::getenv("DISPLAY");
  desktop->ownDisplay = own ? own : "";
  const int first = own && own[0] == ':' ? std::atoi(own + 1) + 1 : 121;
  // The first free display after the test desktop's own; the X server's
  // lock file decides which is free.
  for (int n = first; n <= first + 9 && !desktop->server; ++n) {
    auto x = LaunchedApp::start({"Xvfb", ":" + std::to_string(n), "-displayfd", "1", "-screen", "0", "2560x1024x24",
                                 "-nolisten", "tcp", "-noreset"});
    if (x && x->waitForLine(std::to_string(n))) desktop->server = std::move(x), desktop->display = ":" + std::to_string(n);
  }
  if (!desktop->server) return nullptr;
  setenv("DISPLAY", desktop->display.c_str(), 1);
  desktop->windowManager = LaunchedApp::start({"openbox", "--sm-disable"});
  const bool managed = desktop->windowManager && testing::pollUntil([] {
    return testing::runCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos;
  });
  int left = -1, right = -1;
  testing::runCommand({"xrandr", "--setmonitor", "L", "1280/339x1024/271+0+0", "screen"}, &left);
  testing::runCommand({"xrandr", "--setmonitor", "R", "1280/339x1024/271+1280+0", "none"}, &right);
  const bool screens = testing::runCommand({"xrandr", "--listmonitors"}).find("Monitors: 2") != std::string::npos;
  if (!managed || left != 0 || right != 0 || !screens) {
    setenv("DISPLAY", desktop->ownDisplay.c_str(), 1);
    return nullptr;
  }
  return desktop;
}

struct MonitorCase {
  const char* label;
  std::map<std::string, std::string> env;
};

void PrintTo(const MonitorCase& c, std::ostream* os) { *os << c.label; }

class TwoScreens : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { desktop_ = startTwoScreenDesktop().release(); }
  static void TearDownTestSuite() {
    if (desktop_ == nullptr) return;
    setenv("DISPLAY", desktop_->ownDisplay.c_str(), 1);
    delete desktop_;
    desktop_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(desktop_, nullptr) << "no X server of two screens"; }

  static TwoScreenDesktop* desktop_;
};

TwoScreenDesktop* TwoScreens::desktop_ = nullptr;

class RightScreenE2e : public TwoScreens, public ::testing::WithParamInterface<MonitorCase> {};

// A window moved onto the right screen lands where it was asked and reads
// back so through every tool; the X server's own pointer at an element's
// reported place presses it; safepress's bounds check holds there; and the
// window can be moved back.
TEST_P(RightScreenE2e, ReportsWhereTheXServerHasIt) {
  const MonitorCase& c = GetParam();
  auto fixture = LaunchedApp::start({VESK_FIXTURE_PATH, "--position", "100,90"}, c.env);
  ASSERT_TRUE(fixture && fixture->waitForLine("ready " + std::to_string(fixture->pid())));
  ASSERT_TRUE(testing::waitForAccessible(fixture->pid()));

  for (const json& place : {json{1500, 200}, json{100, 300}}) {
    SCOPED_TRACE(place.dump());
    ToolRun moved = tool(VESK_UISCOUT_PATH, {{"operation", "window_set"}, {"app", "vesk-fixture"}, {"position", place}});
    EXPECT_EQ(moved.status, 0) << moved.out;
    EXPECT_EQ(moved.reply["results"], (json{{"position", 0}})) << moved.out;
    json listed, root;
    EXPECT_TRUE(testing::pollUntil([&] {
      listed = listedWindow(fixture->pid());
      root = rootBounds("vesk-fixture");
      return !listed.is_null() && listed["bounds"]["x"] == place[0] && listed["bounds"]["y"] == place[1] &&
             root == listed["bounds"];
    })) << "paneroll " << listed.dump() << " uiscout " << root.dump();
    if (place[0] != 1500) continue;

    // A click at the middle of the button as reported.
    ToolRun found = tool(VESK_UISCOUT_PATH, {{"operation", "find"}, {"app", "vesk-fixture"}, {"query", "Press me"},
                                             {"role", "AXButton"}, {"exact", true}});
    const json matches = found.reply.value("matches", json::array());
    ASSERT_EQ(matches.size(), 1u) << found.out;
    const json& button = matches[0];
    const int x = static_cast<int>(button["position"][0].get<double>() + button["size"][0].get<double>() / 2);
    const int y = static_cast<int>(button["position"][1].get<double>() + button["size"][1].get<double>() / 2);
    EXPECT_GE(x, 1500) << found.out;
    testing::runCommand({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    EXPECT_TRUE(fixture->waitForLine("pressed 1")) << "clicked at " << x << "," << y;

    // safepress with the window list's identity and bounds.
    json element = {{"role", "AXButton"}};
    for (const char* key : {"title", "description", "value"}) {
      if (button.contains(key)) element[key] = button[key];
    }
    ToolRun press = tool(VESK_SAFEPRESS_PATH, {{"operation", "guarded_press"}, {"app", listed["owner"]},
                                               {"expectedPid", listed["pid"]}, {"expectedWindowId", listed["windowId"]},
                                               {"expectedBounds", listed["bounds"]}, {"expectedElement", element},
                                               {"path", button["path"]}});
    EXPECT_EQ(press.status, 0) << press.out;
    EXPECT_TRUE(fixture->waitForLine("pressed 2"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scales, RightScreenE2e,
    ::testing::Values(MonitorCase{"Unscaled", {}}, MonitorCase{"Qt6Scale2", {{"QT_SCALE_FACTOR", "2"}}},
                      MonitorCase{"Qt6Scale1_5", {{"QT_SCALE_FACTOR", "1.5"}}},
                      MonitorCase{"Qt6LeftAt1RightAt2", {{"QT_SCREEN_SCALE_FACTORS", "L=1;R=2"}}}),
    [](const ::testing::TestParamInfo<MonitorCase>& info) { return std::string(info.param.label); });

// Which of the fixture's windows (uiscout's windowIndex) has this title.
std::optional<int> windowIndexOf(const std::string& title) {
  for (int i = 0; i < 2; ++i) {
    ToolRun run = tool(VESK_UISCOUT_PATH,
                       {{"operation", "tree"}, {"app", "vesk-fixture"}, {"windowIndex", i}, {"maxDepth", 0}});
    if (run.reply.value("root", json::object()).value("title", "") == title) return i;
  }
  return std::nullopt;
}

// One application with a window on each screen, each at its screen's
// factor: every element is placed from its own window.
TEST_F(TwoScreens, EachWindowAtItsOwnScreensFactor) {
  auto fixture = LaunchedApp::start({VESK_FIXTURE_PATH, "--position", "100,90", "--open-second"},
                                    {{"QT_SCREEN_SCALE_FACTORS", "L=1;R=2"}});
  ASSERT_TRUE(fixture && fixture->waitForLine("ready " + std::to_string(fixture->pid())));
  ASSERT_TRUE(testing::waitForAccessible(fixture->pid()));
  std::optional<int> main;
  ASSERT_TRUE(testing::pollUntil([&] {
    main = windowIndexOf("VESK Fixture");
    return main && windowIndexOf("VESK Fixture 2");
  }));
  ToolRun moved = tool(VESK_UISCOUT_PATH, {{"operation", "window_set"}, {"app", "vesk-fixture"},
                                           {"windowIndex", *main}, {"position", {1500, 200}}});
  EXPECT_EQ(moved.status, 0) << moved.out;

  struct Target {
    const char* window;
    const char* button;
    const char* pressed;
    bool right;
  } const targets[] = {{"VESK Fixture", "Press me", "pressed 1", true},
                       {"VESK Fixture 2", "Second button", "second pressed", false}};
  for (const Target& t : targets) {
    SCOPED_TRACE(t.button);
    json button;
    ASSERT_TRUE(testing::pollUntil([&] {
      const std::optional<int> index = windowIndexOf(t.window);
      if (!index) return false;
      ToolRun found = tool(VESK_UISCOUT_PATH, {{"operation", "find"}, {"app", "vesk-fixture"}, {"windowIndex", *index},
                                               {"query", t.button}, {"role", "AXButton"}, {"exact", true}});
      const json matches = found.reply.value("matches", json::array());
      if (matches.size() != 1 || !matches[0].contains("position")) return false;
      button = matches[0];
      return (button["position"][0].get<double>() >= 1500) == t.right;
    })) << button.dump();
    const int x = static_cast<int>(button["position"][0].get<double>() + button["size"][0].get<double>() / 2);
    const int y = static_cast<int>(button["position"][1].get<double>() + button["size"][1].get<double>() / 2);
    testing::runCommand({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    EXPECT_TRUE(fixture->waitForLine(t.pressed)) << "clicked at " << x << "," << y;
  }
}

// The first enabled check box of gtk3-widget-factory: its path, its value
// and the point 3 px inside its reported top-left corner, which a place
// scaled about the wrong corner misses.
struct Probe {
  json path;
  std::string value;
  int x = 0, y = 0;
};

std::optional<Probe> checkBox(const json& path) {
  const json reply = tool(VESK_UISCOUT_PATH, {{"operation", "find"}, {"app", "gtk3-widget-factory"},
                                              {"role", "AXCheckBox"}, {"query", "checkbutton"}, {"exact", true},
                                              {"maxDepth", 40}})
                         .reply;
  for (const json& m : reply.value("matches", json::array())) {
    if (!m.value("enabled", false) || !m.contains("position")) continue;
    if (!path.is_null() && m["path"] != path) continue;
    return Probe{m["path"], m.value("value", ""), m["position"][0].get<int>() + 3, m["position"][1].get<int>() + 3};
  }
  return std::nullopt;
}

// GTK 3 scales about the root's corner on every screen: on the right
// screen too its places are where the X server has them.
TEST_F(TwoScreens, Gtk3ScaledOnTheRightScreen) {
  auto app = LaunchedApp::start({"gtk3-widget-factory"}, {{"GDK_SCALE", "2"}, {"GDK_DPI_SCALE", "0.5"}});
  ASSERT_TRUE(app);
  ASSERT_FALSE(testing::waitForClientWindows(app->pid(), 1).empty());
  ASSERT_TRUE(testing::waitForAccessible(app->pid()));
  for (const json& place : {json{1300, 0}, json{30, 20}}) {
    SCOPED_TRACE(place.dump());
    ToolRun moved =
        tool(VESK_UISCOUT_PATH, {{"operation", "window_set"}, {"app", "gtk3-widget-factory"}, {"position", place}});
    EXPECT_EQ(moved.status, 0) << moved.out;
    json listed;
    std::optional<Probe> before;
    EXPECT_TRUE(testing::pollUntil([&] {
      listed = listedWindow(app->pid());
      ToolRun tree = tool(VESK_UISCOUT_PATH, {{"operation", "tree"}, {"app", "gtk3-widget-factory"}, {"maxDepth", 0}});
      const json root = tree.reply.value("root", json::object());
      return !listed.is_null() && listed["bounds"]["x"] == place[0] && listed["bounds"]["y"] == place[1] &&
             root.value("position", json()) == json{place[0], place[1]} &&
             root.value("size", json()) == json{listed["bounds"]["width"], listed["bounds"]["height"]};
    })) << listed.dump();
    if (place[0] != 1300) continue;
    ASSERT_TRUE(testing::pollUntil([&] { return (before = checkBox(json())).has_value(); }));
    EXPECT_GE(before->x, 1300);
    testing::runCommand({"xdotool", "mousemove", std::to_string(before->x), std::to_string(before->y), "click", "1"});
    std::optional<Probe> after;
    EXPECT_TRUE(testing::pollUntil([&] {
      after = checkBox(before->path);
      return after && after->value != before->value;
    })) << "clicked at " << before->x << "," << before->y;
  }
}

}  // namespace
}  // namespace vesk
