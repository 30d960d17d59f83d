// The three tools on applications scaled by their toolkit (GDK_SCALE=2,
// QT_SCALE_FACTOR=2): the toolkit's accessible extents are in logical
// pixels, the X server's geometry in device pixels, and the tools share
// one space, the device pixels of the window list. Runs on the private
// desktop of tests/desktop/run-in-desktop.sh.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/desktop/desktop_apps.h"
#include "tests/support/tool_runner.h"

namespace vesk {
namespace {

using nlohmann::json;
using testing::LaunchedApp;
using testing::ToolRun;

ToolRun tool(const char* program, const json& request) { return testing::runTool({program, request.dump()}); }

struct ScaledApp {
  const char* name;  // the accessible application name the tools take
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
};

// The application's one normal window in paneroll's list.
json listedWindow(pid_t pid) {
  json found;
  for (const json& w : testing::runTool({VESK_PANEROLL_PATH}).reply.value("windows", json::array())) {
    if (w.value("pid", 0) == pid && w.value("layer", -1) == 0) found = w;
  }
  return found;
}

// The root window's position and size as uiscout describes it, in
// paneroll's shape.
json rootBounds(const std::string& app) {
  ToolRun run = tool(VESK_UISCOUT_PATH, {{"operation", "tree"}, {"app", app}, {"maxDepth", 0}});
  const json root = run.reply.value("root", json::object());
  if (!root.contains("position") || !root.contains("size")) return json();
  return {{"x", root["position"][0]}, {"y", root["position"][1]}, {"width", root["size"][0]},
          {"height", root["size"][1]}};
}

class ScaledE2e : public ::testing::TestWithParam<ScaledApp> {};

TEST_P(ScaledE2e, OneCoordinateSpaceAcrossTheTools) {
  const ScaledApp& a = GetParam();
  auto app = LaunchedApp::start(a.argv, a.env);
  ASSERT_TRUE(app);
  ASSERT_FALSE(testing::waitForClientWindows(app->pid(), 1).empty());
  ASSERT_TRUE(testing::waitForAccessible(app->pid()));

  // The root's position and size are paneroll's bounds.
  json listed, root;
  ASSERT_TRUE(testing::pollUntil([&] {
    listed = listedWindow(app->pid());
    root = rootBounds(a.name);
    return !listed.is_null() && listed["bounds"] == root;
  })) << "paneroll " << listed.dump() << " uiscout " << root.dump();

  // A move lands where it was asked, read back through paneroll.
  json request = {{"operation", "window_set"}, {"app", a.name}, {"position", {50, 40}}};
  ToolRun run = tool(VESK_UISCOUT_PATH, request);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.reply["results"], (json{{"position", 0}}));
  EXPECT_TRUE(testing::pollUntil([&] {
    listed = listedWindow(app->pid());
    return !listed.is_null() && listed["bounds"]["x"] == 50 && listed["bounds"]["y"] == 40 &&
           rootBounds(a.name) == listed["bounds"];
  })) << listed.dump();

  // Minimise, restore and raise find the window.
  for (const json& change : {json{{"minimized", true}}, json{{"minimized", false}}, json{{"raise", true}}}) {
    SCOPED_TRACE(change.dump());
    request = {{"operation", "window_set"}, {"app", a.name}};
    request.update(change);
    run = tool(VESK_UISCOUT_PATH, request);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.reply["results"], json({{change.begin().key(), 0}})) << run.out;
  }
}

std::string caseName(const ::testing::TestParamInfo<ScaledApp>& info) {
  static constexpr const char* kNames[] = {"Qt", "Gtk", "QtDialog"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(
    Toolkits, ScaledE2e,
    ::testing::Values(ScaledApp{"vesk-fixture", {VESK_FIXTURE_PATH, "--position", "100,90"}, {{"QT_SCALE_FACTOR", "2"}}},
                      ScaledApp{"gtk3-widget-factory", {"gtk3-widget-factory"}, {{"GDK_SCALE", "2"}}},
                      // Its top level is a "filler", not a frame.
                      ScaledApp{"qt6ct", {"qt6ct"}, {{"QT_SCALE_FACTOR", "2"}}}),
    caseName);

// safepress's bounds check holds on a scaled application: paneroll's
// bounds are the bounds its accessible window reports.
TEST(ScaledGuardedPress, PressesWithTheWindowListsBounds) {
  auto fixture = LaunchedApp::start({VESK_FIXTURE_PATH, "--position", "100,90"}, {{"QT_SCALE_FACTOR", "2"}});
  ASSERT_TRUE(fixture && fixture->waitForLine("ready " + std::to_string(fixture->pid())));
  ASSERT_TRUE(testing::waitForAccessible(fixture->pid()));
  json window;
  ASSERT_TRUE(testing::pollUntil([&] { return !(window = listedWindow(fixture->pid())).is_null(); }));
  ToolRun found = tool(VESK_UISCOUT_PATH, {{"operation", "find"}, {"app", "vesk-fixture"}, {"query", "Press me"},
                                           {"role", "AXButton"}, {"exact", true}});
  const json matches = found.reply.value("matches", json::array());
  ASSERT_EQ(matches.size(), 1u) << found.out;
  json element = {{"role", "AXButton"}};
  for (const char* key : {"title", "description", "value"}) {
    if (matches[0].contains(key)) element[key] = matches[0][key];
  }
  ToolRun press = tool(VESK_SAFEPRESS_PATH, {{"operation", "guarded_press"}, {"app", window["owner"]},
                                             {"expectedPid", window["pid"]}, {"expectedWindowId", window["windowId"]},
                                             {"expectedBounds", window["bounds"]}, {"expectedElement", element},
                                             {"path", matches[0]["path"]}});
  EXPECT_EQ(press.status, 0) << press.out;
  EXPECT_TRUE(fixture->waitForLine("pressed 1"));
}

}  // namespace
}  // namespace vesk
