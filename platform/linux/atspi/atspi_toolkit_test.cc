/*
 * Runs the toolkit rules on literal names, versions and state sets. Three of the GTK 4 rules share
 * one expected column, so a change that makes one of them differ from the others needs a column of
 * its own here.
 */
#include "platform/linux/atspi/atspi_toolkit.h"

#include <gtest/gtest.h>

#include "platform/linux/atspi/atspi_protocol.h"

namespace vesk::platform::atspi {
namespace {

TEST(AtspiToolkitTest, OnlyGtkFromVersionFourIsWindowRelativeAndNeedsATextEnd) {
  struct Case {
    const char* name;
    const char* version;
    bool relative;
  } cases[] = {
      {"GTK", "4.8.3", true},   {"gtk", "4.12.0", true}, {"GTK+", "3.24.38", false},
      {"GTK", "3.24.38", false}, {"Qt", "6.4.2", false}, {"Gecko", "115.0", false},
      {"GTK", "", false},       {"", "4.8", false},      {"GTK", "four", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isWindowRelativeToolkit(c.name, c.version), c.relative) << c.name << " " << c.version;
    EXPECT_EQ(needsExplicitTextEnd(c.name, c.version), c.relative) << c.name << " " << c.version;
    EXPECT_EQ(hidesDisabledActions(c.name, c.version), c.relative) << c.name << " " << c.version;
  }
}

TEST(AtspiToolkitTest, EnabledIsEnabledOrSensitive) {
  // The 64-bit one keeps the shift defined for state numbers of 31 and above.
  auto bit = [](int s) { return std::uint64_t{1} << s; };
  EXPECT_TRUE(isEnabledState(bit(kStateEnabled) | bit(kStateSensitive)));
  EXPECT_TRUE(isEnabledState(bit(kStateSensitive)));  // GTK 4
  EXPECT_TRUE(isEnabledState(bit(kStateEnabled)));
  // Being visible or showing does not make an element enabled.
  EXPECT_FALSE(isEnabledState(bit(kStateShowing) | bit(kStateVisible)));
  EXPECT_FALSE(isEnabledState(0));
}

}  // namespace
}  // namespace vesk::platform::atspi
