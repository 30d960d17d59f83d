// What a KWin script reports of the compositor's windows, read into the
// compositor window source's terms.
//
// KWin names a window by a UUID (internalId) that lasts as long as the
// window; the tools need 32 bits. A window's number is a hash of its UUID:
// stable for the window's life, but two windows may share one. Such
// windows are left out of the list altogether: no request may be made on
// a number that could mean either.
//
// The report is data from another process: anything that is not exactly
// the shape the script writes makes the whole report unreadable, so that
// nothing half-read is ever taken for the compositor's word.
//
// Thread-safe (pure functions).
#ifndef VESK_PLATFORM_LINUX_KWIN_KWIN_REPORT_H_
#define VESK_PLATFORM_LINUX_KWIN_KWIN_REPORT_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/compositor/compositor_window_system.h"

namespace vesk::platform::kwin {

// A UUID's 128 bits as four big-endian words, in the order they are
// written.
using UuidWords = std::array<std::uint32_t, 4>;

// The words of a UUID written as KWin writes internalId ("{8-4-4-4-12}",
// hexadecimal, braces optional); nothing for anything else.
std::optional<UuidWords> uuidWords(std::string_view text);

// The window number of a UUID.
WindowId windowIdOf(const UuidWords& uuid);

// One window of a report, with the UUID it was reported under.
struct ReportedWindow {
  CompositorWindow window;
  UuidWords uuid{};
};

// The windows of a report front to back (KWin's stacking order), those
// whose numbers collide left out; nothing when the report is not one.
std::optional<std::vector<ReportedWindow>> readReport(std::string_view text);

}  // namespace vesk::platform::kwin

#endif  // VESK_PLATFORM_LINUX_KWIN_KWIN_REPORT_H_
