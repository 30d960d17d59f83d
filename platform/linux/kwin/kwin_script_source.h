// The windows of KWin (Plasma's compositor) as a compositor window source:
// each read and each request is a script that KWin loads, runs and
// unloads again (kwin_script.h), its answer received on this process's own
// session-bus connection (kwin_bus.h).
//
// KWin offers no window list over a protocol of its own; its scripting
// interface sees every window. KWin 5.27 runs a loaded script once (a
// second run does nothing, and stopping it unloads it), so every read is a
// fresh script: load, run, answer, unload, about 15 ms together
// (docs/linux-platform.md). Nothing stays loaded in KWin between calls.
//
// Contract:
//   * Each call ends within kRequestTime plus the unload grace of
//     kwin_bus.h (2 s together), a request's read of the list included; a
//     KWin that does not answer in time gives nothing.
//   * The script is written into a folder of its own (mode 0700, the file
//     0600) that is removed when KWin has unloaded it.
//   * A request reads the list afresh and acts only on the one window that
//     has the number now; a number two windows share names neither.
//   * The session bus is connected on first use; when it cannot be, it is
//     not tried again.
//
// Not thread-safe; belongs to the one thread of a tool process.
#ifndef VESK_PLATFORM_LINUX_KWIN_KWIN_SCRIPT_SOURCE_H_
#define VESK_PLATFORM_LINUX_KWIN_KWIN_SCRIPT_SOURCE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/linux/compositor/compositor_window_system.h"
#include "platform/linux/kwin/kwin_report.h"
#include "platform/linux/kwin/kwin_script.h"

namespace vesk::platform::kwin {

class KWinBus;

inline constexpr std::chrono::milliseconds kRequestTime{1700};

class KWinScriptSource final : public WindowSource {
 public:
  KWinScriptSource();
  ~KWinScriptSource() override;

  std::optional<std::vector<CompositorWindow>> windows() override;
  bool request(WindowId window, WindowRequest what) override;
  bool setFrame(WindowId window, const Rect& frame) override;

  // The windows with the UUIDs they were reported under.
  std::optional<std::vector<ReportedWindow>> reported(std::chrono::steady_clock::time_point deadline);

 private:
  using Script = std::function<std::optional<std::string>(const UniqueName& callback, std::uint32_t token)>;
  // Has KWin run the script; its answer, or nothing.
  std::optional<std::string> run(const Script& script, std::chrono::steady_clock::time_point deadline);
  // Runs the script made for the window's UUID; whether KWin carried it out.
  bool act(WindowId window, const std::function<std::optional<std::string>(const UniqueName&, std::uint32_t,
                                                                           const UuidWords&)>& script);
  KWinBus* bus(std::chrono::steady_clock::time_point deadline);

  std::unique_ptr<KWinBus> bus_;
  bool busTried_ = false;
  std::uint64_t scriptsRun_ = 0;
  std::mt19937 tokens_;
};

}  // namespace vesk::platform::kwin

#endif  // VESK_PLATFORM_LINUX_KWIN_KWIN_SCRIPT_SOURCE_H_
