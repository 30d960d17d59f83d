/*
 * Runs full error names through the mapping, table-driven, covering listed names from each group
 * of codes as well as names that must fall through to the general failure.
 */
#include "platform/linux/atspi/atspi_errors.h"

#include <gtest/gtest.h>

namespace vesk::platform::atspi {
namespace {

TEST(AtspiErrorsTest, DBusErrorNamesMapToResultCodes) {
  struct Case {
    const char* name;
    AXError code;
  } const cases[] = {
      {"org.freedesktop.DBus.Error.ServiceUnknown", kAXErrorInvalidUIElement},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", kAXErrorInvalidUIElement},
      {"org.freedesktop.DBus.Error.UnknownObject", kAXErrorInvalidUIElement},
      {"org.freedesktop.DBus.Error.NoReply", kAXErrorCannotComplete},
      {"org.freedesktop.DBus.Error.Timeout", kAXErrorCannotComplete},
      {"org.freedesktop.DBus.Error.Disconnected", kAXErrorCannotComplete},
      {"org.freedesktop.DBus.Error.UnknownMethod", kAXErrorAttributeUnsupported},
      {"org.freedesktop.DBus.Error.UnknownInterface", kAXErrorAttributeUnsupported},
      {"org.freedesktop.DBus.Error.InvalidArgs", kAXErrorIllegalArgument},
      {"org.freedesktop.DBus.Error.Failed", kAXErrorFailure},
      {"org.freedesktop.DBus.Error.", kAXErrorFailure},
      // An application's own error that merely ends like a known one.
      {"org.example.App.UnknownObject", kAXErrorFailure},
      {"", kAXErrorFailure},
  };
  // Three rows reach that fallback by different ways: "Failed" has the prefix but no table entry,
  // the bare prefix leaves an empty name to look up, and the empty string is already turned away
  // at the prefix check.
  for (const Case& c : cases) {
    EXPECT_EQ(axErrorForDBusError(c.name), c.code) << c.name;
  }
}

}  // namespace
}  // namespace vesk::platform::atspi
