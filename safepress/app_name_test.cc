// A name that uiscout finds an application by is a name safepress accepts
// for it, and the other way round: both run the shared table of names.
#include <gtest/gtest.h>

#include "safepress/testing/test_world.h"
#include "toolcore/app_name_cases.h"
#include "uiscout/testing/test_support.h"

namespace vesk::safepress {
namespace {

using toolcore::testing::AppNameCase;

TEST(AppNameAgreement, UiscoutFindsWhatSafepressAccepts) {
  for (const AppNameCase& c : toolcore::testing::appNameCases()) {
    testing::PressWorld world;
    world.app->localizedName(c.name).bundleIdentifier(c.bundleId).bundleURL(c.bundleUrl).executableURL(c.executable);
    world.expected.app = c.requested;
    const ToolReply pressed = world.run();
    const uiscout::Outcome found = uiscout::run(world.fake, {{"operation", "frontmost"}, {"app", c.requested}});

    EXPECT_EQ(pressed.status, c.answers ? kExitAnswered : kExitRefused) << c.what << ": " << pressed.json;
    if (!c.answers) {
      EXPECT_NE(pressed.json.find(kAppNamePidMismatch), std::string::npos) << c.what;
    }
    EXPECT_EQ(found.status, c.answers ? uiscout::kExitOk : uiscout::kExitAppNotFound) << c.what << ": " << found.text;
    if (c.answers) {
      EXPECT_EQ(found.reply.value("pid", 0), testing::PressWorld::kPid) << c.what;
    }
  }
}

}  // namespace
}  // namespace vesk::safepress
