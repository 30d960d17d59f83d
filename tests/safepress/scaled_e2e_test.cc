// The three tools on applications scaled by their toolkit (GDK_SCALE=2;
// QT_SCALE_FACTOR=2, 1.5 or 1.25; GTK 3 and 4, Qt 5, Qt 6 and Qt Quick):
// the toolkit's accessible extents are in logical pixels, the X server's
// geometry in device pixels, and the tools share one space, the device
// pixels of the window list. Runs on the private desktop of
// tests/desktop/run-in-desktop.sh.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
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

struct ScaledApp {
  const char* name;  // the accessible application name the tools take
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
};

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
  static constexpr const char* kNames[] = {"Qt", "Gtk", "QtDialog", "Qt5"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(
    Toolkits, ScaledE2e,
    ::testing::Values(ScaledApp{"vesk-fixture", {VESK_FIXTURE_PATH, "--position", "100,90"}, {{"QT_SCALE_FACTOR", "2"}}},
                      ScaledApp{"gtk3-widget-factory", {"gtk3-widget-factory"}, {{"GDK_SCALE", "2"}}},
                      // Its top level is a "filler", not a frame.
                      ScaledApp{"qt6ct", {"qt6ct"}, {{"QT_SCALE_FACTOR", "2"}}},
                      ScaledApp{"speedcrunch", {"speedcrunch"}, {{"QT_SCALE_FACTOR", "1.5"}}}),
    caseName);

struct ClickCase {
  const char* label;
  const char* name;  // the accessible application name the tools take
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
  const char* checkBox;  // the title of enabled check boxes in the window
  // When not 0, the X server's Xft.dpi resource while the application
  // starts (toolkits that follow it scale by dpi / 96).
  int xftDpi = 0;
};

// An X resource set for as long as it lives; the server's resources are
// put back as they were afterwards.
class XResource {
 public:
  explicit XResource(const std::string& line) {
    saved_ = testing::runCommand({"xrdb", "-query"});
    char name[] = "/tmp/vesk-xrdb-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return;
    ::close(fd);
    file_ = name;
    std::ofstream(file_) << line << "\n";
    testing::runCommand({"xrdb", "-merge", file_}, &status_);
  }
  ~XResource() {
    if (file_.empty()) return;
    std::ofstream(file_) << saved_;
    testing::runCommand(saved_.empty() ? std::vector<std::string>{"xrdb", "-remove"}
                                       : std::vector<std::string>{"xrdb", "-load", file_});
    ::unlink(file_.c_str());
  }
  bool set() const { return !file_.empty() && status_ == 0; }

 private:
  std::string saved_;
  std::string file_;
  int status_ = -1;
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.label; }

// One enabled check box (the first, or the one at `path`): its path, its
// value and the point 3 px inside its reported top-left corner, which a
// place off by a window's margin or by a scale misses.
struct Probe {
  json path;
  std::string value;
  int x = 0, y = 0;
};

std::optional<Probe> probe(const ClickCase& c, const json& path) {
  const json reply = tool(VESK_UISCOUT_PATH, {{"operation", "find"}, {"app", c.name}, {"role", "AXCheckBox"},
                                              {"query", c.checkBox}, {"exact", true}, {"maxDepth", 40}})
                         .reply;
  for (const json& m : reply.value("matches", json::array())) {
    if (!m.value("enabled", false) || !m.contains("position")) continue;
    if (!path.is_null() && m["path"] != path) continue;
    return Probe{m["path"], m.value("value", ""), m["position"][0].get<int>() + 3, m["position"][1].get<int>() + 3};
  }
  return std::nullopt;
}

class ReportedPlaceE2e : public ::testing::TestWithParam<ClickCase> {};

// What uiscout reports as an element's place is where the X server's own
// pointer reaches it, wherever the window stands.
TEST_P(ReportedPlaceE2e, AClickWhereAnElementIsReportedReachesIt) {
  const ClickCase& c = GetParam();
  std::optional<XResource> dpi;
  if (c.xftDpi != 0) {
    dpi.emplace("Xft.dpi: " + std::to_string(c.xftDpi));
    ASSERT_TRUE(dpi->set());
  }
  auto app = LaunchedApp::start(c.argv, c.env);
  ASSERT_TRUE(app);
  ASSERT_FALSE(testing::waitForClientWindows(app->pid(), 1).empty());
  ASSERT_TRUE(testing::waitForAccessible(app->pid()));
  ToolRun moved = tool(VESK_UISCOUT_PATH, {{"operation", "window_set"}, {"app", c.name}, {"position", {30, 20}}});
  ASSERT_EQ(moved.status, 0) << moved.out;

  std::optional<Probe> before;
  ASSERT_TRUE(testing::pollUntil([&] { return (before = probe(c, json())).has_value(); }));
  testing::runCommand({"xdotool", "mousemove", std::to_string(before->x), std::to_string(before->y), "click", "1"});
  std::optional<Probe> after;
  EXPECT_TRUE(testing::pollUntil([&] {
    after = probe(c, before->path);
    return after && after->value != before->value;
  })) << "clicked at " << before->x << "," << before->y;
}

INSTANTIATE_TEST_SUITE_P(
    Toolkits, ReportedPlaceE2e,
    ::testing::Values(
        ClickCase{"Gtk4", "gtk4-widget-factory", {"gtk4-widget-factory"}, {{"GSK_RENDERER", "cairo"}}, "checkbutton"},
        ClickCase{"Gtk4Scale2", "gtk4-widget-factory", {"gtk4-widget-factory"},
                  {{"GSK_RENDERER", "cairo"}, {"GDK_SCALE", "2"}}, "checkbutton"},
        ClickCase{"Gtk3", "gtk3-widget-factory", {"gtk3-widget-factory"}, {}, "checkbutton"},
        ClickCase{"Gtk3Scale2", "gtk3-widget-factory", {"gtk3-widget-factory"}, {{"GDK_SCALE", "2"}}, "checkbutton"},
        ClickCase{"QtScale2", "vesk-fixture", {VESK_FIXTURE_PATH}, {{"QT_SCALE_FACTOR", "2"}}, "Remember"},
        ClickCase{"QtScale1_5", "vesk-fixture", {VESK_FIXTURE_PATH}, {{"QT_SCALE_FACTOR", "1.5"}}, "Remember"},
        // Qt Quick: the setup window's own check box.
        ClickCase{"QuickScale2", "VESKSetup", {VESK_SETUP_PATH}, {{"QT_SCALE_FACTOR", "2"}}, "Show code"},
        ClickCase{"QuickScale1_25", "VESKSetup", {VESK_SETUP_PATH}, {{"QT_SCALE_FACTOR", "1.25"}}, "Show code"},
        // Qt follows a display's 192 dpi with a scale of 2 of its own.
        ClickCase{"QtXftDpi192", "vesk-fixture", {VESK_FIXTURE_PATH}, {}, "Remember", 192},
        ClickCase{"QuickXftDpi192", "VESKSetup", {VESK_SETUP_PATH}, {}, "Show code", 192},
        ClickCase{"Gtk3XftDpi192", "gtk3-widget-factory", {"gtk3-widget-factory"}, {}, "checkbutton", 192}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.label); });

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
