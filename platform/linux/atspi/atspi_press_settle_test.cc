/*
 * Drives the release polling with scripted looks instead of a real application, counting looks and
 * pauses so that both the result and the moment of stopping are checked. Each result then goes
 * through settledPress, as after an accepted press.
 */
#include "platform/linux/atspi/atspi_press_settle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/linux/atspi/atspi_protocol.h"

namespace vesk::platform::atspi {
namespace {

// The shift is done in 64 bits because state numbers may lie beyond the width of an int.
constexpr std::uint64_t bit(int s) { return std::uint64_t{1} << s; }
constexpr std::uint64_t kUp = bit(kStateEnabled) | bit(kStateVisible) | bit(kStateShowing);
constexpr std::uint64_t kDown = kUp | bit(kStatePressed);

TEST(AtspiPressSettleTest, AReleaseIsSeenOnlyOnAnElementThatIsStillThere) {
  struct Case {
    const char* what;
    std::vector<PressLook> looks;  // the last one repeats
    AXError released;
    int looksTaken;
  } cases[] = {
      {"never held down (GTK, Qt Quick)", {{kAXErrorSuccess, kUp}}, kAXErrorSuccess, 1},
      {"held down, then up: the click fired",
       {{kAXErrorSuccess, kDown}, {kAXErrorSuccess, kDown}, {kAXErrorSuccess, kUp}}, kAXErrorSuccess, 3},
      {"destroyed while held down", {{kAXErrorSuccess, kDown}, {kAXErrorInvalidUIElement, 0}},
       kAXErrorInvalidUIElement, 2},
      {"defunct while held down", {{kAXErrorSuccess, kDown}, {kAXErrorSuccess, kUp | bit(kStateDefunct)}},
       kAXErrorInvalidUIElement, 2},
      {"application stops answering", {{kAXErrorSuccess, kDown}, {kAXErrorCannotComplete, 0}},
       kAXErrorCannotComplete, 2},
      {"held down for good", {{kAXErrorSuccess, kDown}}, kAXErrorCannotComplete, 5},
  };
  for (const Case& c : cases) {
    int taken = 0;
    int pauses = 0;
    auto look = [&] {
      // The index stops at the last look: "held down for good" lists one, and all five calls get
      // it.
      const PressLook& l = c.looks[std::min<size_t>(static_cast<size_t>(taken), c.looks.size() - 1)];
      ++taken;
      return l;
    };
    const AXError released = awaitRelease(look, [&] { ++pauses; }, 5);
    EXPECT_EQ(released, c.released) << c.what;
    EXPECT_EQ(taken, c.looksTaken) << c.what;
    // No pause comes before the first look or after the last, so three looks make two pauses.
    EXPECT_EQ(pauses, taken - 1) << c.what;
    // After an accepted press, only a release seen proves the click.
    EXPECT_EQ(settledPress(released), released == kAXErrorSuccess ? kAXErrorSuccess : kAXErrorCannotComplete)
        << c.what;
  }
}

TEST(AtspiPressSettleTest, OnlyQtClicksAfterItAnswers) {
  EXPECT_TRUE(clicksAfterReply("Qt"));
  EXPECT_TRUE(clicksAfterReply("QT"));
  // "Qtk" and "Q" fail on length alone, whatever their first letters.
  for (const char* other : {"GTK", "gtk+", "Gecko", "Chromium", "VCL", "", "Qtk", "Q"}) {
    EXPECT_FALSE(clicksAfterReply(other)) << other;
  }
}

}  // namespace
}  // namespace vesk::platform::atspi
