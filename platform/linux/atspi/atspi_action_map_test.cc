/*
 * Checks the action name mapping with tables of toolkit names, many modelled on what particular
 * toolkits offer. Each test walks its table in one loop and puts the row's description into any
 * failure message, so a new case needs only a new row. Expected indices are positions in the row's
 * own list of toolkit names, counted from zero.
 */
#include "platform/linux/atspi/atspi_action_map.h"

#include <gtest/gtest.h>

namespace vesk::platform::atspi {
namespace {

struct ActionCase {
  const char* what;
  const char* role;
  std::vector<std::string> toolkit;
  bool window;
  // Compared as a whole, so order and toolkit index matter as much as the names.
  std::vector<MappedAction> expected;
};

// In the Qt check box row the scan finds "Press" although it comes second, so "Toggle" reads as
// AXToggle at 0; with "Press" absent, the next row turns it into AXPress. In the last row "raise"
// is skipped, "close" keeps index 1 and the window manager's AXRaise follows.
TEST(AtspiActionMapTest, ToolkitNamesMapToOneVocabulary) {
  const ActionCase cases[] = {
      {"GTK push button", "push button", {"click"}, false, {{"AXPress", 0}}},
      {"Qt Quick button", "push button", {"Press", "SetFocus"}, false, {{"AXPress", 0}, {"AXSetFocus", 1}}},
      {"Qt check box: Toggle is no press when Press exists",
       "check box",
       {"Toggle", "Press", "SetFocus"},
       false,
       {{"AXToggle", 0}, {"AXPress", 1}, {"AXSetFocus", 2}}},
      {"toggle alone presses", "check box", {"Toggle", "SetFocus"}, false, {{"AXPress", 0}, {"AXSetFocus", 1}}},
      {"GTK switch", "toggle button", {"toggle"}, false, {{"AXPress", 0}}},
      {"several press-likes offer AXPress once",
       "push button",
       {"click", "press", "activate"},
       false,
       {{"AXPress", 0}}},
      {"GTK entry confirms", "text", {"activate"}, false, {{"AXConfirm", 0}}},
      {"entry activate is no press, so toggle presses",
       "text",
       {"activate", "toggle"},
       false,
       {{"AXConfirm", 0}, {"AXPress", 1}}},
      {"GTK combo box", "combo box", {"press"}, false, {{"AXPress", 0}}},
      {"Qt slider",
       "slider",
       {"Increase", "Decrease", "SetFocus"},
       false,
       {{"AXIncrement", 0}, {"AXDecrement", 1}, {"AXSetFocus", 2}}},
      {"show menu in either spelling", "push button", {"show menu", "ShowMenu"}, false, {{"AXShowMenu", 0}}},
      {"other names in CamelCase", "tree item", {"expand or contract"}, false, {{"AXExpandOrContract", 0}}},
      {"nameless actions are skipped", "push button", {"", "--", "click"}, false, {{"AXPress", 2}}},
      {"windows raise through the window manager", "frame", {}, true, {{"AXRaise", kWindowManager}}},
      {"a toolkit raise is not offered twice",
       "frame",
       {"raise", "close"},
       true,
       {{"AXClose", 1}, {"AXRaise", kWindowManager}}},
  };
  for (const ActionCase& c : cases) {
    // Names the row when an expectation fails, as the loop shares one source line among them.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mapActions(c.role, c.toolkit, c.window), c.expected);
  }
}

// Each list is asked for both states. With {"uncheck", "click"}, checking finds no "check" or
// "toggle" and settles on the press at 1, while unchecking matches its own name at 0 straight
// away.
TEST(AtspiActionMapTest, TogglesUseTheActionForTheStateAskedFor) {
  struct Case {
    const char* what;
    std::vector<std::string> toolkit;
    // An empty optional means that no action serves that state, as when a lone "select" is asked
    // to uncheck.
    std::optional<int> on, off;
  } const cases[] = {
      {"Chromium, unchecked", {"check"}, 0, 0},
      {"Chromium, checked", {"uncheck"}, 0, 0},
      {"a named state wins over an earlier press", {"click", "uncheck", "check"}, 2, 1},
      {"a press wins over the other state's name", {"uncheck", "click"}, 1, 0},
      {"Qt: Toggle before Press", {"Press", "Toggle", "SetFocus"}, 1, 1},
      {"GTK 3 check box", {"click"}, 0, 0},
      {"GTK 4 switch", {"activate"}, 0, 0},
      {"web radio button: select only checks", {"select"}, 0, std::nullopt},
      {"select before the other state's name", {"uncheck", "select"}, 1, 0},
      {"letter case and spaces do not count", {"Show Menu", "Un-Check"}, 1, 1},
      {"nothing that toggles", {"SetFocus", "ShowMenu"}, std::nullopt, std::nullopt},
      {"no actions", {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(toggleAction(c.toolkit, true), c.on);
    EXPECT_EQ(toggleAction(c.toolkit, false), c.off);
  }
}

// Placing "Activate" and "Activate secondary icon" takes index 0, steps over the primary icon at 1
// and takes 2. In the reverse order the secondary icon uses up index 2, nothing remains for
// "Activate", and the result is empty.
TEST(AtspiActionMapTest, ListedActionsFindTheirToolkitIndices) {
  using Names = std::vector<std::optional<std::string>>;
  // The full set of an entry with two icons, from which several rows list only a part.
  const Names entry = {"Activate", "Activate primary icon", "Activate secondary icon"};
  struct Case {
    const char* what;
    std::vector<std::string> listed;
    // An index without a name equals no listed name, so it is stepped over but still counts as a
    // position.
    Names byIndex;
    // Empty both when nothing is listed and when a listed name cannot be placed; the result alone
    // does not tell these apart.
    std::vector<int> expected;
  } const cases[] = {
      {"secondary icon only: listed second, third of all", {"Activate", "Activate secondary icon"}, entry, {0, 2}},
      {"primary icon only", {"Activate", "Activate primary icon"}, entry, {0, 1}},
      {"both icons", {"Activate", "Activate primary icon", "Activate secondary icon"}, entry, {0, 1, 2}},
      {"all disabled", {}, entry, {}},
      {"a disabled first action", {"Customize"}, {"Select", "Activate", "Customize"}, {2}},
      {"equal names are placed in order", {"Go", "Go"}, {"Go", "Stop", "Go"}, {0, 2}},
      {"an unread index is skipped", {"Activate", "Activate secondary icon"},
       {"Activate", std::nullopt, "Activate secondary icon"}, {0, 2}},
      {"a listed name no index has", {"Activate", "Clear"}, entry, {}},
      {"listed out of the toolkit's order", {"Activate secondary icon", "Activate"}, entry, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(listedActionIndices(c.listed, c.byIndex), c.expected);
  }
}

}  // namespace
}  // namespace vesk::platform::atspi
