/*
 * Translates AT-SPI role names into AX roles and subroles, and decides which kind of value an
 * element has. roleFor works from the special to the general: names whose reading depends on the
 * hints, then top-level objects that own a window, then the sorted table, and last a name built
 * from the words of the role. The window questions share isWindowRole and isChooser with it, so a
 * change to either affects them all. The answers depend on the arguments alone.
 */
#include "platform/linux/atspi/atspi_role_map.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/linux/atspi/atspi_protocol.h"

namespace vesk::platform::atspi {
namespace {

// The views refer to string literals, so the table can be built at compile time and a pointer to
// an entry stays good for the whole run.
struct Entry {
  std::string_view atspi;
  std::string_view role;
  std::string_view subrole;  // empty: none
};

// Sorted by AT-SPI name so that lookups can bisect; the static_assert below
// keeps it that way. Roles with a state-dependent reading ("text",
// "combo box", the choosers) are handled in roleFor before this table.
constexpr std::array kRoles = {
    Entry{"accelerator label", "AXStaticText", ""},
    Entry{"alert", "AXWindow", "AXDialog"},
    Entry{"animation", "AXBusyIndicator", ""},
    Entry{"application", "AXApplication", ""},
    Entry{"article", "AXGroup", ""},
    Entry{"block quote", "AXGroup", ""},
    Entry{"calendar", "AXGroup", ""},
    Entry{"canvas", "AXGroup", ""},
    Entry{"caption", "AXStaticText", ""},
    Entry{"check box", "AXCheckBox", ""},
    Entry{"check menu item", "AXMenuItem", ""},
    Entry{"column header", "AXCell", ""},
    Entry{"date editor", "AXDateField", ""},
    Entry{"description list", "AXList", ""},
    Entry{"desktop frame", "AXGroup", ""},
    Entry{"dialog", "AXWindow", "AXDialog"},
    Entry{"directory pane", "AXGroup", ""},
    Entry{"document email", "AXGroup", ""},
    Entry{"document frame", "AXGroup", ""},
    Entry{"document presentation", "AXGroup", ""},
    Entry{"document spreadsheet", "AXGroup", ""},
    Entry{"document text", "AXGroup", ""},
    Entry{"document web", "AXWebArea", ""},
    Entry{"drawing area", "AXGroup", ""},
    Entry{"editbar", "AXTextField", ""},
    Entry{"embedded", "AXGroup", ""},
    Entry{"entry", "AXTextField", ""},
    Entry{"filler", "AXGroup", ""},
    Entry{"footer", "AXGroup", ""},
    Entry{"form", "AXGroup", ""},
    Entry{"frame", "AXWindow", "AXStandardWindow"},
    Entry{"glass pane", "AXGroup", ""},
    Entry{"grouping", "AXGroup", ""},
    Entry{"header", "AXGroup", ""},
    Entry{"heading", "AXHeading", ""},
    Entry{"html container", "AXGroup", ""},
    Entry{"icon", "AXImage", ""},
    Entry{"image", "AXImage", ""},
    Entry{"image map", "AXImage", ""},
    Entry{"info bar", "AXGroup", ""},
    Entry{"internal frame", "AXGroup", ""},
    Entry{"invalid", "AXUnknown", ""},
    Entry{"label", "AXStaticText", ""},
    Entry{"landmark", "AXGroup", ""},
    Entry{"layered pane", "AXGroup", ""},
    Entry{"level bar", "AXLevelIndicator", ""},
    Entry{"link", "AXLink", ""},
    Entry{"list", "AXList", ""},
    Entry{"list box", "AXList", ""},
    Entry{"list item", "AXRow", ""},
    Entry{"menu", "AXMenu", ""},
    Entry{"menu bar", "AXMenuBar", ""},
    Entry{"menu item", "AXMenuItem", ""},
    Entry{"option pane", "AXGroup", ""},
    Entry{"page tab", "AXRadioButton", "AXTabButton"},
    Entry{"page tab list", "AXTabGroup", ""},
    Entry{"panel", "AXGroup", ""},
    Entry{"paragraph", "AXGroup", ""},
    Entry{"password text", "AXTextField", "AXSecureTextField"},
    Entry{"popup menu", "AXMenu", ""},
    Entry{"progress bar", "AXProgressIndicator", ""},
    Entry{"push button", "AXButton", ""},
    Entry{"push button menu", "AXMenuButton", ""},
    Entry{"radio button", "AXRadioButton", ""},
    Entry{"radio menu item", "AXMenuItem", ""},
    Entry{"redundant object", "AXUnknown", ""},
    Entry{"root pane", "AXGroup", ""},
    Entry{"row header", "AXCell", ""},
    Entry{"scroll bar", "AXScrollBar", ""},
    Entry{"scroll pane", "AXScrollArea", ""},
    Entry{"section", "AXGroup", ""},
    Entry{"separator", "AXSeparator", ""},
    Entry{"slider", "AXSlider", ""},
    Entry{"spin button", "AXIncrementor", ""},
    Entry{"split pane", "AXSplitGroup", ""},
    Entry{"static", "AXStaticText", ""},
    Entry{"status bar", "AXGroup", ""},
    Entry{"table", "AXTable", ""},
    Entry{"table cell", "AXCell", ""},
    Entry{"table column header", "AXCell", ""},
    Entry{"table row", "AXRow", "AXTableRow"},
    Entry{"table row header", "AXCell", ""},
    Entry{"tearoff menu item", "AXMenuItem", ""},
    Entry{"terminal", "AXTextArea", ""},
    Entry{"toggle button", "AXCheckBox", "AXToggle"},
    Entry{"tool bar", "AXToolbar", ""},
    Entry{"tool tip", "AXHelpTag", ""},
    Entry{"tree", "AXOutline", ""},
    Entry{"tree item", "AXRow", "AXOutlineRow"},
    Entry{"tree table", "AXOutline", ""},
    Entry{"unknown", "AXUnknown", ""},
    Entry{"viewport", "AXGroup", ""},
    Entry{"window", "AXWindow", "AXStandardWindow"},
};

// The order is by bytes: a space sorts before any letter and a name before its own extensions, so
// "push button" precedes "push button menu" and "list box" precedes "list item". Two equal names
// would pass this test, and `find` would then use the first.
static_assert(std::is_sorted(kRoles.begin(), kRoles.end(),
                             [](const Entry& a, const Entry& b) { return a.atspi < b.atspi; }));
// A misspelt name would never match and silently read by the CamelCase rule.
static_assert(std::all_of(kRoles.begin(), kRoles.end(), [](const Entry& e) { return isRoleName(e.atspi); }));

// lower_bound gives the first entry not less than the name, which need not be equal. "menuitem"
// lands on "option pane", and only the comparison afterwards turns that into null.
const Entry* find(std::string_view atspiRole) {
  auto it = std::lower_bound(kRoles.begin(), kRoles.end(), atspiRole,
                             [](const Entry& e, std::string_view name) { return e.atspi < name; });
  return it != kRoles.end() && it->atspi == atspiRole ? &*it : nullptr;
}

bool isChooser(std::string_view r) { return r == "file chooser" || r == "color chooser" || r == "font chooser"; }

// These are the names the table reads as AXStaticText. They matter to valueKindFor only when the
// element has neither a Value nor a usable Text interface.
bool isLabelRole(std::string_view r) {
  return r == "label" || r == "static" || r == "caption" || r == "accelerator label";
}

// Grouped by having an on or off state, not by AX role: the table gives these names check box,
// radio button and menu item roles.
bool isToggleRole(std::string_view r) {
  return r == "check box" || r == "radio button" || r == "toggle button" || r == "check menu item" ||
         r == "radio menu item";
}

// Roles whose Text interface only repeats their label, which AXTitle
// already gives.
bool textIsLabelOnly(std::string_view r) {
  // Label roles are absent on purpose of the lookup: a "label" with a Text interface has that text
  // as its value, while a "push button" with one has none.
  return isToggleRole(r) || r == "push button" || r == "push button menu" || r == "menu item" ||
         r == "tearoff menu item" || r == "page tab" || r == "menu" || r == "menu bar" || r == "link" ||
         r == "application" || r == "frame" || r == "window" || r == "dialog" || r == "alert";
}

}  // namespace

// Any run of characters that are not letters or digits ends a word and is dropped; the first
// character of a word is raised and the rest kept as they are. "rating-bar 2" becomes
// "AXRatingBar2".
std::string camelCaseRole(std::string_view atspiRole) {
  std::string out = "AX";
  bool startOfWord = true;
  for (char c : atspiRole) {
    // The character functions are undefined for negative values, which a plain char may have for
    // bytes above 127.
    auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u)) {
      startOfWord = true;
      continue;
    }
    out += startOfWord ? static_cast<char>(std::toupper(u)) : c;
    startOfWord = false;
  }
  // A length of 2 means that only the prefix is there, as for an empty name or one of punctuation
  // alone.
  return out.size() == 2 ? "AXUnknown" : out;
}

RoleInfo roleFor(std::string_view atspiRole, const RoleHints& hints) {
  // Tested before the window rule, so a top-level "text" or "combo box" keeps its control role
  // even when it owns a window.
  if (atspiRole == "text") return {hints.multiLine ? "AXTextArea" : "AXTextField", std::nullopt};
  if (atspiRole == "combo box") return {hints.editable ? "AXComboBox" : "AXPopUpButton", std::nullopt};
  if (isChooser(atspiRole)) {
    if (hints.topLevel) return {"AXWindow", "AXDialog"};
    return {"AXGroup", std::nullopt};
  }
  // Passing true is right because hints.topLevel was just tested. Real window roles are let
  // through to the table, which knows their subrole: a "dialog" gets AXDialog there, while a
  // "panel" with a window of its own becomes a standard window here.
  if (hints.topLevel && hints.ownsWindow && !isWindowRole(atspiRole, true)) return {"AXWindow", "AXStandardWindow"};
  if (const Entry* e = find(atspiRole)) {
    RoleInfo info{std::string(e->role), std::nullopt};
    // An empty subrole in the table becomes an absent one, so callers can test for presence alone.
    if (!e->subrole.empty()) info.subrole = std::string(e->subrole);
    return info;
  }
  return {camelCaseRole(atspiRole), std::nullopt};
}

// `topLevel` matters only for choosers, which may also be embedded in another window; the four
// other names count as windows at any depth.
bool isWindowRole(std::string_view atspiRole, bool topLevel) {
  if (isChooser(atspiRole)) return topLevel;
  return atspiRole == "frame" || atspiRole == "dialog" || atspiRole == "window" || atspiRole == "alert";
}

// Beyond the window roles, an object of any role counts when it is top-level and owns a window;
// one of the two hints is not enough.
bool isWindow(std::string_view atspiRole, const RoleHints& hints) {
  return isWindowRole(atspiRole, hints.topLevel) || (hints.topLevel && hints.ownsWindow);
}

// Must name the same roles for which isWindowRole looks at `topLevel`. For the others a caller can
// pass either value and get the same answer.
bool needsTopLevelHint(std::string_view atspiRole) { return isChooser(atspiRole); }

// The order decides when several tests apply. A "toggle button" with a Value interface is still a
// toggle, and a "spin button" with both Value and Text is a number. A "link" with only Text falls
// through to kNone.
ValueKind valueKindFor(std::string_view atspiRole, bool hasValueInterface, bool hasTextInterface) {
  if (isToggleRole(atspiRole)) return ValueKind::kToggle;
  if (hasValueInterface) return ValueKind::kNumber;
  if (hasTextInterface && !textIsLabelOnly(atspiRole)) return ValueKind::kText;
  // Qt Widgets labels have no Text interface; their text is their name.
  if (isLabelRole(atspiRole)) return ValueKind::kName;
  return ValueKind::kNone;
}

}  // namespace vesk::platform::atspi
