// The windows of GNOME Shell, read from our Shell extension
// (extension/extension.js) over the session bus: the name
// org.vesk.WindowList, the object /org/vesk/WindowList, the interface
// org.vesk.WindowList1.
//
// Contract:
//   * The session bus is reached only through DBUS_SESSION_BUS_ADDRESS or
//     $XDG_RUNTIME_DIR/bus, and only through their unix socket entries
//     (atspi_address.h): no address makes this process start a program or
//     a bus. It is connected on first use, and again after it was lost (the
//     Shell restarted, the bus went away).
//   * Every wait is bounded by the time-out given: connecting, registering
//     with the bus daemon and each call. A Shell that does not answer, an
//     extension that is not enabled, and a reply of another shape all read
//     as no answer; nothing is made up.
//   * Replies are read by gnome_window_list.h.
//   * Nothing is written to standard error; a lost bus never ends the
//     process.
//
// Not thread-safe: belongs to the one thread of a tool process.
#ifndef VESK_PLATFORM_LINUX_GNOME_GNOME_SHELL_SOURCE_H_
#define VESK_PLATFORM_LINUX_GNOME_GNOME_SHELL_SOURCE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/compositor/compositor_window_system.h"

typedef struct DBusConnection DBusConnection;
typedef struct DBusMessage DBusMessage;

namespace vesk::platform {

// Where the extension answers.
inline constexpr const char* kGnomeWindowListName = "org.vesk.WindowList";
inline constexpr const char* kGnomeWindowListPath = "/org/vesk/WindowList";
inline constexpr const char* kGnomeWindowListInterface = "org.vesk.WindowList1";
// The extension's directory name under gnome-shell/extensions.
inline constexpr const char* kGnomeExtensionUuid = "window-list@vesk.example.org";

class GnomeShellSource final : public WindowSource {
 public:
  explicit GnomeShellSource(double timeoutSeconds);
  ~GnomeShellSource() override;
  GnomeShellSource(const GnomeShellSource&) = delete;
  GnomeShellSource& operator=(const GnomeShellSource&) = delete;

  std::optional<std::vector<CompositorWindow>> windows() override;
  bool request(WindowId window, WindowRequest what) override;
  bool setFrame(WindowId window, const Rect& frame) override;

 private:
  DBusConnection* bus();
  // The reply to a call of the extension (null when none came in time, or
  // an error came); takes `call`.
  DBusMessage* callAndWait(DBusMessage* call);
  // Sends a request whose answer is one boolean.
  bool requested(DBusMessage* call);

  int timeoutMs_;
  DBusConnection* bus_ = nullptr;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_GNOME_GNOME_SHELL_SOURCE_H_
