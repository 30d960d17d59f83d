/*
 * Judges a press from facts the caller has already read, through a run of early returns. Their
 * order carries the rule: menu items and browser content are let through before the checks they
 * are exempt from.
 */
#include "platform/linux/atspi/atspi_reachable.h"

#include <cctype>
#include <string>

#include "platform/linux/atspi/atspi_protocol.h"
#include "platform/linux/atspi/atspi_toolkit.h"
#include "platform/linux/atspi/atspi_value_rules.h"

namespace vesk::platform::atspi {
namespace {

bool hasBit(std::uint64_t states, int state) { return ((states >> state) & 1u) != 0; }

bool isMenuItemRole(std::string_view r) {
  return r == "menu item" || r == "check menu item" || r == "radio menu item" || r == "tearoff menu item";
}

bool isBrowser(std::string_view toolkitName) {
  std::string lower;
  // std::tolower is undefined for negative values other than EOF, so a char that may be signed
  // goes through unsigned char first.
  for (char c : toolkitName) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "gecko" || lower == "chromium";
}

}  // namespace

bool isShownForPress(std::uint64_t states, const std::optional<Extents>& extents, std::string_view atspiRole,
                     std::string_view toolkitName, std::string_view toolkitVersion) {
  if (isMenuItemRole(atspiRole)) return true;
  if (!hasBit(states, kStateVisible)) return false;
  if (isBrowser(toolkitName)) return true;
  if (reportsShowing(toolkitName, toolkitVersion) && !hasBit(states, kStateShowing)) return false;
  if (!extents) return true;
  const Extents& e = *extents;
  // An object at the smallest int32 position can still claim a size of 1x1, which the size tests
  // alone would let through.
  return !isNowhere(e.x, e.y, e.width, e.height) && e.width > 0 && e.height > 0;
}

}  // namespace vesk::platform::atspi
