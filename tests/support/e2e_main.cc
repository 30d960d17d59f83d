// main() of every end-to-end test program. Off the private desktop nothing
// runs and the program fails with the reason: an end-to-end suite that
// skipped its cases would pass without having checked anything, and one run
// on a person's own session would operate their applications.
#include <gtest/gtest.h>

#include "tests/support/private_desktop.h"

namespace {

class PrivateDesktop : public ::testing::Environment {
 public:
  // A fatal failure here stops every suite before it starts.
  void SetUp() override {
    if (!vesk::testing::privateDesktopPresent()) GTEST_FAIL() << vesk::testing::kNeedsPrivateDesktop;
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new PrivateDesktop);
  return RUN_ALL_TESTS();
}
