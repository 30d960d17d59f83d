// Values between libdbus messages and GLib's GVariant, which share D-Bus's
// type system but not its serialisation: arguments written into a message
// and reply bodies read out of one, through libdbus's iterators.
//
// Contract:
//   * appendValue writes the kinds the accessibility calls send (strings,
//     object paths, 32-bit integers, doubles, booleans, variants and
//     structures of them); anything else is refused (false).
//   * bodyOf reads every type D-Bus defines but file descriptors into a
//     tuple of the message's signature, "()" for an empty body; the result
//     equals what GIO's own message parser makes of the same message.
//     Null when the body holds what cannot be read.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_DBUS_VALUES_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_DBUS_VALUES_H_

#include "platform/linux/atspi/atspi_bus.h"

typedef struct DBusMessageIter DBusMessageIter;

namespace vesk::platform::atspi {

bool appendValue(DBusMessageIter* it, GVariant* v);
VariantPtr bodyOf(DBusMessage* m);

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_DBUS_VALUES_H_
