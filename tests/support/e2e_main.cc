// main() of every end-to-end test program. Off the private desktop no case
// runs and every case fails with the reason: an end-to-end suite that
// skipped its cases would pass without having checked anything, and one run
// on a person's own session would operate their applications.
#include <gtest/gtest.h>

#include "tests/support/private_desktop.h"

namespace {

// A fatal failure in the global set-up keeps every suite from starting (no
// SetUpTestSuite, no test body); GoogleTest then reports the cases skipped.
class PrivateDesktop : public ::testing::Environment {
 public:
  void SetUp() override { GTEST_FAIL() << vesk::testing::kNeedsPrivateDesktop; }
};

// ...so each case is failed as well, with the reason, where the summary
// lists it.
class FailEachCase : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { ADD_FAILURE() << vesk::testing::kNeedsPrivateDesktop; }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!vesk::testing::privateDesktopPresent()) {
    ::testing::AddGlobalTestEnvironment(new PrivateDesktop);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailEachCase);
  }
  return RUN_ALL_TESTS();
}
