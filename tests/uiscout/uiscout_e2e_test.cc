// The built uiscout program against real applications on the private
// desktop of tests/desktop/run-in-desktop.sh: the Qt fixture (which reports
// every effect on its standard output) and gtk3-widget-factory. Effects are
// checked in the applications themselves, through xprop and xwininfo, and by
// reading them back with uiscout.
//
// The suite starts its own applications and stops exactly those.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/desktop/desktop_apps.h"
#include "tests/support/tool_runner.h"

namespace vesk::uiscout {
namespace {

using Json = nlohmann::json;
using testing::LaunchedApp;
using testing::ToolRun;

const char* const kFixtureTitle = "uiscout e2e fixture";

// Runs the program with the request, collecting standard output and
// standard error apart.
ToolRun uiscout(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {VESK_UISCOUT_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::runTool(argv);
}

ToolRun uiscout(const Json& request) { return uiscout(std::vector<std::string>{request.dump()}); }

// Every reply: one compact object, no line break, nothing on standard error.
void expectWellFormed(const ToolRun& run) {
  EXPECT_TRUE(run.reply.is_object()) << run.out;
  EXPECT_EQ(run.out.find('\n'), std::string::npos);
  EXPECT_EQ(run.err, "");
}

std::optional<unsigned long> activeWindow() {
  std::vector<unsigned long> active = testing::xRootWindows("_NET_ACTIVE_WINDOW");
  if (active.empty()) return std::nullopt;
  return active.front();
}

class UiscoutE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixture_ = testing::startFixture({"--title", kFixtureTitle, "--position", "60,60"}).release();
    if (!fixture_ || !fixture_->waitForLine("ready " + std::to_string(fixture_->pid()))) return;
    std::vector<unsigned long> windows = testing::waitForClientWindows(fixture_->pid(), 1);
    if (windows.empty() || !testing::waitForAccessible(fixture_->pid())) return;
    fixtureWindow_ = windows.front();
  }
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(fixture_, nullptr);
    ASSERT_NE(fixtureWindow_, 0u);
    ASSERT_TRUE(fixture_->running());
  }

  // The request names the fixture by its accessible application name.
  static Json fixtureRequest(const char* operation) { return Json{{"operation", operation}, {"app", "vesk-fixture"}}; }

  // The path of the single match of a search in the fixture.
  static Json findOne(const Json& members) {
    Json request = fixtureRequest("find");
    request.update(members);
    ToolRun run = uiscout(request);
    expectWellFormed(run);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.reply["pid"], fixture_->pid());
    if (run.reply["matches"].size() != 1) {
      ADD_FAILURE() << "expected one match: " << run.out;
      return Json();
    }
    return run.reply["matches"][0];
  }

  static LaunchedApp* fixture_;
  static unsigned long fixtureWindow_;
};

LaunchedApp* UiscoutE2eTest::fixture_ = nullptr;
unsigned long UiscoutE2eTest::fixtureWindow_ = 0;

TEST_F(UiscoutE2eTest, StatusReportsTheGrantedPermission) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"{\"operation\":\"status\"}"}, {"[1"}}) {
    ToolRun run = uiscout(args);
    EXPECT_EQ(run.out, R"({"ok":true,"trusted":true})");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(UiscoutE2eTest, RefusalsOfTheEnvelope) {
  ToolRun run = uiscout(Json{{"operation", "tree"}, {"app", "no-such-application-anywhere"}});
  EXPECT_EQ(run.out, R"({"error":"APP_NOT_FOUND","ok":false})");
  EXPECT_EQ(run.status, 3);
  Json request = fixtureRequest("perform");
  request["path"] = {9999};
  run = uiscout(request);
  EXPECT_EQ(run.out, R"({"error":"AX_PATH_NOT_FOUND","ok":false})");
  EXPECT_EQ(run.status, 4);
  run = uiscout(fixtureRequest("explode"));
  EXPECT_EQ(run.out, R"({"error":"UNSUPPORTED_AX_OPERATION","ok":false,"operation":"explode"})");
  EXPECT_EQ(run.status, 10);
}

TEST_F(UiscoutE2eTest, FindThenPressIsSeenByTheApplication) {
  Json button = findOne(Json{{"query", "press me"}, {"role", "AXButton"}, {"exact", true}});
  ASSERT_TRUE(button.is_object());
  Json request = fixtureRequest("perform");
  request["path"] = button["path"];

  // The wrong letter case names no offered action: nothing is pressed.
  request["action"] = "axpress";
  ToolRun refused = uiscout(request);
  expectWellFormed(refused);
  EXPECT_EQ(refused.status, 5);
  EXPECT_EQ(refused.reply["error"], "AX_ACTION_NOT_AVAILABLE");
  EXPECT_EQ(refused.reply["available"], button["actions"]);

  request.erase("action");
  const std::size_t linesBefore = fixture_->lines().size();
  ToolRun pressed = uiscout(request);
  expectWellFormed(pressed);
  EXPECT_EQ(pressed.status, 0);
  EXPECT_EQ(pressed.reply["ok"], true);
  EXPECT_EQ(pressed.reply["errorCode"], 0);
  EXPECT_EQ(pressed.reply["action"], "AXPress");
  EXPECT_EQ(pressed.reply["element"]["path"], button["path"]);
  ASSERT_TRUE(fixture_->waitForLine("pressed 1"));
  // Exactly one press came of the two requests.
  std::vector<std::string> lines = fixture_->lines();
  EXPECT_EQ(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end(),
                          [](const std::string& l) { return l.rfind("pressed", 0) == 0; }),
            1);

  // The label says so when read back through uiscout.
  EXPECT_TRUE(testing::pollUntil([&] {
    Json request = fixtureRequest("find");
    request["query"] = "presses: 1";
    request["exact"] = true;
    return uiscout(request).reply["matches"].size() == 1;
  }));
}

TEST_F(UiscoutE2eTest, SetValueAndFocusAreReadBack) {
  Json entry = findOne(Json{{"query", "name entry"}, {"role", "AXTextField"}});
  ASSERT_TRUE(entry.is_object());
  const std::string text = "Grüße aus uiscout";

  Json request = fixtureRequest("set_value");
  request["path"] = entry["path"];
  request["value"] = text;
  ToolRun set = uiscout(request);
  expectWellFormed(set);
  EXPECT_EQ(set.status, 0);
  EXPECT_EQ(set.reply["errorCode"], 0);
  EXPECT_TRUE(fixture_->waitForLine("text " + text));
  EXPECT_TRUE(testing::pollUntil([&] {
    Json readBack = findOne(Json{{"query", "name entry"}, {"role", "AXTextField"}});
    return readBack.value("value", "") == text;
  }));

  Json focus = fixtureRequest("focus");
  focus["path"] = entry["path"];
  ToolRun focused = uiscout(focus);
  expectWellFormed(focused);
  EXPECT_EQ(focused.status, 0);
  EXPECT_TRUE(testing::pollUntil([&] {
    return findOne(Json{{"query", "name entry"}, {"role", "AXTextField"}}).value("focused", false);
  }));
}

TEST_F(UiscoutE2eTest, TreePathsLeadToTheElementsTheyDescribe) {
  Json request = fixtureRequest("tree");
  request["maxNodes"] = 40;
  ToolRun tree = uiscout(request);
  expectWellFormed(tree);
  EXPECT_EQ(tree.status, 0);
  EXPECT_EQ(tree.reply["root"]["title"], kFixtureTitle);
  EXPECT_EQ(tree.reply["root"]["path"], Json::array());
  ASSERT_FALSE(tree.reply["nodes"].empty());
  // Each listed element is reached again by its path: its offered actions
  // come back when an action it does not offer is asked for.
  int checked = 0;
  for (const Json& node : tree.reply["nodes"]) {
    if (node["actions"].empty() || ++checked > 5) continue;
    Json perform = fixtureRequest("perform");
    perform["path"] = node["path"];
    perform["action"] = "NoSuchAction";
    ToolRun run = uiscout(perform);
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.reply["available"], node["actions"]) << node;
  }
  EXPECT_GT(checked, 0);
}

TEST_F(UiscoutE2eTest, WindowSetMovesResizesMinimisesAndRestores) {
  Json request = fixtureRequest("window_set");
  request["position"] = {210, 150};
  request["size"] = {560, 470};
  ToolRun run = uiscout(request);
  expectWellFormed(run);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.reply["results"], (Json{{"position", 0}, {"size", 0}}));
  EXPECT_TRUE(testing::pollUntil([&] {
    auto facts = testing::xWindowFacts(fixtureWindow_);
    return facts && facts->x == 210 && facts->y == 150 && facts->width == 560 && facts->height == 470;
  }));

  request = fixtureRequest("window_set");
  request["minimized"] = true;
  run = uiscout(request);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.reply["results"], (Json{{"minimized", 0}}));
  EXPECT_TRUE(testing::pollUntil([&] { return testing::xWmState(fixtureWindow_) == "Iconic"; }));

  request["minimized"] = false;
  run = uiscout(request);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.reply["results"], (Json{{"minimized", 0}}));
  EXPECT_TRUE(testing::pollUntil([&] { return testing::xWmState(fixtureWindow_) == "Normal"; }));
}

// Values beyond what the X protocol holds (16 bits) would wrap into some
// other place: they are refused as illegal arguments and nothing moves.
TEST_F(UiscoutE2eTest, WindowSetRefusesCoordinatesOutOfRange) {
  const auto before = testing::xWindowFacts(fixtureWindow_);
  ASSERT_TRUE(before.has_value());
  const struct {
    const char* change;
    Json value;
  } cases[] = {
      {"position", {4294967496.0, 300}},
      {"position", {1e300, 0}},
      {"position", {0, -1e300}},
      {"position", {40000, 10}},
      {"size", {4294967796.0, 500}},
      {"size", {300, 65636}},
      {"size", {0, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.change) + " " + c.value.dump());
    Json request = fixtureRequest("window_set");
    request[c.change] = c.value;
    ToolRun run = uiscout(request);
    expectWellFormed(run);
    EXPECT_EQ(run.status, 9);
    EXPECT_EQ(run.reply["results"], (Json{{c.change, -25201}}));
    const auto after = testing::xWindowFacts(fixtureWindow_);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(std::vector<int>({after->x, after->y, after->width, after->height}),
              std::vector<int>({before->x, before->y, before->width, before->height}));
  }
}

TEST_F(UiscoutE2eTest, WindowSetRestoresAndRaisesInOneRequest) {
  Json request = fixtureRequest("window_set");
  request["minimized"] = true;
  ASSERT_EQ(uiscout(request).status, 0);
  ASSERT_TRUE(testing::pollUntil([&] { return testing::xWmState(fixtureWindow_) == "Iconic"; }));
  request["minimized"] = false;
  request["raise"] = true;
  ToolRun run = uiscout(request);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.reply["results"], (Json{{"minimized", 0}, {"raise", 0}}));
  EXPECT_TRUE(testing::pollUntil([&] { return testing::xWmState(fixtureWindow_) == "Normal"; }));
  EXPECT_TRUE(testing::pollUntil([&] { return activeWindow() == fixtureWindow_; }));
}

TEST_F(UiscoutE2eTest, ActivateAndFrontmostFollowTheActiveWindow) {
  std::unique_ptr<LaunchedApp> factory = LaunchedApp::start({"gtk3-widget-factory"});
  ASSERT_NE(factory, nullptr);
  std::vector<unsigned long> factoryWindows = testing::waitForClientWindows(factory->pid(), 1);
  ASSERT_FALSE(factoryWindows.empty());
  ASSERT_TRUE(testing::waitForAccessible(factory->pid()));

  ToolRun run = uiscout(Json{{"operation", "activate"}, {"app", "org.gtk.WidgetFactory"}});
  expectWellFormed(run);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.reply["pid"], factory->pid());
  EXPECT_EQ(run.reply["bundleId"], "org.gtk.WidgetFactory");
  EXPECT_EQ(run.reply["windowCount"], 1);
  EXPECT_EQ(activeWindow(), factoryWindows.front());

  // Raising the fixture's window makes it the active one.
  Json raise = fixtureRequest("window_set");
  raise["raise"] = true;
  ToolRun raised = uiscout(raise);
  EXPECT_EQ(raised.status, 0) << raised.out;
  EXPECT_EQ(raised.reply["results"], (Json{{"raise", 0}}));
  EXPECT_TRUE(testing::pollUntil([&] { return activeWindow() == fixtureWindow_; }));

  run = uiscout(Json{{"operation", "activate"}, {"app", "org.gtk.WidgetFactory"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(activeWindow(), factoryWindows.front());

  // A whole-tree request of a large application within the node budget.
  ToolRun tree = uiscout(Json{{"operation", "tree"}, {"maxNodes", 3000}, {"maxDepth", 20}});
  expectWellFormed(tree);
  EXPECT_EQ(tree.status, 0);
  EXPECT_EQ(tree.reply["pid"], factory->pid());
  EXPECT_LE(tree.reply["nodes"].size(), 3000u);
  EXPECT_GT(tree.reply["nodes"].size(), 50u);

  run = uiscout(fixtureRequest("activate"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.reply["ok"], true);
  EXPECT_EQ(run.reply["windowCount"], 1);
  EXPECT_EQ(activeWindow(), fixtureWindow_);

  ToolRun front = uiscout(Json{{"operation", "frontmost"}});
  expectWellFormed(front);
  EXPECT_EQ(front.status, 0);
  EXPECT_EQ(front.reply["pid"], fixture_->pid());
  EXPECT_EQ(front.reply["app"], "vesk-fixture");
  ASSERT_EQ(front.reply["windows"].size(), 1u);
  EXPECT_EQ(front.reply["windows"][0]["title"], kFixtureTitle);
  EXPECT_EQ(front.reply["windows"][0]["index"], 0);
}

// A program that exposes no accessibility at all (xmessage registers with
// no accessibility bus) is reported as one that could not be read, not as
// one without windows or elements.
TEST(UiscoutWithoutAccessibility, AProgramWithoutAnAccessibleTreeIsNotReadAsAnEmptyOne) {
  auto xmessage = LaunchedApp::start({"xmessage", "-title", "vesk-plain", "nothing to read here"});
  ASSERT_TRUE(xmessage);
  // xmessage gives no _NET_WM_PID: found by its title.
  std::string window;
  ASSERT_TRUE(testing::pollUntil([&] {
    window = testing::runCommand({"xdotool", "search", "--name", "^vesk-plain$"});
    return !window.empty();
  }));
  testing::runCommand({"xdotool", "windowactivate", "--sync", window.substr(0, window.find('\n'))});
  Json find = {{"operation", "find"}, {"pid", xmessage->pid()}, {"query", "nothing"}};
  for (const Json& request : {Json{{"operation", "frontmost"}}, Json{{"operation", "tree"}, {"pid", xmessage->pid()}},
                              find}) {
    ToolRun run = uiscout(request);
    expectWellFormed(run);
    EXPECT_EQ(run.out, R"({"error":"APP_NOT_FOUND","ok":false})") << request.dump();
    EXPECT_EQ(run.status, 3) << request.dump();
  }
}

// A stopped application answers nothing: it is reported as one that could
// not be read, never as one without windows, elements or matches. Once it
// runs again, a search for what is not there is a success with no matches.
TEST_F(UiscoutE2eTest, AStoppedApplicationIsNotReadAsAnEmptyOne) {
  ASSERT_EQ(kill(fixture_->pid(), SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{fixture_->pid()};
  Json find = fixtureRequest("find");
  find["query"] = "press me";
  for (const Json& request : {fixtureRequest("frontmost"), fixtureRequest("tree"), find}) {
    ToolRun run = uiscout(request);
    expectWellFormed(run);
    EXPECT_EQ(run.out, R"({"error":"APP_NOT_FOUND","ok":false})") << request.dump();
    EXPECT_EQ(run.status, 3) << request.dump();
  }
  ASSERT_EQ(kill(fixture_->pid(), SIGCONT), 0);
  // The bus delivers the calls queued meanwhile; the application answers
  // again once it has worked through them.
  find["query"] = "nothing is called like this";
  ToolRun none;
  EXPECT_TRUE(testing::pollUntil([&] { return (none = uiscout(find)).status == 0; })) << none.out;
  EXPECT_EQ(none.reply["ok"], true);
  EXPECT_EQ(none.reply["matches"], Json::array());
  EXPECT_GT(none.reply["visited"].get<int>(), 0);
}

// Last, as it ends the fixture (tests run in the order written).
TEST_F(UiscoutE2eTest, TerminateAsksTheApplicationToQuit) {
  ToolRun run = uiscout(fixtureRequest("terminate"));
  expectWellFormed(run);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.reply["ok"], true);
  EXPECT_EQ(run.reply["pid"], fixture_->pid());
  EXPECT_TRUE(fixture_->waitForLine("quit"));
  EXPECT_TRUE(fixture_->waitForExit());
}

}  // namespace
}  // namespace vesk::uiscout
