/*
 * Checks the role mapping against literal tables: each row gives a role name with its state or
 * interfaces and the answer expected for it. The functions under test are pure, so rows share
 * nothing and their order does not matter. Where isWindow and roleFor both read a top-level
 * element, one row checks both, so that the two cannot drift apart unnoticed.
 */
#include "platform/linux/atspi/atspi_role_map.h"

#include <gtest/gtest.h>

namespace vesk::platform::atspi {
namespace {

struct RoleCase {
  const char* atspi;
  RoleHints hints;
  const char* role;
  const char* subrole;  // nullptr: none
};

TEST(AtspiRoleMapTest, RolesAndSubroles) {
  // Each set switches on a single hint, so a pair of rows shows what that hint alone changes:
  // "combo box" goes from AXPopUpButton to AXComboBox with `editable`, "file chooser" from AXGroup
  // to AXWindow with `top`.
  const RoleHints none;
  const RoleHints multi{.multiLine = true};
  const RoleHints editable{.editable = true};
  const RoleHints top{.topLevel = true};
  const RoleCase cases[] = {
      {"push button", none, "AXButton", nullptr},
      {"frame", none, "AXWindow", "AXStandardWindow"},
      {"window", none, "AXWindow", "AXStandardWindow"},
      {"dialog", none, "AXWindow", "AXDialog"},
      {"alert", none, "AXWindow", "AXDialog"},
      {"text", none, "AXTextField", nullptr},
      {"text", multi, "AXTextArea", nullptr},
      {"entry", none, "AXTextField", nullptr},
      {"password text", none, "AXTextField", "AXSecureTextField"},
      {"check box", none, "AXCheckBox", nullptr},
      {"radio button", none, "AXRadioButton", nullptr},
      {"toggle button", none, "AXCheckBox", "AXToggle"},
      {"slider", none, "AXSlider", nullptr},
      {"label", none, "AXStaticText", nullptr},
      {"static", none, "AXStaticText", nullptr},
      {"application", none, "AXApplication", nullptr},
      {"menu bar", none, "AXMenuBar", nullptr},
      {"menu", none, "AXMenu", nullptr},
      {"menu item", none, "AXMenuItem", nullptr},
      {"combo box", none, "AXPopUpButton", nullptr},
      {"combo box", editable, "AXComboBox", nullptr},
      {"list", none, "AXList", nullptr},
      {"table", none, "AXTable", nullptr},
      {"scroll pane", none, "AXScrollArea", nullptr},
      {"panel", none, "AXGroup", nullptr},
      {"filler", none, "AXGroup", nullptr},
      {"link", none, "AXLink", nullptr},
      {"image", none, "AXImage", nullptr},
      {"progress bar", none, "AXProgressIndicator", nullptr},
      {"spin button", none, "AXIncrementor", nullptr},
      {"page tab list", none, "AXTabGroup", nullptr},
      {"page tab", none, "AXRadioButton", "AXTabButton"},
      {"tool bar", none, "AXToolbar", nullptr},
      {"separator", none, "AXSeparator", nullptr},
      {"file chooser", top, "AXWindow", "AXDialog"},
      {"file chooser", none, "AXGroup", nullptr},
      {"color chooser", none, "AXGroup", nullptr},
      // Not in the table: the CamelCase rule.
      {"title bar", none, "AXTitleBar", nullptr},
      {"math fraction", none, "AXMathFraction", nullptr},
      {"", none, "AXUnknown", nullptr},
  };
  for (const RoleCase& c : cases) {
    // Adds the role name to a failure below. Roles listed twice ("text", "combo box", "file
    // chooser") give the same trace; the expected role printed with the failure tells their rows
    // apart.
    SCOPED_TRACE(c.atspi);
    RoleInfo info = roleFor(c.atspi, c.hints);
    EXPECT_EQ(info.role, c.role);
    // The null pointer has to become nullopt first: an empty optional does not compare equal to a
    // null `const char*`, and a filled one would compare its string with null.
    EXPECT_EQ(info.subrole, c.subrole ? std::optional<std::string>(c.subrole) : std::nullopt);
  }
}

TEST(AtspiRoleMapTest, CamelCaseRuleKeepsLettersAndDigitsOnly) {
  EXPECT_EQ(camelCaseRole("tearoff menu item"), "AXTearoffMenuItem");
  // The separators split this into x, y, z and 2d. The first three are upper-cased to XYZ; the
  // last starts with a digit, so its d is no first letter and stays as it is.
  EXPECT_EQ(camelCaseRole("x-y_z 2d"), "AXXYZ2d");
  // Capitals inside a word are kept, not lowered to "Setfocus".
  EXPECT_EQ(camelCaseRole("SetFocus"), "AXSetFocus");
  EXPECT_EQ(camelCaseRole(" -- "), "AXUnknown");
}

// The plain window roles are asked with `topLevel` false and the others with true, the harder case
// for each: the first need no help from the position, and the second must not become windows
// through it.
TEST(AtspiRoleMapTest, WindowsAreTopLevelWindowRolesOnly) {
  for (const char* r : {"frame", "dialog", "window", "alert"}) {
    EXPECT_TRUE(isWindowRole(r, false)) << r;
  }
  EXPECT_TRUE(isWindowRole("file chooser", true));
  EXPECT_FALSE(isWindowRole("file chooser", false));
  for (const char* r : {"application", "panel", "push button", "menu", "popup menu"}) {
    EXPECT_FALSE(isWindowRole(r, true)) << r;
  }
}

// Both hints must be set for a filler to count as a window, so each is also tried alone. The
// dialog rows show that a role with a window reading of its own keeps its AXDialog subrole even
// when both hints hold.
TEST(AtspiRoleMapTest, TopLevelElementWithOwnWindowIsStandardWindowWhateverItsRole) {
  struct Case {
    const char* role;
    bool topLevel;
    bool ownsWindow;
    bool window;
    const char* axRole;
    std::optional<std::string> subrole;
  } const cases[] = {
      {"filler", true, true, true, "AXWindow", "AXStandardWindow"},
      {"panel", true, true, true, "AXWindow", "AXStandardWindow"},
      // Without a window of its own, or below the top level, a filler is a group.
      {"filler", true, false, false, "AXGroup", std::nullopt},
      {"filler", false, true, false, "AXGroup", std::nullopt},
      // Window roles keep their own reading.
      {"dialog", true, true, true, "AXWindow", "AXDialog"},
      {"file chooser", true, true, true, "AXWindow", "AXDialog"},
  };
  for (const Case& c : cases) {
    RoleHints h;
    h.topLevel = c.topLevel;
    h.ownsWindow = c.ownsWindow;
    EXPECT_EQ(isWindow(c.role, h), c.window) << c.role;
    // The parentheses around RoleInfo are needed: the preprocessor would otherwise split the
    // macro's arguments at the comma inside the braces.
    EXPECT_EQ(roleFor(c.role, h), (RoleInfo{c.axRole, c.subrole})) << c.role;
  }
}

// The rows fix the precedence: a checkable role reads its state even when it has text, a number
// comes before text, and a label falls back to its name only without a Text interface.
TEST(AtspiRoleMapTest, ValueComesFromStateValueOrText) {
  struct Case {
    const char* role;
    bool value;
    bool text;
    ValueKind kind;
  } const cases[] = {
      {"check box", false, false, ValueKind::kToggle},
      {"toggle button", false, true, ValueKind::kToggle},
      {"radio menu item", false, false, ValueKind::kToggle},
      {"slider", true, false, ValueKind::kNumber},
      // A spin button is both; its number wins.
      {"spin button", true, true, ValueKind::kNumber},
      {"text", false, true, ValueKind::kText},
      {"label", false, true, ValueKind::kText},
      {"label", false, false, ValueKind::kName},
      // The text of a button is its label, already its title.
      {"push button", false, true, ValueKind::kNone},
      {"menu item", false, true, ValueKind::kNone},
      {"panel", false, false, ValueKind::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valueKindFor(c.role, c.value, c.text), c.kind) << c.role;
  }
}

}  // namespace
}  // namespace vesk::platform::atspi
