/*
 * Decides toolkit differences from one question: does the application call itself GTK with a major
 * version of 4 or more? The name and version rules return that answer or its negation, while
 * isEnabledState looks at the state bits alone.
 */
#include "platform/linux/atspi/atspi_toolkit.h"

#include <cctype>
#include <charconv>
#include <string>

#include "platform/linux/atspi/atspi_protocol.h"

namespace vesk::platform::atspi {
namespace {

// `state` is a bit number, not a mask, and must lie in 0..63 for the shift to be defined.
bool hasBit(std::uint64_t states, int state) { return ((states >> state) & 1u) != 0; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  return s;
}

bool isGtk4OrLater(std::string_view name, std::string_view version) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower != "gtk" && lower != "gtk+") return false;
  version = trimmed(version);
  int major = 0;
  // Parsing stops at the first non-digit, so "4.8.3" gives 4. An empty or wordy version fails and
  // counts as not GTK 4.
  auto [end, ec] = std::from_chars(version.data(), version.data() + version.size(), major);
  return ec == std::errc() && major >= 4;
}

}  // namespace

bool isWindowRelativeToolkit(std::string_view name, std::string_view version) {
  return isGtk4OrLater(name, version);
}

bool needsExplicitTextEnd(std::string_view name, std::string_view version) { return isGtk4OrLater(name, version); }

bool hidesDisabledActions(std::string_view name, std::string_view version) { return isGtk4OrLater(name, version); }

bool reportsShowing(std::string_view name, std::string_view version) { return !isGtk4OrLater(name, version); }

bool isEnabledState(std::uint64_t states) {
  return hasBit(states, kStateEnabled) || hasBit(states, kStateSensitive);
}

}  // namespace vesk::platform::atspi
