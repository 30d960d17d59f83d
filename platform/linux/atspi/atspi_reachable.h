// Whether a press on an element reaches something the user can see.
//
// Toolkits accept presses on elements that are not on screen and answer
// true: GTK presses a button of a hidden stack page (0x0) and nothing
// happens; Qt clicks a hidden button behind the user's back. Such a press
// must not read as done.
//
// Contract:
//   * isShownForPress: true when the element is VISIBLE and SHOWING (of
//     GTK 4, which never sets SHOWING, VISIBLE alone) and its extents
//     (nothing: it has no Component interface) are not nowhere and are
//     neither 0 wide nor 0 high. Two kinds of elements are pressed
//     where the user cannot see them, as they always are:
//       - menu items (menu item, check and radio menu item, tearoff menu
//         item): the items of a closed menu carry out their command, as their
//         keyboard shortcut does;
//       - the content of browsers (toolkit Gecko or Chromium): they drop
//         SHOWING from content scrolled out of view and give content they
//         have not laid out yet no extents, and a press is a click on the
//         page all the same; VISIBLE alone decides there.
//
// Pure functions.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_REACHABLE_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_REACHABLE_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/linux/atspi/atspi_memo.h"

namespace vesk::platform::atspi {

bool isShownForPress(std::uint64_t states, const std::optional<Extents>& extents, std::string_view atspiRole,
                     std::string_view toolkitName, std::string_view toolkitVersion);

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_REACHABLE_H_
