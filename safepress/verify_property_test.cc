// Over many random worlds, and random changes while the checks run: a press
// happens only on a button whose every identity held when the re-check
// began, and an untouched valid world is always pressed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "safepress/testing/test_oracle.h"
#include "safepress/testing/test_world.h"
#include "safepress/verify.h"

namespace vesk::safepress {
namespace {

using testing::PressWorld;

class SeededChooser final : public testing::Chooser {
 public:
  explicit SeededChooser(unsigned seed) : rng_(seed) {}
  unsigned below(unsigned n) override { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;
};

TEST(SafepressVerifyProperty, PressesOnlyWhenEveryIdentityHeldAtTheRecheck) {
  const char* seedText = std::getenv("VESK_PROPERTY_SEED");
  const unsigned base = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 20240611u;
  constexpr int kCases = 4000;
  int pressed = 0, refusedAfterChange = 0;
  for (int i = 0; i < kCases; ++i) {
    const unsigned seed = base + static_cast<unsigned>(i);
    SeededChooser choose(seed);
    PressWorld world;
    std::string story = "changes before:";
    for (unsigned n = choose.below(3); n > 0; --n) story += " " + std::to_string(perturb(world, choose, false));
    story += "; during:";

    // Up to two changes at random moments of the run, none after the
    // re-check has begun: the re-check is the last look before the press.
    std::vector<int> moments;
    for (unsigned n = choose.below(3); n > 0; --n) moments.push_back(1 + static_cast<int>(choose.below(45)));
    int call = 0;
    bool recheckBegun = false, changed = false;
    std::optional<platform::RunningApp> process = world.app->record();
    world.fake.setHook([&](std::string_view operation) {
      ++call;
      for (int m : moments) {
        if (m == call && !recheckBegun) {
          story += " " + std::to_string(perturb(world, choose, true)) + "@" + std::string(operation);
          changed = true;
        }
      }
      if (operation == "copyAttributeValue" && world.fake.calls("copyAttributeValue:AXWindows") == 2) {
        recheckBegun = true;
      }
      if (operation == "runningApplicationWithPid") {
        const platform::FakeApp* app = world.fake.app(PressWorld::kPid);
        process = app ? std::optional(app->record()) : std::nullopt;
      }
    });
    const ToolReply reply = world.run();
    world.fake.setHook(nullptr);

    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + story + ", reply " + reply.json);
    ASSERT_TRUE(reply.status == 0 || reply.status == 12) << reply.status;
    const std::optional<platform::Element> target = testing::validTarget(world, world.expected, process);
    if (reply.status == 0) {
      ++pressed;
      ASSERT_EQ(world.fake.performed().size(), 1u);
      ASSERT_TRUE(target.has_value()) << "pressed although an identity did not hold";
      ASSERT_EQ(world.fake.performed()[0].element, *target);
    } else {
      ASSERT_TRUE(world.fake.performed().empty());
      ASSERT_TRUE(changed || !target.has_value()) << "a valid, untouched world was refused";
      refusedAfterChange += changed;
    }
  }
  // The generator must reach both sides of the property.
  EXPECT_GT(pressed, kCases / 10);
  EXPECT_GT(refusedAfterChange, kCases / 10);
}

}  // namespace
}  // namespace vesk::safepress
