/*
 * Checks the name matching against the shared table of cases, then the empty name and the two path
 * helpers on their own.
 */
#include "toolcore/app_name.h"

#include <gtest/gtest.h>

#include "toolcore/app_name_cases.h"

namespace vesk::toolcore {
namespace {

TEST(AppName, OneLocaleIndependentLowerCaseMappingOnEveryText) {
  for (const testing::AppNameCase& c : testing::appNameCases()) {
    platform::RunningApp app;
    // Same for each row: no expected verdict depends on the pid.
    app.pid = 42;
    app.localizedName = c.name;
    app.bundleIdentifier = c.bundleId;
    app.bundleURL = c.bundleUrl;
    app.executableURL = c.executable;
    EXPECT_EQ(answersToName(app, c.requested), c.answers) << c.what;
  }
}

// Both texts are present but empty, so plain equality with the empty request would succeed; the
// match has to be refused all the same.
TEST(AppName, AnEmptyNameMatchesNothing) {
  platform::RunningApp app;
  app.localizedName = "";
  app.bundleIdentifier = "";
  EXPECT_FALSE(answersToName(app, ""));
}

TEST(AppName, PathPieces) {
  EXPECT_EQ(lastPathComponent("/a/b.app/"), "b.app");
  EXPECT_EQ(lastPathComponent("b"), "b");
  EXPECT_EQ(lastPathComponent(""), "");
  // A path of slashes alone keeps one of them, unlike the empty path, which stays empty.
  EXPECT_EQ(lastPathComponent("///"), "/");
  EXPECT_EQ(withoutExtension("b.app"), "b");
  // Just the last extension goes, and a leading dot does not start one.
  EXPECT_EQ(withoutExtension("b.tar.gz"), "b.tar");
  EXPECT_EQ(withoutExtension(".hidden"), ".hidden");
  EXPECT_EQ(withoutExtension("b"), "b");
}

}  // namespace
}  // namespace vesk::toolcore
