/*
 * Turns the error name of a failed D-Bus call into a result code in two steps: the standard prefix
 * is checked and stripped, then the rest is looked up in a fixed table.
 */
#include "platform/linux/atspi/atspi_errors.h"

#include <array>
#include <utility>

namespace vesk::platform::atspi {

AXError axErrorForDBusError(std::string_view errorName) {
  constexpr std::string_view kPrefix = "org.freedesktop.DBus.Error.";
  // substr clamps its length, so a name shorter than the prefix, even an empty one, merely
  // compares unequal.
  if (errorName.substr(0, kPrefix.size()) != kPrefix) return kAXErrorFailure;
  std::string_view name = errorName.substr(kPrefix.size());
  // The size must equal the number of rows: a spare entry would have an empty name, which the bare
  // prefix would then match.
  static constexpr std::array<std::pair<std::string_view, AXError>, 14> kTable = {{
      {"ServiceUnknown", kAXErrorInvalidUIElement},
      {"NameHasNoOwner", kAXErrorInvalidUIElement},
      {"UnknownObject", kAXErrorInvalidUIElement},
      {"Disconnected", kAXErrorCannotComplete},
      {"NoReply", kAXErrorCannotComplete},
      {"Timeout", kAXErrorCannotComplete},
      {"TimedOut", kAXErrorCannotComplete},
      {"UnknownMethod", kAXErrorAttributeUnsupported},
      {"UnknownInterface", kAXErrorAttributeUnsupported},
      {"UnknownProperty", kAXErrorAttributeUnsupported},
      {"NotSupported", kAXErrorAttributeUnsupported},
      {"InvalidArgs", kAXErrorIllegalArgument},
      {"InvalidSignature", kAXErrorIllegalArgument},
      {"PropertyReadOnly", kAXErrorIllegalArgument},
  }};
  for (const auto& [n, code] : kTable) {
    if (n == name) return code;
  }
  return kAXErrorFailure;
}

}  // namespace vesk::platform::atspi
