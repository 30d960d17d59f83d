// How AT-SPI roles read as accessibility roles and subroles.
//
// Contract:
//   * One table maps AT-SPI role names (as libatspi names them: "push button",
//     "check box", ...) to a role and an optional subrole. A role the table
//     does not list reads as "AX" followed by its name in CamelCase ("tearoff
//     menu item" -> "AXTearoffMenuItem"); an empty name reads as "AXUnknown".
//   * A few roles depend on the element's state (`RoleHints`): "text" reads
//     as a text area when it is multi-line, a combo box as "AXComboBox" when
//     it can be edited and "AXPopUpButton" otherwise, and the chooser roles
//     ("file chooser", "color chooser", "font chooser") as a dialog window
//     only when they are top-level (a child of the application).
//   * `isWindowRole` tells which elements are windows by their role alone;
//     `isWindow` also counts a top-level element that has a system window of
//     its own, whatever its role, and `roleFor` reads such an element as a
//     standard window. Windows are listed in an application's AXWindows,
//     offered AXRaise and AXMinimized.
//   * `valueKindFor` tells where an element's AXValue comes from.
//
// Pure functions of their arguments; no bus, no state.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_ROLE_MAP_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_ROLE_MAP_H_

#include <optional>
#include <string>
#include <string_view>

namespace vesk::platform::atspi {

struct RoleHints {
  bool multiLine = false;  // the MULTI_LINE state
  bool editable = false;   // the EDITABLE state or an EditableText interface
  bool topLevel = false;   // a direct child of the application element
  // A top-level element whose extents describe a system window of its
  // process: a window whatever its role (qt6ct's main window is a "filler").
  bool ownsWindow = false;
};

struct RoleInfo {
  std::string role;
  std::optional<std::string> subrole;
  friend bool operator==(const RoleInfo&, const RoleInfo&) = default;
};

RoleInfo roleFor(std::string_view atspiRole, const RoleHints& hints);

// "AX" + the words of `atspiRole` with their first letters upper-cased and
// everything but letters and digits dropped; "AXUnknown" when nothing is
// left.
std::string camelCaseRole(std::string_view atspiRole);

// Whether elements of this role are windows. `topLevel` as in RoleHints.
bool isWindowRole(std::string_view atspiRole, bool topLevel);
// Whether the element is a window: by its role, or as a top-level element
// with a window of its own.
bool isWindow(std::string_view atspiRole, const RoleHints& hints);

// Whether roleFor's answer depends on RoleHints::topLevel (worth asking for
// the parent only then).
bool needsTopLevelHint(std::string_view atspiRole);

enum class ValueKind {
  kNone,     // no AXValue
  kToggle,   // 0 or 1 from the checked state
  kNumber,   // the Value interface's current value
  kText,     // the Text interface's whole text
  kName,     // the accessible name (labels that offer no text)
};

// Where AXValue comes from for an element of this role, given which
// interfaces it has.
ValueKind valueKindFor(std::string_view atspiRole, bool hasValueInterface, bool hasTextInterface);

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_ROLE_MAP_H_
