// How toolkit action names read as accessibility action names, and back.
//
// Contract:
//   * Press-like actions ("click", "press", "activate", "jump", in any
//     letter case, spaces and punctuation ignored) read as "AXPress"; a
//     "toggle" reads as "AXPress" too when the element offers nothing
//     press-like, and as "AXToggle" otherwise. On text entries (`isEntryRole`)
//     "activate" means "confirm the input" and reads as "AXConfirm".
//   * "show menu" reads as "AXShowMenu"; "increase"/"increment" as
//     "AXIncrement"; "decrease"/"decrement" as "AXDecrement". Any other name
//     reads as "AX" + its words in CamelCase ("expand or contract" ->
//     "AXExpandOrContract"); a name without letters or digits is not offered.
//   * Every name is offered once, for the first toolkit action that maps to
//     it (GTK offers "click" and Qt both "Press" and "Toggle" on one element).
//   * Windows always offer "AXRaise", last, performed through the window
//     manager rather than the toolkit (toolkitIndex kWindowManager).
//   * toggleAction: the action that checks (on) or unchecks a checkable
//     element: the toolkit's own "check"/"uncheck" (Chromium and Gecko name
//     the one action by what it will do), else "toggle", else a press-like
//     action, else "select" (a web page's radio button) for checking, and
//     last the action named for the other state: Gecko keeps calling its
//     action "check" after the box is checked, and either name clicks it.
//     The caller reads the state back to know what it did.
//
// Pure functions of their arguments.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_ACTION_MAP_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_ACTION_MAP_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::platform::atspi {

inline constexpr int kWindowManager = -1;

struct MappedAction {
  std::string name;  // "AXPress", ...
  int toolkitIndex;  // index for the toolkit's DoAction, or kWindowManager
  friend bool operator==(const MappedAction&, const MappedAction&) = default;
};

// Roles on which "activate" confirms typed input.
bool isEntryRole(std::string_view atspiRole);

std::vector<MappedAction> mapActions(std::string_view atspiRole, const std::vector<std::string>& toolkitNames,
                                     bool isWindow);

// The position in toolkitNames of the action that checks (`on`) or unchecks
// the element; nothing when it offers none.
std::optional<int> toggleAction(const std::vector<std::string>& toolkitNames, bool on);

// The toolkit's index of each listed action, for a toolkit that lists only
// some of its actions (hidesDisabledActions): `listed` are the listed
// actions' localized names in order, `byIndex` the localized name of every
// index (nothing where the index could not be read). Listed actions keep
// the toolkit's order, so each is the next index with its name. Empty when
// the listed names cannot all be placed.
std::vector<int> listedActionIndices(const std::vector<std::string>& listed,
                                     const std::vector<std::optional<std::string>>& byIndex);

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_ACTION_MAP_H_
