// Conversions between AT-SPI data and attribute values.
//
// Contract:
//   * numberValue: a whole number that fits in 64 bits reads as an integer,
//     anything else (fractions, NaN, infinities, huge values) as a real.
//   * parseNumber: a decimal number in the C locale's form, optionally with
//     surrounding ASCII white space and a leading '+'; nothing for anything
//     else, including NaN and infinities.
//   * requestedNumber / requestedToggle: what a caller's value asks for when
//     setting a numeric or a checkable element; nothing when the kind of
//     value does not fit (a list, an element, text that is no number...).
//   * isNowhere: the extents AT-SPI reports for elements that are not on
//     screen at all.
//   * numberHeld: whether a number read back is the number asked for: the
//     same (to 1e-9 relative), or what the control makes of it: the nearest
//     multiple of its step when it says its step (> 0), else, when the
//     number read back is whole, the whole number nearest to it.
//   * outOfRange: a number the control's range cannot hold; a range whose
//     minimum is not below its maximum says nothing (web inputs without
//     bounds report 0 and 0).
//   * textWay: how a text reaches an element: through EditableText when it
//     has that interface; typed when it has a Text interface and says it is
//     EDITABLE without offering EditableText (Chromium's form inputs);
//     otherwise not at all.
//   * standsForAChild: a text that is nothing but object replacement
//     characters (U+FFFC), the place holders of embedded children: a web
//     page's <select> reads so instead of its chosen option.
//
// Pure functions.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_VALUE_RULES_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_VALUE_RULES_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/value.h"

namespace vesk::platform::atspi {

Value numberValue(double d);

std::optional<double> parseNumber(std::string_view text);

// Integers, reals and texts that parse as numbers; booleans do not count.
std::optional<double> requestedNumber(const Value& v);

// Booleans, numbers (non-zero is checked) and the texts "true", "false" or a
// number.
std::optional<bool> requestedToggle(const Value& v);

bool numberHeld(double now, double want, double step);

bool outOfRange(double want, double minimum, double maximum);

enum class TextWay { kNone, kContents, kTyped };

TextWay textWay(bool hasEditableText, bool hasText, bool saysEditable);

bool standsForAChild(std::string_view text);

bool isNowhere(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_VALUE_RULES_H_
