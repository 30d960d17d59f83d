/*
 * Runs one table of element snapshots through isShownForPress, each row giving states, extents,
 * role, toolkit and version with the expected answer. No bus or running application is needed,
 * since the function works on plain values.
 */
#include "platform/linux/atspi/atspi_reachable.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/linux/atspi/atspi_protocol.h"

namespace vesk::platform::atspi {
namespace {

// The one is 64 bits wide so that positions in the state set's high word, 32 and up, can be built
// too.
constexpr std::uint64_t bit(int state) { return std::uint64_t{1} << state; }

// Some rows differ in a single input to isolate one rule. A placed push button with VISIBLE alone
// passes for GTK 4.8.3 and fails for GTK 3.24.38, so only the version decides between them.
TEST(AtspiReachableTest, OnlyWhatIsOnScreenIsPressed) {
  // Used with a 1x1 size in the rows below, so that the position and not the size is what fails
  // the push button.
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // ENABLED has no say in the result; VISIBLE and SHOWING are the bits the function tests.
  const std::uint64_t shown = bit(kStateVisible) | bit(kStateShowing) | bit(kStateEnabled);
  const Extents placed{10, 20, 80, 30};
  struct Case {
    const char* what;
    std::uint64_t states;
    std::optional<Extents> extents;
    const char* role;
    const char* toolkit;
    const char* version;
    bool pressed;
  } const cases[] = {
      {"a button on screen", shown, placed, "push button", "GTK", "", true},
      {"no Component: the states decide", shown, std::nullopt, "push button", "Qt", "", true},
      {"GTK 4, a hidden stack page's button: 0x0", bit(kStateVisible), Extents{0, 0, 0, 0}, "push button", "GTK",
       "4.8.3", false},
      {"GTK 4 never sets SHOWING", bit(kStateVisible), placed, "push button", "GTK", "4.8.3", true},
      {"GTK 3 does", bit(kStateVisible), placed, "push button", "GTK", "3.24.38", false},
      {"0 wide", shown, Extents{5, 5, 0, 20}, "push button", "GTK", "", false},
      {"0 high", shown, Extents{5, 5, 20, 0}, "push button", "GTK", "", false},
      {"GTK 3, unmapped: visible, not showing, 1x1", bit(kStateVisible), Extents{3, 4, 1, 1}, "push button",
       "GTK", "", false},
      {"Qt, a hidden button: neither state", bit(kStateEnabled), Extents{0, 0, 0, 0}, "push button", "Qt", "", false},
      {"nowhere", shown, Extents{kMin, kMin, 1, 1}, "push button", "GTK", "", false},
      {"a closed menu's item", bit(kStateEnabled), Extents{kMin, kMin, 1, 1}, "menu item", "GTK", "", true},
      {"a closed menu's check item", bit(kStateEnabled), placed, "check menu item", "Qt", "", true},
      {"a page's button scrolled out of view", bit(kStateVisible), placed, "push button", "Chromium", "", true},
      {"Gecko content not laid out yet", bit(kStateVisible), Extents{-1, -1, -1, -1}, "push button", "Gecko", "",
       true},
      {"a page's hidden element", bit(kStateShowing), placed, "push button", "Gecko", "", false},
  };
  for (const Case& c : cases) {
    // Adds the row's description to a failure, which would otherwise point at the same line for
    // every row.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isShownForPress(c.states, c.extents, c.role, c.toolkit, c.version), c.pressed);
  }
}

}  // namespace
}  // namespace vesk::platform::atspi
