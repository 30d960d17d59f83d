/*
 * Runs startModeFor() on a table of argument lists and compares the mode it picks with the
 * expected one. Each row becomes a test of its own, named by the row's first field. Together the
 * rows fix the rules: a switch counts only as a whole, exact argument, its position does not
 * matter, and the self-test beats the lab install in either order. A list without a match gives
 * the window.
 */
#include "setup/app/dispatch.h"

#include <gtest/gtest.h>

namespace vesk::setup {
namespace {

struct ModeCase {
  const char* name;
  // GoogleTest finds this by argument-dependent lookup, so a failure prints the row's name instead
  // of raw bytes.
  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
  std::vector<std::string> arguments;
  StartMode mode;
};

class StartModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(StartModeTest, WholeArgumentMatchesOnly) {
  EXPECT_EQ(startModeFor(GetParam().arguments), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(
    Dispatch, StartModeTest,
    ::testing::Values(
        ModeCase{"NoArguments", {"VESKSetup"}, StartMode::kWindow},
        ModeCase{"SelfTest", {"VESKSetup", "--self-test"}, StartMode::kSelfTest},
        ModeCase{"LabInstall", {"VESKSetup", "--lab-install"}, StartMode::kLabInstall},
        ModeCase{"SelfTestWinsFirst", {"VESKSetup", "--self-test", "--lab-install"}, StartMode::kSelfTest},
        ModeCase{"SelfTestWinsLast", {"VESKSetup", "--lab-install", "--self-test"}, StartMode::kSelfTest},
        ModeCase{"AnyPosition", {"VESKSetup", "x", "--lab-install", "-v"}, StartMode::kLabInstall},
        ModeCase{"Capitals", {"VESKSetup", "--Self-Test", "--LAB-INSTALL"}, StartMode::kWindow},
        ModeCase{"AttachedValue", {"VESKSetup", "--self-test=1", "--lab-install=yes"}, StartMode::kWindow},
        ModeCase{"Prefix", {"VESKSetup", "--self-tests", "--lab"}, StartMode::kWindow},
        ModeCase{"SingleDash", {"VESKSetup", "-self-test"}, StartMode::kWindow},
        ModeCase{"Padded", {"VESKSetup", " --self-test"}, StartMode::kWindow},
        // The program name is part of the list, as it is for the platform.
        ModeCase{"ProgramNamedLikeASwitch", {"--self-test"}, StartMode::kSelfTest}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vesk::setup
