// A lost X server ends no tool: every read fails as a value, the tools
// answer once as for any other platform failure, and no exit status is 1.
// Runs inside tests/desktop/run-in-desktop.sh, which provides the session
// and accessibility buses; the X server that is lost is a second private
// one that the test starts on the next free display number. On such a
// second server the tests also run a window manager other than the test
// desktop's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/linux/linux_platform.h"
#include "platform/linux/x11/x11_desktop.h"
#include "tests/desktop/desktop_apps.h"
#include "tests/support/tool_runner.h"

namespace vesk {
namespace {

using nlohmann::json;
using testing::LaunchedApp;

// The number of the display the test desktop runs on (":170" -> 170).
int currentDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (!display || display[0] != ':') return 120;
  return std::atoi(display + 1);
}

// A second Xvfb on the first free display after the test desktop's own;
// the X server's lock file decides which is free.
struct SecondServer {
  std::unique_ptr<LaunchedApp> process;
  std::string name;
};
SecondServer startSecondServer() {
  for (int n = currentDisplay() + 1; n <= currentDisplay() + 9; ++n) {
    const std::string number = std::to_string(n);
    auto x = LaunchedApp::start({"Xvfb", ":" + number, "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten",
                                 "tcp"});
    if (x && x->waitForLine(number)) return {std::move(x), ":" + number};
  }
  return {};
}

TEST(LostServerE2e, ReadsFailAsValuesOnceTheServerIsGone) {
  SecondServer server = startSecondServer();
  ASSERT_TRUE(server.process) << "no second X server";
  platform::X11Connection connection(server.name.c_str());
  platform::X11Desktop desktop(connection);
  ASSERT_TRUE(desktop.available());
  EXPECT_TRUE(desktop.exists(connection.root()));

  server.process.reset();  // the server ends; this process must not
  EXPECT_FALSE(desktop.exists(connection.root()));
  EXPECT_TRUE(connection.lost());
  EXPECT_FALSE(desktop.available());
  EXPECT_TRUE(desktop.windows(false, false).empty());
  EXPECT_FALSE(desktop.requestRaise(1));
  EXPECT_EQ(desktop.ownerPid(1), std::nullopt);
}

// uiscout is minimising a window on a server without a window manager, so
// it waits for a change that never comes; the server is killed meanwhile.
TEST(LostServerE2e, AToolWhoseServerDiesAnswersOnce) {
  SecondServer server = startSecondServer();
  ASSERT_TRUE(server.process) << "no second X server";
  const std::string title = "lost-server fixture";
  auto fixture = LaunchedApp::start({VESK_FIXTURE_PATH, "--title", title, "--position", "20,20"},
                                    {{"DISPLAY", server.name}});
  ASSERT_TRUE(fixture && fixture->waitForLine("ready " + std::to_string(fixture->pid())));
  ASSERT_TRUE(testing::waitForAccessible(fixture->pid()));

  const std::string ownDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  setenv("DISPLAY", server.name.c_str(), 1);
  testing::ToolRun run;
  std::thread tool([&] {
    run = testing::runTool({VESK_UISCOUT_PATH, json{{"operation", "window_set"},
                                                    {"app", "vesk-fixture"},
                                                    {"minimized", true}}.dump()});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  server.process.reset();
  tool.join();
  setenv("DISPLAY", ownDisplay.c_str(), 1);

  RecordProperty("reply", run.out);
  RecordProperty("exitStatus", run.status);
  EXPECT_NE(run.status, 1) << run.out;
  EXPECT_NE(run.status, -1) << "ended by a signal";
  EXPECT_EQ(run.err, "");
  const json reply = run.reply;
  ASSERT_TRUE(reply.is_object()) << run.out;
  EXPECT_EQ(reply.value("ok", true), false) << run.out;
}

// Under fluxbox, a move sent without the window's size grew the window by
// fluxbox's title bar every time: a move keeps the size as it was, and a
// maximised window moves at its own size.
TEST(SecondServerE2e, AMoveUnderFluxboxKeepsTheWindowsSize) {
  SecondServer server = startSecondServer();
  ASSERT_TRUE(server.process) << "no second X server";
  const std::map<std::string, std::string> onServer = {{"DISPLAY", server.name}};
  auto fluxbox = LaunchedApp::start({"fluxbox"}, onServer);
  ASSERT_TRUE(fluxbox);
  const std::string title = "fluxbox fixture";
  auto fixture = LaunchedApp::start({VESK_FIXTURE_PATH, "--title", title, "--position", "20,20"}, onServer);
  ASSERT_TRUE(fixture && fixture->waitForLine("ready " + std::to_string(fixture->pid())));
  ASSERT_TRUE(testing::waitForAccessible(fixture->pid()));
  // The fixture's window as paneroll lists it on that server.
  auto listed = [&] {
    json found;
    const json reply = testing::runTool({VESK_PANEROLL_PATH}, {.env = onServer}).reply;
    for (const json& w : reply.value("windows", json::array())) {
      if (w.value("title", "") == title) found = w["bounds"];
    }
    return found;
  };
  // Once fluxbox has framed it: before, the window stands where the
  // fixture put it, and no window manager answers for it.
  ASSERT_TRUE(testing::pollUntil([&] {
    return testing::runCommand({"xprop", "-display", server.name, "-name", title, "_NET_FRAME_EXTENTS"})
               .find(" = ") != std::string::npos;
  }));
  json before;
  ASSERT_TRUE(testing::pollUntil([&] { return !(before = listed()).is_null(); }));
  // A maximised window moves at the size it had before it was maximised.
  struct Move {
    json to;
    bool maximizedFirst;
  };
  for (const Move& move : {Move{{200, 150}, false}, Move{{40, 60}, false}, Move{{120, 90}, true}}) {
    if (move.maximizedFirst) {
      testing::runCommand({"env", "DISPLAY=" + server.name, "wmctrl", "-r", title, "-b",
                           "add,maximized_vert,maximized_horz"});
      // fluxbox maximises one way, then the other, writing the state
      // after each.
      ASSERT_TRUE(testing::pollUntil([&] {
        const std::string state =
            testing::runCommand({"xprop", "-display", server.name, "-name", title, "_NET_WM_STATE"});
        return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
               state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos &&
               listed().value("width", 0.0) > before.value("width", 0.0);
      }));
    }
    // Named, not the frontmost application: fluxbox's wallpaper helper may
    // put up a message window (xmessage) that takes the focus at any time.
    testing::ToolRun moved = testing::runTool(
        {VESK_UISCOUT_PATH,
         json{{"operation", "window_set"}, {"app", "vesk-fixture"}, {"position", move.to}}.dump()},
        {.env = onServer});
    EXPECT_EQ(moved.status, 0) << moved.out;
    const json after = listed();
    EXPECT_EQ(after, (json{{"x", move.to[0]}, {"y", move.to[1]}, {"width", before["width"]},
                           {"height", before["height"]}}))
        << "before " << before.dump() << (move.maximizedFirst ? ", maximised" : "");
  }
}

}  // namespace
}  // namespace vesk
