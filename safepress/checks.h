// The individual identity checks of a guarded press. Each reads the live
// interface afresh on every call and answers yes or no; a failed read always
// counts against the identity.
#ifndef VESK_SAFEPRESS_CHECKS_H_
#define VESK_SAFEPRESS_CHECKS_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "platform/value.h"

namespace vesk::safepress {

// Texts longer than this many UTF-16 code units are compared in their cut
// form: the first kFingerprintTextLimit code units followed by U+2026.
inline constexpr std::size_t kFingerprintTextLimit = 500;

// |a - b| <= 2.0; false when either is NaN.
bool near(double a, double b);

// near() for x, y, width and height.
bool sameRect(const platform::Rect& a, const platform::Rect& b);

// True when the on-screen window list (options 17, identity facts only,
// relative to window 0) holds exactly one normal-layer window of `pid`, and that window has the
// id `windowId` and bounds within 2 points of `rect`. The whole list is
// always walked.
bool cgMatch(platform::Platform& platform, pid_t pid, std::uint32_t windowId, const platform::Rect& rect);

// True when the accessibility window's AXPosition (a point) and AXSize (a
// size) are within 2 points of `rect`.
bool axBounds(platform::Platform& platform, const platform::Element& window, const platform::Rect& rect);

// The element reached from `window` by taking, for each index in turn, that
// child of AXChildren; nothing when an index is out of range.
std::optional<platform::Element> resolve(platform::Platform& platform, const platform::Element& window,
                                         const std::vector<std::uint32_t>& path);

// True when the element's AXRole, AXTitle, AXDescription and AXValue texts
// equal the "role", "title", "description" and "value" strings of
// `expected` (an absent or null key claims an absent attribute; any other
// non-string never matches), the element is enabled and it offers
// "AXPress".
bool fingerprint(platform::Platform& platform, const platform::Element& element, const nlohmann::json& expected);

}  // namespace vesk::safepress

#endif  // VESK_SAFEPRESS_CHECKS_H_
