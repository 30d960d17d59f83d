// A slow application: every reply from the accessibility bus reaches the
// tool 0.6 s late (under the 1 s a call may take), through a relay of
// slow_bus_proxy.py. Runs on the private desktop of
// tests/desktop/run-in-desktop.sh.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/linux_platform.h"
#include "tests/desktop/desktop_apps.h"
#include "tests/support/tool_runner.h"
#include "toolcore/reply.h"
#include "uiscout/uiscout.h"

namespace vesk {
namespace {

using nlohmann::json;
using testing::LaunchedApp;

// The accessibility bus's socket path, as its launcher gives it.
std::string accessibilityBusPath() {
  const std::string reply = testing::runCommand({"dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply",
                                                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
  const std::size_t at = reply.find("unix:path=");
  if (at == std::string::npos) return "";
  const std::size_t from = at + 10;
  return reply.substr(from, reply.find_first_of(",\"", from) - from);
}

// A private folder, removed with everything in it when the test ends.
struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/vesk-slow-XXXXXX";
    if (::mkdtemp(name) != nullptr) path = name;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

struct Relayed {
  json reply;
  int calls = -1;  // method calls the tool sent through the relay
};

// A tree of the application read through a relay that makes every reply
// `delay` seconds late.
Relayed treeThroughRelay(const std::string& dir, const std::string& bus, pid_t app, const char* delay) {
  const std::string socket = dir + "/relay-" + delay;
  const std::string count = dir + "/calls-" + delay;
  auto relay = LaunchedApp::start({"/usr/bin/python3", VESK_SLOW_BUS_PROXY, socket, bus, delay, count});
  Relayed out;
  if (!relay || !relay->waitForLine("listening")) return out;
  testing::ToolRun run = testing::runTool(
      {VESK_UISCOUT_PATH, json{{"operation", "tree"}, {"pid", app}, {"maxDepth", 3}}.dump()},
      {.env = {{"AT_SPI_BUS_ADDRESS", "unix:path=" + socket}}});
  out.reply = run.reply;
  std::ifstream in(count);
  in >> out.calls;
  return out;
}

// The fixture application, the accessibility bus's socket, and a folder for
// the relay's socket and count.
class SlowApplication : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_ = testing::startFixture({"--title", "Slow"});
    ASSERT_TRUE(fixture_ && fixture_->waitForLine("ready " + std::to_string(fixture_->pid())));
    ASSERT_TRUE(testing::waitForAccessible(fixture_->pid()));
    bus_ = accessibilityBusPath();
    ASSERT_FALSE(bus_.empty());
    ASSERT_FALSE(dir_.path.empty());
  }

  std::unique_ptr<LaunchedApp> fixture_;
  std::string bus_;
  TempDir dir_;
};

// Facts read together are used together however late they arrive: a slow
// application is asked no more often than a quick one (before, a tree of a
// few elements cost ten times the calls and most of a minute).
TEST_F(SlowApplication, LateRepliesAreNotAskedForAgain) {
  const Relayed quick = treeThroughRelay(dir_.path, bus_, fixture_->pid(), "0");
  const Relayed slow = treeThroughRelay(dir_.path, bus_, fixture_->pid(), "0.6");
  ASSERT_TRUE(quick.reply.is_object() && quick.reply.value("ok", false)) << quick.reply.dump();
  ASSERT_TRUE(slow.reply.is_object() && slow.reply.value("ok", false)) << slow.reply.dump();
  EXPECT_EQ(slow.reply["nodes"], quick.reply["nodes"]);
  ASSERT_GT(quick.calls, 0);
  EXPECT_LE(slow.calls, quick.calls + quick.calls / 4 + 4) << "quick " << quick.calls << ", slow " << slow.calls;
}

// A request has one deadline for all its calls: past it, a slow application
// is reported as not answering, never as the part of its tree read so far.
TEST_F(SlowApplication, ARequestPastItsDeadlineIsRefusedNotCutShort) {
  const std::string socket = dir_.path + "/relay";
  auto relay =
      LaunchedApp::start({"/usr/bin/python3", VESK_SLOW_BUS_PROXY, socket, bus_, "0.6", dir_.path + "/calls"});
  ASSERT_TRUE(relay && relay->waitForLine("listening"));
  const char* before = std::getenv("AT_SPI_BUS_ADDRESS");
  const std::string saved = before != nullptr ? before : "";
  ASSERT_EQ(::setenv("AT_SPI_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1), 0);
  struct Restore {
    std::string value;
    bool had;
    ~Restore() { had ? ::setenv("AT_SPI_BUS_ADDRESS", value.c_str(), 1) : ::unsetenv("AT_SPI_BUS_ADDRESS"); }
  } restore{saved, before != nullptr};

  // A tree takes several round trips of 0.6 s each (the other case reads
  // it whole through the same relay); 1.5 s is not enough for it.
  const std::vector<std::string> args = {json{{"operation", "tree"}, {"pid", fixture_->pid()}, {"maxDepth", 3}}.dump()};
  platform::LinuxPlatform limited;
  limited.limitRequestTo(std::chrono::milliseconds(1500));
  const toolcore::ToolReply cut = uiscout::runUiscout(limited, args);
  const json reply = json::parse(cut.json, nullptr, false);
  ASSERT_TRUE(reply.is_object()) << cut.json;
  EXPECT_FALSE(reply.value("ok", true)) << cut.json;
  EXPECT_FALSE(reply.contains("nodes")) << "no part of a tree passes for all of it: " << cut.json;
  EXPECT_NE(cut.status, 0);
}

}  // namespace
}  // namespace vesk
