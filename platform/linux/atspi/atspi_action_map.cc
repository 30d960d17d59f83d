/*
 * Reduces each toolkit action name to a bare lower-case key and chooses by that key, so
 * differences in spelling are gone before names are compared. mapActions first scans the whole
 * list for a press-like action, because the reading of "toggle" depends on it, and then maps the
 * names one by one. toggleAction works the other way, searching the same keys for an action that
 * brings about a wanted state. listedActionIndices compares names exactly, without keys.
 */
#include "platform/linux/atspi/atspi_action_map.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "platform/linux/atspi/atspi_role_map.h"

namespace vesk::platform::atspi {
namespace {

// Lower-case letters and digits only: "Show Menu", "show-menu" and
// "ShowMenu" are one name.
std::string key(std::string_view name) {
  std::string k;
  for (char c : name) {
    // A plain char can be negative for a non-ASCII byte, and std::isalnum is undefined for such
    // values.
    auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) k += static_cast<char>(std::tolower(u));
  }
  return k;
}

bool isPressKey(const std::string& k) { return k == "click" || k == "press" || k == "activate" || k == "jump"; }

std::optional<std::string> axName(const std::string& k, std::string_view toolkitName, bool entry,
                                  bool anyPress) {
  if (k.empty()) return std::nullopt;
  // Has to precede the press test, which would also accept "activate".
  if (k == "activate" && entry) return "AXConfirm";
  if (isPressKey(k)) return "AXPress";
  // Beside a press-like action, reading this as AXPress too would make one of the two a duplicate,
  // and mapActions would drop it.
  if (k == "toggle") return anyPress ? "AXToggle" : "AXPress";
  if (k == "showmenu") return "AXShowMenu";
  if (k == "increase" || k == "increment") return "AXIncrement";
  if (k == "decrease" || k == "decrement") return "AXDecrement";
  // Takes the toolkit's own spelling because the key has lost its word boundaries.
  return camelCaseRole(toolkitName);
}

}  // namespace

bool isEntryRole(std::string_view r) {
  return r == "text" || r == "entry" || r == "password text" || r == "spin button" || r == "editbar" ||
         r == "autocomplete";
}

std::vector<MappedAction> mapActions(std::string_view atspiRole, const std::vector<std::string>& toolkitNames,
                                     bool isWindow) {
  bool entry = isEntryRole(atspiRole);
  // On an entry "activate" becomes AXConfirm, so it does not count as a press: {"activate",
  // "toggle"} still gives AXPress for the toggle.
  bool anyPress = std::any_of(toolkitNames.begin(), toolkitNames.end(), [&](const std::string& n) {
    std::string k = key(n);
    return isPressKey(k) && !(entry && k == "activate");
  });
  std::vector<MappedAction> out;
  auto offered = [&](const std::string& name) {
    return std::any_of(out.begin(), out.end(), [&](const MappedAction& a) { return a.name == name; });
  };
  for (size_t i = 0; i < toolkitNames.size(); ++i) {
    std::optional<std::string> name = axName(key(toolkitNames[i]), toolkitNames[i], entry, anyPress);
    // A window's own raise action is dropped here, leaving AXRaise to the window manager entry
    // added after the loop.
    if (!name || offered(*name) || (isWindow && *name == "AXRaise")) continue;
    // The index counts skipped names too: in {"", "--", "click"} the press is 2.
    out.push_back({*name, static_cast<int>(i)});
  }
  if (isWindow) out.push_back({"AXRaise", kWindowManager});
  return out;
}

std::optional<int> toggleAction(const std::vector<std::string>& toolkitNames, bool on) {
  // Most specific first: an action named for the state asked for says what
  // it will do; a press-like one merely flips.
  const std::vector<std::vector<std::string_view>> preferred = {{on ? "check" : "uncheck"},
                                                               {"toggle"},
                                                               {"click", "press", "activate", "jump"},
                                                               {on ? "select" : ""},
                                                               {on ? "uncheck" : "check"}};
  // Preference outranks position: checking with {"click", "uncheck", "check"} returns 2, although
  // "click" comes first.
  for (const std::vector<std::string_view>& keys : preferred) {
    for (size_t i = 0; i < toolkitNames.size(); ++i) {
      const std::string k = key(toolkitNames[i]);
      if (!k.empty() && std::find(keys.begin(), keys.end(), k) != keys.end()) return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

std::vector<int> listedActionIndices(const std::vector<std::string>& listed,
                                     const std::vector<std::optional<std::string>>& byIndex) {
  std::vector<int> indices;
  // Never moves back, so equal names take successive indices.
  size_t next = 0;
  for (const std::string& name : listed) {
    while (next < byIndex.size() && byIndex[next] != name) ++next;
    // One name that cannot be placed voids the whole result, since a partial list would no longer
    // line up with the listed actions.
    if (next == byIndex.size()) return {};
    indices.push_back(static_cast<int>(next++));
  }
  return indices;
}

}  // namespace vesk::platform::atspi
