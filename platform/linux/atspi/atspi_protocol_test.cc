#include "platform/linux/atspi/atspi_protocol.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/linux/atspi/atspi_role_map.h"

namespace vesk::platform::atspi {
namespace {

// Numbers as the protocol's role and state enumerations define them. A
// table shifted by one would still hold plausible names, so the pins are
// spread over its whole length.
TEST(AtspiProtocolTest, RoleNumbersReadAsTheProtocolNamesThem) {
  struct Case {
    std::uint32_t number;
    const char* name;
  } const cases[] = {
      {0, "invalid"},       {1, "accelerator label"}, {7, "check box"},      {11, "combo box"},
      {16, "dialog"},       {23, "frame"},            {29, "label"},         {43, "push button"},
      {61, "text"},         {62, "toggle button"},    {67, "unknown"},       {69, "window"},
      {75, "application"},  {79, "entry"},            {91, "tree item"},     {98, "list box"},
      {116, "static"},      {129, "push button menu"},
      // Past the table: a role newer than it, or nonsense.
      {130, "unknown"},     {0xffffffffu, "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roleNameOf(c.number), c.name) << c.number;
  }
}

TEST(AtspiProtocolTest, RoleNamesAreDistinctAndSpelledAsOnTheBus) {
  std::set<std::string_view> seen;
  for (std::string_view n : kRoleNames) {
    EXPECT_TRUE(seen.insert(n).second) << n;
    EXPECT_FALSE(n.empty());
    // Words separated by single spaces, lower case: the form the role map
    // and the CamelCase rule expect.
    EXPECT_EQ(n.find("  "), std::string_view::npos) << n;
    for (char c : n) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == ' ') << n;
  }
}

TEST(AtspiProtocolTest, StateBitsAreTheProtocolPositions) {
  struct Case {
    int bit;
    int expected;
  } const cases[] = {
      {kStateChecked, 4},   {kStateDefunct, 6},    {kStateEditable, 7},  {kStateEnabled, 8},
      {kStateFocused, 12},  {kStateIconified, 15}, {kStateMultiLine, 17}, {kStatePressed, 20}, {kStateSelected, 23},
      {kStateSensitive, 24}, {kStateShowing, 25},  {kStateVisible, 30},  {kStateManagesDescendants, 31},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bit, c.expected);
  EXPECT_EQ(kCoordScreen, 0u);
}

// Role numbers on the bus reach the role map through the table.
TEST(AtspiProtocolTest, NumbersFromTheBusReachTheRoleMap) {
  const RoleHints none;
  EXPECT_EQ(roleFor(roleNameOf(43), none).role, "AXButton");
  EXPECT_EQ(roleFor(roleNameOf(40), none), (RoleInfo{"AXTextField", "AXSecureTextField"}));
  EXPECT_EQ(roleFor(roleNameOf(104), none).role, "AXTitleBar");
  EXPECT_TRUE(isWindowRole(roleNameOf(2), false));  // alert
}

}  // namespace
}  // namespace vesk::platform::atspi
