/*
 * Decides from three environment variables alone, without contacting the display or the bus; unset
 * and empty both count as absent for those two.
 */
#include "tests/support/private_desktop.h"

#include <cstdlib>
#include <cstring>

namespace vesk::testing {

bool privateDesktopPresent() {
  const char* display = std::getenv("DISPLAY");
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return display != nullptr && *display != '\0' && bus != nullptr && *bus != '\0' && runtime != nullptr &&
         std::strncmp(runtime, "/tmp/", 5) == 0;
}

}  // namespace vesk::testing
