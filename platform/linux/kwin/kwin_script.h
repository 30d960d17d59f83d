// The scripts this process has KWin run: one that reports every window,
// one that carries out a request on one window. Each ends by calling back
// the process that loaded it (callDBus) with a token and its answer.
//
// A script is program text that KWin runs with the compositor's powers,
// so nothing from outside goes into it but numbers: the callback's bus
// name (a unique name is ":A.B"), the token, the window's UUID and a
// frame, each written as an integer this code formatted.
//
// Thread-safe (pure functions).
#ifndef VESK_PLATFORM_LINUX_KWIN_KWIN_SCRIPT_H_
#define VESK_PLATFORM_LINUX_KWIN_KWIN_SCRIPT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/compositor/compositor_window_system.h"
#include "platform/linux/kwin/kwin_report.h"

namespace vesk::platform::kwin {

// Where the script calls back: the method that receives (token, answer),
// both strings.
inline constexpr const char* kCallbackPath = "/";
inline constexpr const char* kCallbackInterface = "org.vesk.KWinScript";
inline constexpr const char* kCallbackMethod = "Answer";

// The answers of a request script.
inline constexpr const char* kDone = "done";
inline constexpr const char* kNoSuchWindow = "missing";

// A unique bus name, ":A.B", as its two numbers.
struct UniqueName {
  std::uint32_t connection = 0;
  std::uint32_t serial = 0;
};
std::optional<UniqueName> uniqueNameOf(std::string_view name);

// Reports every window as kwin_report.h reads it.
std::string listScript(const UniqueName& callback, std::uint32_t token);

// Carries out `what` on the window with this UUID; answers kDone, or
// kNoSuchWindow when no window has it.
std::string requestScript(const UniqueName& callback, std::uint32_t token, const UuidWords& window,
                          WindowRequest what);

// Places and sizes the window's frame; nothing when the frame does not lie
// in the compositor's signed 32-bit space in whole pixels.
std::optional<std::string> frameScript(const UniqueName& callback, std::uint32_t token, const UuidWords& window,
                                       const Rect& frame);

}  // namespace vesk::platform::kwin

#endif  // VESK_PLATFORM_LINUX_KWIN_KWIN_SCRIPT_H_
