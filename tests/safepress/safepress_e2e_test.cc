// The guarded press as a caller performs it on a real desktop: paneroll
// lists the windows, uiscout finds the button, safepress checks everything
// and presses. Runs on the private desktop of tests/desktop/run-in-desktop.sh
// against the Qt fixture, whose every press shows as a "pressed N" line.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/linux_platform.h"
#include "tests/desktop/desktop_apps.h"
#include "tests/support/tool_runner.h"

namespace vesk {
namespace {

using nlohmann::json;
using testing::LaunchedApp;
using testing::ToolRun;

ToolRun tool(const char* program, const json& request) { return testing::runTool({program, request.dump()}); }

int pressedLines(LaunchedApp& app) {
  const std::vector<std::string>& lines = app.lines();
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("pressed ", 0) == 0; }));
}

class GuardedPressE2e : public ::testing::Test {
 protected:
  void start(std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--position", "80,90"});
    fixture_ = testing::startFixture(args);
    ASSERT_TRUE(fixture_ && fixture_->waitForLine("ready " + std::to_string(fixture_->pid())));
    ASSERT_FALSE(testing::waitForClientWindows(fixture_->pid(), 1).empty());
    ASSERT_TRUE(testing::waitForAccessible(fixture_->pid()));
  }

  // The fixture's entries in paneroll's list.
  std::vector<json> listedWindows() {
    ToolRun run = testing::runTool({VESK_PANEROLL_PATH});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<json> out;
    for (const json& w : run.reply.value("windows", json::array())) {
      if (w.value("pid", 0) == fixture_->pid() && w.value("layer", -1) == 0) out.push_back(w);
    }
    return out;
  }

  // The one button uiscout finds under this exact text (asked again while
  // a button being re-created is missing from the tree).
  json findButton(const std::string& owner, const std::string& text) {
    ToolRun run;
    json matches;
    testing::pollUntil([&] {
      run = tool(VESK_UISCOUT_PATH, {{"operation", "find"}, {"app", owner}, {"query", text},
                                     {"role", "AXButton"}, {"exact", true}});
      matches = run.reply.value("matches", json::array());
      return run.status == 0 && matches.size() == 1;
    }, 5);
    EXPECT_EQ(matches.size(), 1u) << run.out;
    return matches.size() == 1 ? matches[0] : json::object();
  }

  // The request a caller builds from paneroll's window and uiscout's
  // description of the button.
  json requestFor(const std::string& buttonText) {
    std::vector<json> windows;
    testing::pollUntil([&] { return (windows = listedWindows()).size() == 1; });
    EXPECT_EQ(windows.size(), 1u);
    if (windows.size() != 1) return json();
    const json& window = windows[0];
    const json button = findButton(window["owner"], buttonText);
    // findButton has already reported the failure; a request without the
    // button would only abort the test on the missing members.
    if (button.empty()) return json();
    json element = {{"role", button["role"]}};
    for (const char* key : {"title", "description", "value"}) {
      if (button.contains(key)) element[key] = button[key];
    }
    return {{"operation", "guarded_press"},  {"app", window["owner"]},
            {"expectedPid", window["pid"]},  {"expectedWindowId", window["windowId"]},
            {"expectedBounds", window["bounds"]}, {"expectedElement", element},
            {"path", button["path"]}};
  }

  ToolRun press(const json& request) {
    ToolRun run = tool(VESK_SAFEPRESS_PATH, request);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find('\n'), std::string::npos);
    return run;
  }

  void expectRefused(const ToolRun& run, const std::string& word) {
    EXPECT_EQ(run.status, 12) << run.out;
    EXPECT_EQ(run.reply, json({{"ok", false}, {"mutationPerformed", false}, {"error", word}})) << run.out;
  }

  std::unique_ptr<LaunchedApp> fixture_;
};

TEST_F(GuardedPressE2e, PressesTheButtonTheOtherToolsNamed) {
  start();
  ToolRun status = testing::runTool({VESK_SAFEPRESS_PATH, R"({"operation":"status"})"});
  EXPECT_EQ(status.out, R"({"ok":true,"trusted":1})");
  EXPECT_EQ(status.status, 0);

  const json request = requestFor("Press me");
  ASSERT_TRUE(request.is_object()) << "no request could be built";
  ASSERT_EQ(request["app"], "vesk-fixture");
  for (int n = 1; n <= 2; ++n) {
    ToolRun run = press(request);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.reply, json({{"ok", true}, {"mutationPerformed", true}, {"errorCode", 0},
                                 {"pid", fixture_->pid()}, {"windowId", request["expectedWindowId"]}}));
    EXPECT_TRUE(fixture_->waitForLine("pressed " + std::to_string(n)));
  }
  // The counter label changed; the button's own texts did not, so the same
  // request stays valid.
  EXPECT_EQ(findButton("vesk-fixture", "Press me")["path"], request["path"]);
}

TEST_F(GuardedPressE2e, AButtonNobodyCanSeeIsNotReportedPressed) {
  start({"--unusable-controls", "--size", "480,560"});
  for (const char* title : {"Hidden", "Squeezed"}) {
    SCOPED_TRACE(title);
    const json request = requestFor(title);
    ASSERT_TRUE(request.is_object()) << "no request could be built";
    ToolRun run = press(request);
    EXPECT_EQ(run.status, 6) << run.out;
    EXPECT_EQ(run.reply, json({{"ok", false}, {"mutationPerformed", false}, {"errorCode", -25204},
                                 {"pid", fixture_->pid()}, {"windowId", request["expectedWindowId"]}}));
  }
  // Qt carries out presses in order: once a later one has arrived, a
  // refused one that had been sent would have too.
  ToolRun shown = press(requestFor("Press me"));
  EXPECT_EQ(shown.status, 0) << shown.out;
  ASSERT_TRUE(fixture_->waitForLine("pressed 1"));
  const std::vector<std::string>& lines = fixture_->lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "hidden pressed"), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "squeezed pressed"), 0);
}

TEST_F(GuardedPressE2e, RefusesAWindowMovedBy3Points) {
  start();
  const json request = requestFor("Press me");
  ASSERT_TRUE(request.is_object()) << "no request could be built";
  const json& b = request["expectedBounds"];
  const platform::Rect before{b["x"], b["y"], b["width"], b["height"]};

  platform::LinuxPlatform platform;
  auto window = platform.windowSystem().windowFor(fixture_->pid(), platform::screenQuery(before));
  ASSERT_TRUE(window.has_value());
  ASSERT_EQ(platform.windowSystem().move(window->window, platform::Point{before.x + 3, before.y}),
            platform::kAXErrorSuccess);
  ASSERT_TRUE(testing::pollUntil([&] {
    std::vector<json> windows = listedWindows();
    return windows.size() == 1 && windows[0]["bounds"]["x"] == before.x + 3;
  }));

  // The window server is asked first, so its bounds decide the word.
  expectRefused(press(request), "WINDOW_IDENTITY_MISMATCH");
  json moved = request;
  moved["expectedBounds"]["x"] = before.x + 3;
  EXPECT_EQ(press(moved).status, 0);
  EXPECT_TRUE(fixture_->waitForLine("pressed 1"));
  EXPECT_EQ(pressedLines(*fixture_), 1);
}

TEST_F(GuardedPressE2e, RefusesWhenASecondWindowIsOpen) {
  start();
  const json request = requestFor("Press me");
  ASSERT_TRUE(request.is_object()) << "no request could be built";
  // The second window is opened through a guarded press of its own button.
  const json opener = requestFor("Open second window");
  ASSERT_TRUE(opener.is_object()) << "no request could be built";
  ASSERT_EQ(press(opener).status, 0);
  ASSERT_TRUE(fixture_->waitForLine("second window opened"));
  ASSERT_EQ(testing::waitForClientWindows(fixture_->pid(), 2).size(), 2u);
  ASSERT_TRUE(testing::pollUntil([&] { return listedWindows().size() == 2; }));

  expectRefused(press(request), "WINDOW_IDENTITY_MISMATCH");
  EXPECT_EQ(pressedLines(*fixture_), 0);
}

// A 32 KB request whose expected element nests arrays 16,000 deep, run with
// a 1 MiB stack: intake reads only what the fingerprint needs, so the run
// ends with its one refusal instead of a stack overflow.
TEST(GuardedPressIntakeE2e, ADeeplyNestedRequestGetsItsOneReply) {
  const std::string nest = std::string(16000, '[') + std::string(16000, ']');
  const std::string request =
      R"({"operation":"guarded_press","app":"vesk-nobody","expectedPid":1,"expectedWindowId":2,)"
      R"("expectedBounds":{"x":0,"y":0,"width":10,"height":10},"path":[0],)"
      R"("expectedElement":{"role":"AXButton","title":)" + nest + "}}";
  ASSERT_LE(request.size(), 32768u);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &small), 0);
  ToolRun run = testing::runTool({VESK_SAFEPRESS_PATH, request});
  setrlimit(RLIMIT_STACK, &saved);
  EXPECT_EQ(run.status, 12) << run.out;
  EXPECT_EQ(run.err, "");
  const json reply = run.reply;
  ASSERT_TRUE(reply.is_object()) << run.out;
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["mutationPerformed"], false);
}

// A second client maps a window carrying the fixture's pid at the fixture's
// bounds while the fixture is minimised. The X server names the decoy's
// real owner, so the decoy is nobody's window of the fixture: a request
// naming it is refused and nothing is pressed.
TEST_F(GuardedPressE2e, ADecoyCarryingTheTargetsPidIsNotItsWindow) {
  start();
  const json request = requestFor("Press me");
  ASSERT_TRUE(request.is_object()) << "no request could be built";
  const json& b = request["expectedBounds"];
  const platform::Rect bounds{b["x"], b["y"], b["width"], b["height"]};

  platform::LinuxPlatform platform;
  auto window = platform.windowSystem().windowFor(fixture_->pid(), platform::screenQuery(bounds));
  ASSERT_TRUE(window.has_value());
  ASSERT_EQ(platform.windowSystem().setMinimized(window->window, true), platform::kAXErrorSuccess);

  testing::TestWindowShape shape;
  shape.title = "decoy";
  shape.claimedPid = static_cast<unsigned long>(fixture_->pid());
  testing::TestWindow decoy(shape);
  ASSERT_TRUE(decoy.waitMapped());
  const auto decoyId = static_cast<platform::WindowId>(decoy.id());
  ASSERT_EQ(platform.windowSystem().move(decoyId, platform::Point{bounds.x, bounds.y}), platform::kAXErrorSuccess);
  ASSERT_EQ(platform.windowSystem().resize(decoyId, platform::Size{bounds.width, bounds.height}),
            platform::kAXErrorSuccess);

  // paneroll lists the decoy under its real owner, and the fixture has no
  // window on screen.
  ToolRun list = testing::runTool({VESK_PANEROLL_PATH});
  bool decoyListed = false;
  for (const json& w : list.reply.value("windows", json::array())) {
    if (w["windowId"] == decoy.id()) {
      decoyListed = true;
      EXPECT_EQ(w["pid"], getpid());
      EXPECT_EQ(w["bounds"], request["expectedBounds"]);
    }
  }
  EXPECT_TRUE(decoyListed) << list.out;
  EXPECT_TRUE(listedWindows().empty());

  json forged = request;
  forged["expectedWindowId"] = decoy.id();
  for (const json& r : {forged, request}) expectRefused(press(r), "WINDOW_IDENTITY_MISMATCH");
  EXPECT_EQ(pressedLines(*fixture_), 0);
}

// The fixture replaces its button every 30 ms with an equal one in the same
// place, well inside the 100 ms Qt takes to fire a click. A run sees the
// object change and refuses with a word of the checks that look at the
// button, or its press fails (exit 6): the object vanished before the press
// (-25202), or before its click fired (-25204). A press reported done is one the
// fixture counted; a button destroyed right after its click may leave a
// counted press reported as failed, never the other way round.
TEST_F(GuardedPressE2e, ButtonRecreatedWhileChecking) {
  start({"--recreate-every-ms", "30"});
  // A re-created button becomes the last child of its parent; from then on
  // each new one takes the same path.
  ASSERT_TRUE(fixture_->waitForLine("recreated 1"));
  const json live = requestFor("Press me");
  ASSERT_TRUE(live.is_object()) << "no request could be built";

  const std::set<std::string> allowed = {"AX_IDENTITY_CHANGED", "AX_ELEMENT_IDENTITY_MISMATCH",
                                         "AX_ELEMENT_PID_MISMATCH"};
  std::map<std::string, int> outcomes;
  int pressed = 0;
  for (int i = 0; i < 150 && (outcomes["AX_IDENTITY_CHANGED"] == 0 || outcomes["status 6"] == 0); ++i) {
    ToolRun run = press(live);
    const json reply = run.reply;
    ASSERT_TRUE(run.status == 0 || run.status == 6 || run.status == 12) << run.out;
    if (run.status == 12) {
      EXPECT_TRUE(allowed.count(reply.value("error", ""))) << run.out;
      EXPECT_EQ(reply["mutationPerformed"], false);
    } else {
      EXPECT_EQ(reply["mutationPerformed"], run.status == 0) << run.out;
      // Gone before the press (-25202), or the click not seen (-25204).
      if (run.status == 6) {
        EXPECT_TRUE(reply["errorCode"] == -25204 || reply["errorCode"] == -25202) << run.out;
      }
      pressed += run.status == 0;
    }
    ++outcomes[run.status == 12 ? reply.value("error", "") : "status " + std::to_string(run.status)];
  }
  std::string summary;
  for (const auto& [what, count] : outcomes) summary += what + " x" + std::to_string(count) + "; ";
  EXPECT_GT(outcomes["AX_IDENTITY_CHANGED"], 0) << summary;
  EXPECT_GT(outcomes["status 6"], 0) << summary;
  // A press is reported only after its click has fired; the fixture's line
  // about it may still be on its way through the pipe.
  testing::pollUntil([&] { return pressedLines(*fixture_) >= pressed; }, testing::kPollSeconds);
  RecordProperty("outcomes", summary + "pressed lines " + std::to_string(pressedLines(*fixture_)));
  EXPECT_GE(pressedLines(*fixture_), pressed) << summary;
  EXPECT_LE(pressedLines(*fixture_), pressed + outcomes["status 6"]) << summary;
}

// Qt clicks about 100 ms after it has answered a press, and a press inside
// that time starts the click over: presses sent back to back, as fast as a
// caller can, each land once.
TEST_F(GuardedPressE2e, PressesBackToBackEachLand) {
  start();
  const json request = requestFor("Press me");
  ASSERT_TRUE(request.is_object()) << "no request could be built";
  constexpr int kPresses = 5;
  for (int n = 1; n <= kPresses; ++n) {
    ToolRun run = press(request);
    EXPECT_EQ(run.status, 0) << run.out;
  }
  EXPECT_TRUE(fixture_->waitForLine("pressed " + std::to_string(kPresses)));
  EXPECT_EQ(pressedLines(*fixture_), kPresses);
}

}  // namespace
}  // namespace vesk
