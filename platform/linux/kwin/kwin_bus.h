// This process's own connection to the session bus, as KWin's scripting
// interface needs it: KWin loads and runs a script on request, and the
// script answers with a method call to this connection.
//
// Contract:
//   * The session bus is reached only through the unix socket entries of
//     DBUS_SESSION_BUS_ADDRESS or $XDG_RUNTIME_DIR/bus: no address makes
//     this process start a program or a bus.
//   * runScript waits until its deadline at most, whatever KWin does, and
//     always asks KWin to unload the script (given a little time of its own
//     past the deadline, so that no script stays loaded after a late answer).
//   * Only an answer from the connection that owns org.kde.KWin, with the
//     token the script was given, counts; every method call that reaches
//     this connection is answered, so that no caller waits on it.
//   * A bus that goes away never ends the process.
//
// Not thread-safe; belongs to the one thread of a tool process.
#ifndef VESK_PLATFORM_LINUX_KWIN_KWIN_BUS_H_
#define VESK_PLATFORM_LINUX_KWIN_KWIN_BUS_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/kwin/kwin_script.h"

typedef struct DBusConnection DBusConnection;
typedef struct DBusMessage DBusMessage;

namespace vesk::platform::kwin {

using Clock = std::chrono::steady_clock;

// How long KWin is given to unload a script after the request's deadline.
inline constexpr std::chrono::milliseconds kUnloadGrace{300};

class KWinBus {
 public:
  // Nothing when no session bus can be reached by `deadline`.
  static std::unique_ptr<KWinBus> open(Clock::time_point deadline);
  ~KWinBus();
  KWinBus(const KWinBus&) = delete;
  KWinBus& operator=(const KWinBus&) = delete;

  // Where scripts call back.
  const UniqueName& name() const { return name_; }

  // Has KWin load the script in `path` under `plugin`, run it and unload
  // it; the script's answer with `token`, or nothing.
  std::optional<std::string> runScript(const std::string& path, const std::string& plugin, std::uint32_t token,
                                       Clock::time_point deadline);

 private:
  KWinBus(DBusConnection* connection, UniqueName name) : connection_(connection), name_(name) {}
  // The reply to a call to KWin (an error reply counts as none).
  DBusMessage* call(DBusMessage* message, Clock::time_point deadline);
  std::optional<std::string> kwinOwner(Clock::time_point deadline);
  std::optional<std::string> awaitAnswer(const std::string& from, std::uint32_t token, Clock::time_point deadline);
  void unload(const std::string& owner, const std::string& plugin, Clock::time_point deadline);

  DBusConnection* connection_;
  UniqueName name_;
};

}  // namespace vesk::platform::kwin

#endif  // VESK_PLATFORM_LINUX_KWIN_KWIN_BUS_H_
