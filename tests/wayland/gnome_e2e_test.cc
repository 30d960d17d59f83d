// The window half of every tool on GNOME Shell: a headless Shell with our
// window-list extension inside the private desktop, and native Wayland
// applications (Qt 6, GTK 3, GTK 4). What the tools say is checked against
// what the Shell reports, read with dbus-send; the extension's own answers
// are checked on their own first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/desktop/desktop_apps.h"
#include "tests/desktop/headless_gnome.h"
#include "tests/support/tool_runner.h"
#include "tests/wayland/desktop_tools.h"

namespace vesk {
namespace {

using nlohmann::json;
using testing::HeadlessGnome;
using testing::LaunchedApp;
using testing::ShellRect;
using testing::ToolRun;

constexpr const char* kFixtureTitle = "VESK Fixture";

class GnomeE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::access("/usr/bin/gnome-shell", X_OK) != 0) return;
    shell_ = HeadlessGnome::start({}, &why_).release();
    if (shell_ != nullptr) std::cerr << "the headless Shell answered after " << shell_->startSeconds() << " s\n";
  }
  static void TearDownTestSuite() {
    delete shell_;
    shell_ = nullptr;
  }

  void SetUp() override {
    if (::access("/usr/bin/gnome-shell", X_OK) != 0) GTEST_SKIP() << "gnome-shell is not installed";
    ASSERT_NE(shell_, nullptr) << "the headless Shell did not start: " << why_;
  }

  // Starts an application and waits until the Shell shows its window and
  // it answers on the accessibility bus.
  std::unique_ptr<LaunchedApp> launch(const std::vector<std::string>& argv,
                                      const std::map<std::string, std::string>& extra = {}) {
    auto env = shell_->waylandClientEnv();
    env.insert(extra.begin(), extra.end());
    // GTK 4's GL renderer takes far too long without a GPU.
    env["GSK_RENDERER"] = "cairo";
    std::unique_ptr<LaunchedApp> app = LaunchedApp::start(argv, env);
    EXPECT_NE(app, nullptr);
    if (!app) return nullptr;
    // Mutter lists a window as soon as it is mapped, with an empty frame
    // until its first configure is done.
    EXPECT_TRUE(testing::pollUntil([&] {
      const json w = shell_->windowOf(app->pid());
      return !w.is_null() && testing::shellRect(w["frame"]).width > 0;
    })) << argv[0] << " shows no window";
    EXPECT_TRUE(testing::waitForAccessible(app->pid()));
    return app;
  }

  std::unique_ptr<LaunchedApp> launchFixture() {
    // Mutter 43 offers no server-side decorations, so Qt draws its own
    // title bar inside its surface and measures from below it, where the
    // Shell cannot say; without it Qt's window is its content.
    auto app = launch({VESK_FIXTURE_PATH}, {{"QT_WAYLAND_DISABLE_WINDOWDECORATION", "1"}});
    if (app) {
      EXPECT_TRUE(app->waitForLine("ready " + std::to_string(app->pid())));
    }
    return app;
  }

  static testing::DesktopTools tools() { return testing::DesktopTools(shell_->toolEnv()); }

  // A native Wayland window's content is its frame: Mutter draws no
  // decorations around it, and its shadows lie outside the frame.
  static ShellRect contentOf(pid_t pid) { return testing::shellRect(shell_->windowOf(pid)["frame"]); }


  static std::string idOf(pid_t pid) { return "uint32:" + std::to_string(shell_->windowOf(pid).value("id", 0u)); }

  // Places a window's frame through the extension and waits until the
  // Shell and the toolkit both hold still.
  static ShellRect placeAndSettle(LaunchedApp* app, int x, int y) {
    auto toolkitSizes = [&] {
      std::vector<int> sizes;
      for (const testing::AccessibleWindow& a : testing::accessibleWindowsOf(app->pid())) {
        sizes.insert(sizes.end(), {a.width, a.height});
      }
      return sizes;
    };
    ShellRect window;
    // A maximised window (GTK 4 on a small screen) is restored first, and
    // may be put back where it was restored to: asked again until it
    // stays.
    EXPECT_TRUE(testing::pollUntil([&] {
      const ShellRect before = contentOf(app->pid());
      if (before.x != x || before.y != y) {
        shell_->call("SetFrame", {idOf(app->pid()), "int32:" + std::to_string(x), "int32:" + std::to_string(y),
                                  "int32:" + std::to_string(int(before.width)),
                                  "int32:" + std::to_string(int(before.height))});
        ::usleep(200 * 1000);
        return false;
      }
      const std::vector<int> toolkitBefore = toolkitSizes();
      ::usleep(300 * 1000);
      window = contentOf(app->pid());
      return before.x == window.x && before.y == window.y && before.width == window.width &&
             before.height == window.height && toolkitSizes() == toolkitBefore;
    })) << shell_->windowOf(app->pid());
    return window;
  }

  static json fixtureRequest(const char* operation) { return json{{"operation", operation}, {"app", "vesk-fixture"}}; }

  static HeadlessGnome* shell_;
  static std::string why_;
};

HeadlessGnome* GnomeE2e::shell_ = nullptr;
std::string GnomeE2e::why_;

TEST_F(GnomeE2e, TheExtensionListsWindowsAndRefusesRequestsForMissingOnes) {
  auto qt = launchFixture();
  ASSERT_TRUE(qt);
  EXPECT_EQ(shell_->version(), 1u);
  const json w = shell_->windowOf(qt->pid());
  for (const char* key : {"id", "pid", "title", "wmClass", "clientType", "frame", "client", "buffer", "type", "layer",
                          "minimized", "focused", "onScreen", "skipTaskbar", "overrideRedirect", "transientFor"}) {
    EXPECT_TRUE(w.contains(key)) << key << " " << w;
  }
  EXPECT_EQ(w["title"], kFixtureTitle);
  EXPECT_EQ(w["clientType"], "wayland");
  EXPECT_EQ(w["type"], "normal");
  EXPECT_EQ(w["onScreen"], true);
  EXPECT_LE(w["id"].get<std::uint64_t>(), 0xffffffffu);

  // An id no window has: every request says no, and nothing changes.
  std::uint32_t missing = 1;
  for (const json& other : shell_->windows()) missing = std::max(missing, other["id"].get<std::uint32_t>() + 1);
  const std::string id = "uint32:" + std::to_string(missing);
  struct Case {
    const char* method;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"SetFrame", {id, "int32:10", "int32:10", "int32:300", "int32:200"}},
      {"Activate", {id}}, {"Raise", {id}}, {"Minimize", {id}}, {"Restore", {id}}, {"Close", {id}},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_->call(c.method, c.args), false) << c.method;
  json after;
  for (const json& other : shell_->windows()) {
    if (other["id"] == w["id"]) after = other;
  }
  EXPECT_EQ(after["frame"], w["frame"]) << shell_->windows();
  EXPECT_TRUE(qt->running());
}

TEST_F(GnomeE2e, ListsEveryWindowWhereTheShellHasItFrontToBack) {
  auto qt = launchFixture();
  auto gtk3 = launch({"gtk3-widget-factory"});
  auto gtk4 = launch({"gtk4-widget-factory"});
  ASSERT_TRUE(qt && gtk3 && gtk4);

  std::vector<json> windows;
  json shellWindows;
  ASSERT_TRUE(testing::pollUntil([&] {
    windows = tools().listed();
    shellWindows = shell_->windows();
    for (LaunchedApp* app : {qt.get(), gtk3.get(), gtk4.get()}) {
      const json mine = tools().listedFor(app->pid());
      const json theirs = shell_->windowOf(app->pid());
      if (mine.is_null() || theirs.is_null() || mine["windowId"] != theirs["id"] ||
          !testing::sameRect(mine["bounds"], testing::shellRect(theirs["frame"]))) {
        return false;
      }
    }
    return true;
  })) << json(windows).dump() << "\n" << shellWindows.dump();
  // In the Shell's order: the focused window first.
  std::vector<json> ours;
  for (const json& w : windows) {
    if (w.value("pid", 0) == qt->pid() || w.value("pid", 0) == gtk3->pid() || w.value("pid", 0) == gtk4->pid()) {
      ours.push_back(w["windowId"]);
    }
  }
  std::vector<json> theirs;
  for (const json& w : shell_->windows()) {
    if (w.value("pid", 0) == qt->pid() || w.value("pid", 0) == gtk3->pid() || w.value("pid", 0) == gtk4->pid()) {
      theirs.push_back(w["id"]);
    }
  }
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(tools().listedFor(qt->pid())["title"], kFixtureTitle);
}

TEST_F(GnomeE2e, FrontmostAndActivateFollowTheShellsFocus) {
  auto qt = launchFixture();
  auto gtk3 = launch({"gtk3-widget-factory"});
  ASSERT_TRUE(qt && gtk3);
  // Mutter focuses a new window only when it asks with an activation
  // token, so whichever is in front now is the Shell's to say.
  json focused;
  for (const json& w : shell_->windows()) {
    if (w.value("focused", false)) focused = w;
  }
  ToolRun front = tools().uiscout({{"operation", "frontmost"}});
  if (focused.is_null()) {
    EXPECT_EQ(front.status, 3) << front;
  } else {
    EXPECT_EQ(front.status, 0) << front;
    EXPECT_EQ(front.reply["pid"], focused["pid"]) << front;
  }

  ToolRun run = tools().uiscout({{"operation", "activate"}, {"app", "gtk3-widget-factory"}});
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_TRUE(testing::pollUntil([&] { return shell_->windowOf(gtk3->pid()).value("focused", false); }));
  front = tools().uiscout({{"operation", "frontmost"}});
  EXPECT_EQ(front.status, 0) << front;
  EXPECT_EQ(front.reply["pid"], gtk3->pid());

  run = tools().uiscout(fixtureRequest("activate"));
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.reply["windowCount"], 1);
  EXPECT_TRUE(testing::pollUntil([&] { return shell_->windowOf(qt->pid()).value("focused", false); }));

  front = tools().uiscout({{"operation", "frontmost"}});
  EXPECT_EQ(front.status, 0) << front;
  EXPECT_EQ(front.reply["pid"], qt->pid());
  ASSERT_EQ(front.reply["windows"].size(), 1u) << front;
  EXPECT_EQ(front.reply["windows"][0]["title"], kFixtureTitle);
  const ShellRect r = contentOf(qt->pid());
  EXPECT_EQ(front.reply["windows"][0]["position"], json({r.x, r.y})) << front.reply;
  EXPECT_EQ(front.reply["windows"][0]["size"], json({r.width, r.height})) << front.reply;

  // Raising the other application's window focuses it; terminating it
  // closes it through the Shell.
  run = tools().uiscout({{"operation", "window_set"}, {"app", "gtk3-widget-factory"}, {"raise", true}});
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.reply["results"], (json{{"raise", 0}}));
  EXPECT_TRUE(shell_->windowOf(gtk3->pid()).value("focused", false));
  run = tools().uiscout({{"operation", "terminate"}, {"app", "gtk3-widget-factory"}});
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.reply["pid"], gtk3->pid());
  EXPECT_TRUE(gtk3->waitForExit());
}

TEST_F(GnomeE2e, WindowSetMovesResizesMinimisesAndRestores) {
  auto qt = launchFixture();
  ASSERT_TRUE(qt);
  json request = fixtureRequest("window_set");
  request["position"] = {300, 200};
  request["size"] = {520, 410};
  ToolRun run = tools().uiscout(request);
  EXPECT_EQ(run.status, 0) << run;
  EXPECT_EQ(run.reply["results"], (json{{"position", 0}, {"size", 0}}));
  const ShellRect moved = contentOf(qt->pid());
  EXPECT_EQ(std::vector<double>({moved.x, moved.y, moved.width, moved.height}),
            std::vector<double>({300, 200, 520, 410}));

  for (bool minimized : {true, false}) {
    SCOPED_TRACE(minimized ? "minimise" : "restore");
    json minimize = fixtureRequest("window_set");
    minimize["minimized"] = minimized;
    run = tools().uiscout(minimize);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.reply["results"], (json{{"minimized", 0}}));
    const json w = shell_->windowOf(qt->pid());
    EXPECT_EQ(w["minimized"], minimized) << w;
    EXPECT_EQ(w["onScreen"], !minimized) << w;
  }
  EXPECT_TRUE(testing::sameRect(tools().listedFor(qt->pid())["bounds"], moved)) << "restored where it was";
}

TEST_F(GnomeE2e, ElementPositionsAreScreenPositionsThatLandOnTheElement) {
  auto qt = launchFixture();
  auto gtk3 = launch({"gtk3-widget-factory"});
  auto gtk4 = launch({"gtk4-widget-factory"});
  ASSERT_TRUE(qt && gtk3 && gtk4);
  // Each application also has one button whose place in its window is
  // known: the fixture's first button near the top-left corner, the
  // widget factories' Close button in the title bar's top-right corner. A
  // window origin off by a shadow or a title bar (14 to 30 px here) puts
  // it beyond the margin.
  enum class Corner { kTopLeft, kTopRight };
  struct Case {
    LaunchedApp* app;
    json find;
    const char* landmark;
    Corner corner;
  };
  const Case cases[] = {
      {qt.get(), {{"operation", "find"}, {"app", "vesk-fixture"}, {"query", "Press me"}, {"role", "AXButton"}},
       "Press me", Corner::kTopLeft},
      {gtk3.get(), {{"operation", "find"}, {"app", "gtk3-widget-factory"}, {"role", "AXButton"}, {"maxResults", 6}},
       "Close", Corner::kTopRight},
      {gtk4.get(), {{"operation", "find"}, {"app", "gtk4-widget-factory"}, {"role", "AXButton"}, {"maxResults", 40}},
       "Close", Corner::kTopRight},
  };
  constexpr double kMargin = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.find.dump());
    // Away from the screen's corner, so that a window-relative position
    // cannot pass for a screen position.
    const ShellRect window = placeAndSettle(c.app, 140, 110);
    ToolRun run = tools().uiscout(c.find);
    EXPECT_EQ(run.status, 0) << run;
    const json matches = run.reply.value("matches", json::array());
    ASSERT_FALSE(matches.empty()) << run.out;
    std::string toolkitWindows;  // for failure messages
    for (const testing::AccessibleWindow& a : testing::accessibleWindowsOf(c.app->pid())) {
      toolkitWindows += a.role + " " + std::to_string(a.x) + "," + std::to_string(a.y) + " " +
                        std::to_string(a.width) + "x" + std::to_string(a.height) + "; ";
    }
    SCOPED_TRACE(toolkitWindows + shell_->windowOf(c.app->pid()).dump());
    int placed = 0;
    for (const json& m : matches) {
      // Elements of the application's other top levels (popovers it keeps
      // unmapped) are nowhere the Shell knows: they have no position.
      if (m["path"][0] != 0) continue;
      ASSERT_TRUE(m.contains("position") && m.contains("size")) << m;
      // Nor are those of a hidden page, which GTK 4 gives no size.
      if (m["size"] == json({0.0, 0.0})) continue;
      ++placed;
      const double x = m["position"][0], y = m["position"][1], w = m["size"][0], h = m["size"][1];
      EXPECT_GE(x, window.x) << m;
      EXPECT_GE(y, window.y) << m;
      EXPECT_LE(x + w, window.x + window.width) << m;
      EXPECT_LE(y + h, window.y + window.height) << m;
    }
    EXPECT_GT(placed, 0) << run.out;

    ToolRun landmark = tools().uiscout({{"operation", "find"}, {"app", c.find["app"]}, {"query", c.landmark},
                                {"role", "AXButton"}, {"exact", true}, {"maxResults", 1}});
    ASSERT_FALSE(landmark.reply.value("matches", json::array()).empty()) << landmark;
    const json& m = landmark.reply["matches"][0];
    ASSERT_TRUE(m.contains("position")) << m;
    const double x = m["position"][0], y = m["position"][1], w = m["size"][0];
    EXPECT_GE(y, window.y) << m;
    EXPECT_LT(y - window.y, kMargin) << m;
    if (c.corner == Corner::kTopLeft) {
      EXPECT_GE(x, window.x) << m;
      EXPECT_LT(x - window.x, kMargin) << m;
    } else {
      EXPECT_LE(x + w, window.x + window.width) << m;
      EXPECT_LT(window.x + window.width - (x + w), kMargin) << m;
    }
  }
}

TEST_F(GnomeE2e, GuardedPressVerifiesAgainstTheShell) {
  auto qt = launchFixture();
  ASSERT_TRUE(qt);
  testing::checkGuardedPressRefusedOnceMoved(tools(), *qt, [&](const json& window) {
    placeAndSettle(qt.get(), int(window["bounds"]["x"].get<double>()) + 40,
                   int(window["bounds"]["y"].get<double>()) + 30);
  });
}

// Without the extension the Shell says nothing about its windows, and the
// tools say so rather than guess. Disabling it releases its bus name;
// enabling it again brings the same interface back.
TEST_F(GnomeE2e, WithoutTheExtensionNothingIsListedOrChanged) {
  auto gtk3 = launch({"gtk3-widget-factory"});
  ASSERT_TRUE(gtk3);
  json window;
  ASSERT_TRUE(testing::pollUntil([&] { return !(window = tools().listedFor(gtk3->pid())).is_null(); }));
  ASSERT_TRUE(shell_->setExtensionEnabled(false)) << "the name is released";
  struct Case {
    const char* program;
    json request;
    int status;
    json reply;  // the whole reply, or the members it must have
  };
  const Case cases[] = {
      {VESK_PANEROLL_PATH, nullptr, 0, {{"ok", true}, {"windows", json::array()}}},
      {VESK_UISCOUT_PATH, {{"operation", "frontmost"}}, 3, {{"ok", false}, {"error", "APP_NOT_FOUND"}}},
      {VESK_UISCOUT_PATH, {{"operation", "activate"}, {"app", "gtk3-widget-factory"}}, 10, {{"ok", false}}},
      {VESK_UISCOUT_PATH,
       {{"operation", "window_set"}, {"app", "gtk3-widget-factory"}, {"position", {10, 10}}},
       9,
       {{"ok", false}, {"results", {{"position", -25204}}}}},
      {VESK_SAFEPRESS_PATH,
       {{"operation", "guarded_press"}, {"app", "gtk3-widget-factory"}, {"expectedPid", gtk3->pid()},
        {"expectedWindowId", window["windowId"]}, {"expectedBounds", window["bounds"]},
        {"expectedElement", {{"role", "AXButton"}, {"title", "Close"}}}, {"path", {0, 0, 1}}},
       12,
       {{"ok", false}, {"mutationPerformed", false}, {"error", "WINDOW_IDENTITY_MISMATCH"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    std::vector<std::string> argv = {c.program};
    if (!c.request.is_null()) argv.push_back(c.request.dump());
    ToolRun run = testing::runTool(argv, {.env = shell_->toolEnv()});
    EXPECT_EQ(run.status, c.status) << run;
    for (const auto& [key, value] : c.reply.items()) EXPECT_EQ(run.reply[key], value) << run.out;
  }
  // Elements are found, but have no place on the screen.
  ToolRun found = tools().uiscout({{"operation", "find"}, {"app", "gtk3-widget-factory"}, {"query", "Close"},
                           {"role", "AXButton"}, {"exact", true}});
  ASSERT_FALSE(found.reply.value("matches", json::array()).empty()) << found;
  EXPECT_FALSE(found.reply["matches"][0].contains("position")) << found.out;
  EXPECT_TRUE(gtk3->running());

  ASSERT_TRUE(shell_->setExtensionEnabled(true));
  EXPECT_EQ(shell_->version(), 1u);
  EXPECT_TRUE(testing::pollUntil([&] { return tools().listedFor(gtk3->pid())["windowId"] == window["windowId"]; }));
}

}  // namespace
}  // namespace vesk
