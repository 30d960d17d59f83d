// paneroll against a real display: every window the test opens is listed
// with the id, geometry, pid and title that xwininfo and xprop report, and
// windows 1 pixel wide or high are left out. Runs on the private desktop of
// tests/desktop/run-in-desktop.sh.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/desktop/desktop_apps.h"
#include "tests/support/tool_runner.h"

namespace vesk {
namespace {

using nlohmann::json;
using testing::TestWindow;
using testing::TestWindowShape;
using testing::ToolRun;

TestWindowShape shape(const char* title, int x, int y, int width, int height, bool overrideRedirect = false) {
  TestWindowShape s;
  s.title = title;
  s.x = x, s.y = y, s.width = width, s.height = height;
  s.overrideRedirect = overrideRedirect;
  return s;
}

const json* entryFor(const json& windows, unsigned long id) {
  for (const json& w : windows) {
    if (w["windowId"] == id) return &w;
  }
  return nullptr;
}

TEST(PanerollE2e, ListsTheWindowsAsTheDisplayShowsThem) {
  auto fixture = testing::startFixture({"--open-second", "--position", "300,200"});
  ASSERT_TRUE(fixture && fixture->waitForLine("ready " + std::to_string(fixture->pid())));
  const std::vector<unsigned long> fixtureWindows = testing::waitForClientWindows(fixture->pid(), 2);
  ASSERT_EQ(fixtureWindows.size(), 2u);

  TestWindow plain(shape("paneroll plain", 40, 600, 200, 100));
  TestWindow tiny(shape("paneroll 2x2", 500, 700, 2, 2, true));
  TestWindow onePixel(shape("paneroll 1x1", 520, 700, 1, 1, true));
  TestWindow thin(shape("paneroll 1x60", 540, 700, 1, 60, true));
  for (TestWindow* w : {&plain, &tiny, &onePixel, &thin}) ASSERT_TRUE(w->waitMapped());
  // The sizes are what the test asked for (nothing was enlarged on the way).
  for (TestWindow* w : {&tiny, &onePixel, &thin}) {
    ASSERT_TRUE(testing::xWindowFacts(w->id()).has_value());
  }
  ASSERT_EQ(testing::xWindowFacts(onePixel.id())->width, 1);
  ASSERT_EQ(testing::xWindowFacts(thin.id())->width, 1);

  std::vector<unsigned long> expected = fixtureWindows;
  expected.insert(expected.end(), {plain.id(), tiny.id()});

  json windows;
  ToolRun run;
  // Window managers settle geometry asynchronously; wait for the list to
  // agree with xwininfo before judging it.
  const bool settled = testing::pollUntil([&] {
    run = testing::runTool({VESK_PANEROLL_PATH});
    windows = run.reply.value("windows", json::array());
    for (unsigned long id : expected) {
      const json* w = entryFor(windows, id);
      auto facts = testing::xWindowFacts(id);
      if (!w || !facts || (*w)["bounds"]["x"] != facts->x || (*w)["bounds"]["y"] != facts->y) return false;
    }
    return true;
  });
  ASSERT_TRUE(settled) << run.out;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.back(), '\n');
  EXPECT_EQ(run.reply["ok"], true);

  for (unsigned long id : expected) {
    SCOPED_TRACE("window " + std::to_string(id));
    const json* w = entryFor(windows, id);
    ASSERT_NE(w, nullptr);
    const auto facts = testing::xWindowFacts(id);
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ((*w)["bounds"], json({{"x", facts->x}, {"y", facts->y}, {"width", facts->width},
                                    {"height", facts->height}}));
    ASSERT_TRUE(facts->pid.has_value());
    EXPECT_EQ((*w)["pid"], *facts->pid);
    EXPECT_EQ((*w)["title"], facts->title.value_or(""));
    for (const char* key : {"windowId", "pid", "layer"}) EXPECT_TRUE((*w)[key].is_number_integer()) << key;
    EXPECT_EQ((*w).size(), 7u);
  }
  EXPECT_EQ((*entryFor(windows, fixtureWindows[0]))["owner"], "vesk-fixture");
  EXPECT_EQ((*entryFor(windows, plain.id()))["layer"], 0);
  EXPECT_NE((*entryFor(windows, tiny.id()))["layer"], 0);  // override-redirect: a pop-up, listed all the same
  EXPECT_EQ(entryFor(windows, onePixel.id()), nullptr);
  EXPECT_EQ(entryFor(windows, thin.id()), nullptr);
  for (const json& w : windows) {
    EXPECT_GT(w["windowId"].get<std::int64_t>(), 0);
    EXPECT_GT(w["bounds"]["width"].get<double>(), 1);
    EXPECT_GT(w["bounds"]["height"].get<double>(), 1);
  }

  // Arguments change nothing.
  for (const std::vector<std::string>& extra : {std::vector<std::string>{"--help"}, {R"({"operation":"status"})", "x"}}) {
    std::vector<std::string> argv = {VESK_PANEROLL_PATH};
    argv.insert(argv.end(), extra.begin(), extra.end());
    ToolRun other = testing::runTool(argv);
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.reply, run.reply) << extra[0];
  }
}

// The owner is the process the X server names for the window's client,
// whatever _NET_WM_PID claims; every shown window is listed, wherever it
// lies.
TEST(PanerollE2e, OwnersComeFromTheServerAndNothingIsFilteredByPlace) {
  struct Case {
    const char* title;
    int x, y;
    bool overrideRedirect;
    std::optional<unsigned long> claimedPid;
  } cases[] = {
      {"claims init's pid", 60, 500, false, 1UL},
      {"claims a pid of 2^31", 300, 500, false, 2147483648UL},
      {"claims 2^32-1", 560, 500, false, 4294967295UL},
      {"pop-up left of the screen", -500, -400, true, std::nullopt},
      {"pop-up right of the screen", 5000, 100, true, std::nullopt},
  };
  std::vector<std::unique_ptr<TestWindow>> made;
  for (const Case& c : cases) {
    TestWindowShape s = shape(c.title, c.x, c.y, 120, 90, c.overrideRedirect);
    s.claimedPid = c.claimedPid;
    made.push_back(std::make_unique<TestWindow>(s));
    ASSERT_TRUE(made.back()->waitMapped());
  }
  json windows;
  ASSERT_TRUE(testing::pollUntil([&] {
    windows = testing::runTool({VESK_PANEROLL_PATH}).reply.value("windows", json::array());
    for (const auto& w : made) {
      if (!entryFor(windows, w->id())) return false;
    }
    return true;
  })) << windows.dump();
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(cases[i].title);
    const json* w = entryFor(windows, made[i]->id());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ((*w)["pid"], getpid());
    if (cases[i].overrideRedirect) {
      EXPECT_EQ((*w)["bounds"]["x"], cases[i].x);
      EXPECT_EQ((*w)["bounds"]["y"], cases[i].y);
    }
  }
}

// With no window there is no owner to name, and paneroll reaches for no
// accessibility bus: the bus it is pointed at sees no connection. The
// display is a second, empty X server (no window manager, no windows).
TEST(PanerollE2e, NoWindowsNoAccessibilityBus) {
  // The first free display after the test desktop's own; the X server's
  // lock file decides which is free.
  const char* ownName = std::getenv("DISPLAY");
  const int own = ownName && ownName[0] == ':' ? std::atoi(ownName + 1) : 120;
  std::unique_ptr<testing::LaunchedApp> server;
  std::string display;
  for (int n = own + 1; n <= own + 9 && !server; ++n) {
    auto x = testing::LaunchedApp::start({"Xvfb", ":" + std::to_string(n), "-displayfd", "1", "-screen", "0",
                                          "640x480x24", "-nolisten", "tcp"});
    if (x && x->waitForLine(std::to_string(n))) server = std::move(x), display = ":" + std::to_string(n);
  }
  ASSERT_TRUE(server) << "no second X server";

  char folder[] = "/tmp/vesk-nobus.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string socketPath = std::string(folder) + "/bus";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  const std::string ownDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  const char* ownBus = std::getenv("AT_SPI_BUS_ADDRESS");
  const std::string ownBusAddress = ownBus ? ownBus : "";
  setenv("DISPLAY", display.c_str(), 1);
  setenv("AT_SPI_BUS_ADDRESS", ("unix:path=" + socketPath).c_str(), 1);
  const ToolRun run = testing::runTool({VESK_PANEROLL_PATH});
  setenv("DISPLAY", ownDisplay.c_str(), 1);
  if (ownBus) {
    setenv("AT_SPI_BUS_ADDRESS", ownBusAddress.c_str(), 1);
  } else {
    unsetenv("AT_SPI_BUS_ADDRESS");
  }

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.reply, json({{"ok", true}, {"windows", json::array()}})) << run.out;
  const int accepted = accept(listener, nullptr, nullptr);
  const int acceptError = errno;
  EXPECT_LT(accepted, 0) << "paneroll connected to the accessibility bus";
  EXPECT_TRUE(acceptError == EAGAIN || acceptError == EWOULDBLOCK) << std::strerror(acceptError);
  if (accepted >= 0) close(accepted);
  close(listener);
  unlink(socketPath.c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace vesk
