// The result codes that failed D-Bus calls to an accessible object become.
//
// Contract (by the error name a peer or the bus daemon replied with):
//   * the owner or the object is gone (ServiceUnknown, NameHasNoOwner,
//     UnknownObject): kAXErrorInvalidUIElement. Qt answers
//     UnknownObject also for methods an object does not implement, so
//     callers only call interfaces the object says it has;
//   * no reply in time (NoReply, Timeout, TimedOut) or our own connection
//     lost (Disconnected): kAXErrorCannotComplete;
//   * the object lacks the method, interface or property (UnknownMethod,
//     UnknownInterface, UnknownProperty, NotSupported):
//     kAXErrorAttributeUnsupported;
//   * bad arguments (InvalidArgs, InvalidSignature, PropertyReadOnly):
//     kAXErrorIllegalArgument;
//   * anything else, including errors of the application's own:
//     kAXErrorFailure.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_ERRORS_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_ERRORS_H_

#include <string_view>

#include "platform/platform.h"

namespace vesk::platform::atspi {

AXError axErrorForDBusError(std::string_view errorName);

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_ERRORS_H_
