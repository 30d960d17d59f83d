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

bool isNowhere(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_VALUE_RULES_H_
