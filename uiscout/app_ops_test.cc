/*
 * Tests the choice of application and the three whole-application operations against a fake
 * platform. AppForTest holds applications whose texts differ in telling ways and calls appFor
 * directly or through run(); AppOpsTest holds one application with two windows and sends whole
 * requests through run(), comparing reply text and exit status. Hooks and forced results on the
 * fake stand for late windows, refusals and failed reads.
 */
#include "uiscout/app_ops.h"

#include <gtest/gtest.h>

#include <limits>

#include "uiscout/testing/test_support.h"

namespace vesk::uiscout {
namespace {

using platform::FakeApp;
using platform::FakePlatform;

// Five applications, each there for one or more rows of the matching table.
class AppForTest : public ::testing::Test {
 protected:
  AppForTest() {
    // The name, the launcher file and the executable all differ, so each row shows which text was
    // matched.
    p.addApp(10, "Text Editor")
        .bundleIdentifier("org.example.TextEditor")
        .bundleURL("/usr/share/applications/editor-launcher.desktop")
        .executableURL("/usr/bin/text-editor");
    p.addApp(20, "\u00C9cran").bundleIdentifier("org.example.Screen").executableURL("/opt/ecran/ecran.bin");
    // This name and the next differ only in letter case, so the order of adding them decides who
    // answers to "twin"; their identifiers still tell them apart.
    p.addApp(30, "Twin").bundleIdentifier("org.example.TwinA");
    p.addApp(31, "twin").bundleIdentifier("org.example.TwinB");
    // Has neither name nor identifier, and its path ends in a slash: "viewer" must still be found
    // as the last component.
    p.addApp(40).executableURL("/usr/lib/viewer/");
    // Frontmost is the second twin, not the first application, so falling back to the frontmost
    // cannot be mistaken for taking the first in the list.
    p.setFrontmost(31);
  }
  FakePlatform p;
};

TEST_F(AppForTest, MatchesWholeTextsIgnoringCase) {
  struct Case {
    std::optional<std::string> requested;
    pid_t expected;  // 0: nothing found
  };
  const Case cases[] = {
      {"text editor", 10},
      {"TEXT EDITOR", 10},
      {"ORG.EXAMPLE.TEXTEDITOR", 10},
      {"Editor-Launcher", 10},           // bundle file name without its extension
      {"editor-launcher.desktop", 0},    // ... but never with it
      {"Text-Editor", 10},               // executable file name
      {"ecran.bin", 20},                 // executable name keeps its extension
      {"ecran", 0},
      {"\u00E9CRAN", 20},                // non-ASCII letters change case too
      {"Ecran", 0},
      {" Text Editor", 0},               // nothing is trimmed
      {"Text Editor ", 0},
      {"Text", 0},                       // a part of a name is not a match
      {"twin", 30},                      // the first in launch order wins
      {"org.example.twinb", 31},
      {"viewer", 40},
      {"", 31},                          // empty: the frontmost application
      {std::nullopt, 31},
  };
  for (const Case& c : cases) {
    std::optional<platform::RunningApp> found = appFor(p, c.requested);
    // No result is turned into pid 0, which none of the applications has.
    EXPECT_EQ(found ? found->pid : 0, c.expected) << c.requested.value_or("<absent>");
  }
}

TEST_F(AppForTest, NonTextAppMemberMeansFrontmost) {
  // The number 10 is also the pid of a running application; the answer 31 shows that it is not
  // taken as one.
  Outcome o = run(p, Json{{"operation", "frontmost"}, {"app", 10}});
  EXPECT_EQ(o.reply["pid"], 31);
  p.setFrontmost(std::nullopt);
  // Without a frontmost application a request that names none has nothing to act on, while one
  // that names "Twin" still succeeds.
  EXPECT_EQ(run(p, Json{{"operation", "frontmost"}}).status, kExitAppNotFound);
  EXPECT_EQ(run(p, Json{{"operation", "frontmost"}, {"app", "Twin"}}).status, 0);
}

// Both identity keys stay in the reply as "" when the application lacks the texts, so readers can
// rely on their presence.
TEST_F(AppForTest, MissingNamesReadAsEmptyText) {
  Outcome o = run(p, Json{{"operation", "frontmost"}, {"app", "viewer"}});
  EXPECT_EQ(o.text, R"({"app":"","bundleId":"","ok":true,"pid":40,"windows":[]})");
  EXPECT_EQ(o.status, 0);
}

class AppOpsTest : public ::testing::Test {
 protected:
  FakePlatform p;
  // Must be declared after p: members are initialised in order of declaration, and this one calls
  // p.addApp.
  FakeApp& app = p.addApp(10, "Editor").bundleIdentifier("org.example.Editor");
  AppOpsTest() {
    app.addWindow("One", platform::Rect{1, 2, 300, 200});
    app.addWindow("Two");
    // A child that is not a window; the window counts below must leave it out.
    app.root().addChild("AXMenuBar");
    p.setFrontmost(10);
  }
};

TEST_F(AppOpsTest, ActivateCountsWindowsAfterThePause) {
  // The extra window appears during the pause itself, so counting before the pause would give 2
  // instead of the 3 expected below.
  p.setHook([&](std::string_view op) {
    if (op == "sleepFor") app.addWindow("Late");
  });
  Outcome o = run(p, Json{{"operation", "activate"}, {"app", "editor"}});
  EXPECT_EQ(o.text, R"({"app":"Editor","bundleId":"org.example.Editor","ok":true,"pid":10,"windowCount":3})");
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(p.activations().size(), 1u);
  // The two activation flags or-ed together.
  EXPECT_EQ(p.activations()[0].options, 3u);
  EXPECT_EQ(p.sleeps(), std::vector<double>{0.4});
}

// Refusal changes "ok" and the exit status, nothing else: the pause, the count of 2 and the
// absence of an "error" member stay as in a plain reply.
TEST_F(AppOpsTest, RefusedActivationStillPausesAndCounts) {
  app.activateResult(false);
  Outcome o = run(p, Json{{"operation", "activate"}});
  EXPECT_EQ(o.reply["ok"], false);
  EXPECT_EQ(o.reply["windowCount"], 2);
  EXPECT_FALSE(o.reply.contains("error"));
  EXPECT_EQ(o.status, 10);
  EXPECT_EQ(p.sleeps(), std::vector<double>{0.4});
}

TEST_F(AppOpsTest, UnreadableWindowListCountsZero) {
  // A list that holds text instead of elements is present but unusable, and counts as no windows.
  app.root().set("AXWindows", platform::Value(platform::List{platform::Value("w")}));
  EXPECT_EQ(run(p, Json{{"operation", "activate"}}).reply["windowCount"], 0);
  // The stored value is removed first, then the read itself is made to fail.
  app.root().unset("AXWindows").failRead("AXWindows", platform::kAXErrorCannotComplete);
  EXPECT_EQ(run(p, Json{{"operation", "activate"}}).reply["windowCount"], 0);
  // A list the application answered but could not give; one it did not
  // answer at all is no empty list (uiscout_test.cc).
  app.root().failRead("AXWindows", platform::kAXErrorFailure);
  Outcome o = run(p, Json{{"operation", "frontmost"}});
  EXPECT_EQ(o.reply["windows"], Json::array());
  EXPECT_EQ(o.status, 0);
}

// The request names no application, so the frontmost one is meant; the second application is there
// to show that nothing else is ended.
TEST_F(AppOpsTest, TerminateTargetsTheFrontmostApplication) {
  p.addApp(20, "Other");
  Outcome o = run(p, Json{{"operation", "terminate"}});
  EXPECT_EQ(o.text, R"({"app":"Editor","bundleId":"org.example.Editor","ok":true,"pid":10})");
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(app.terminated());
  ASSERT_EQ(p.terminations().size(), 1u);  // the other application is left alone
  EXPECT_EQ(p.terminations()[0].pid, 10);
  // Quitting is requested without any pause, unlike activation.
  EXPECT_TRUE(p.sleeps().empty());
}

// The refusal reaches the reply as "ok": false and status 11, and the application keeps running.
TEST_F(AppOpsTest, RefusedTermination) {
  app.terminateResult(false);
  Outcome o = run(p, Json{{"operation", "terminate"}, {"app", "Editor"}});
  EXPECT_EQ(o.reply["ok"], false);
  EXPECT_FALSE(o.reply.contains("error"));
  EXPECT_EQ(o.status, 11);
  EXPECT_FALSE(app.terminated());
}

TEST_F(AppOpsTest, FrontmostDescribesEveryWindowWithItsIndex) {
  // windowIndex has no effect on this operation: both windows are described although 1 is asked
  // for.
  Outcome o = run(p, Json{{"operation", "frontmost"}, {"windowIndex", 1}});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.reply["app"], "Editor");
  EXPECT_EQ(o.reply["bundleId"], "org.example.Editor");
  ASSERT_EQ(o.reply["windows"].size(), 2u);
  // Coordinates are doubles and so print as 1.0, not 1. "actions" is there even when empty, while
  // attributes the window lacks, such as a subrole, leave no key.
  EXPECT_EQ(o.reply["windows"][0].dump(),
            R"({"actions":[],"index":0,"path":[],"position":[1.0,2.0],"role":"AXWindow","size":[300.0,200.0],)"
            R"("title":"One"})");
  EXPECT_EQ(o.reply["windows"][1]["index"], 1);
  EXPECT_EQ(o.reply["windows"][1]["title"], "Two");
}

TEST_F(AppOpsTest, NonFiniteCoordinateWritesNothing) {
  // Only the second window has the bad coordinate, yet the first window's description is dropped
  // with it: the reply is written whole or not at all.
  app.windows()[1]->set("AXPosition", platform::Value(platform::Point{0, std::numeric_limits<double>::quiet_NaN()}));
  Outcome o = run(p, Json{{"operation", "frontmost"}});
  EXPECT_EQ(o.text, "");
  EXPECT_EQ(o.status, kExitUnserialisable);
}

}  // namespace
}  // namespace vesk::uiscout
