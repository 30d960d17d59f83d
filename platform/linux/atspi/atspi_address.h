// Which D-Bus addresses the backend will connect to.
//
// A D-Bus address is a ';'-separated list of "method:key=value,..." entries
// that libdbus tries in order. Besides sockets, libdbus knows transports
// that start a program: "unixexec:" runs any executable it names, and
// "autolaunch:" starts a bus daemon that outlives the tool. Addresses come
// from the environment and, for an application's own accessibility socket,
// from the application itself, so every address is cut down to its socket
// entries before it is handed to libdbus.
//
// Thread-safe (pure functions).
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_ADDRESS_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_ADDRESS_H_

#include <string>
#include <string_view>

namespace vesk::platform::atspi {

enum class AddressOf {
  kBusDaemon,  // the session or accessibility bus: "unix:", "tcp:", "nonce-tcp:"
  kPeer,       // an application's own socket: "unix:" only
};

// The entries of `address` that only connect to a socket of the kind `use`
// allows, unchanged and in order; empty when none is left.
std::string socketEntries(std::string_view address, AddressOf use);

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_ADDRESS_H_
