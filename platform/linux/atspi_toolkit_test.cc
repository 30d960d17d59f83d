/*
 * Pins down two decisions: which toolkit name and version pairs count as window-relative, and
 * which state bits make an object enabled.
 */
#include "platform/linux/atspi_toolkit.h"

#include <atspi/atspi.h>
#include <gtest/gtest.h>

namespace vesk::platform::atspi {
namespace {

TEST(AtspiToolkitTest, OnlyGtkFromVersionFourIsWindowRelative) {
  // Name and version must both qualify: Qt 6.4.2 fails despite its higher major version, and an
  // empty or non-numeric version counts as no.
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
  }
}

TEST(AtspiToolkitTest, EnabledIsEnabledOrSensitive) {
  // The state constants are bit positions, not masks, so each is shifted into a 64-bit word.
  auto bit = [](int s) { return std::uint64_t{1} << s; };
  EXPECT_TRUE(isEnabledState(bit(ATSPI_STATE_ENABLED) | bit(ATSPI_STATE_SENSITIVE)));
  EXPECT_TRUE(isEnabledState(bit(ATSPI_STATE_SENSITIVE)));  // GTK 4
  EXPECT_TRUE(isEnabledState(bit(ATSPI_STATE_ENABLED)));
  EXPECT_FALSE(isEnabledState(bit(ATSPI_STATE_SHOWING) | bit(ATSPI_STATE_VISIBLE)));
  EXPECT_FALSE(isEnabledState(0));
}

}  // namespace
}  // namespace vesk::platform::atspi
