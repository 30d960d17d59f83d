/*
 * Turns numbers, texts and extents from AT-SPI into attribute values, and callers' values into
 * what a control can be set to. Requests pass down a chain: requestedToggle falls back to
 * requestedNumber, which hands texts to parseNumber. The remaining functions judge a range, a
 * number read back, a text or a position, and keep no state.
 */
#include "platform/linux/atspi/atspi_value_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace vesk::platform::atspi {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

Value numberValue(double d) {
  // 2^63 is exactly representable; everything below it in magnitude that is
  // whole converts without loss.
  constexpr double kLimit = 9223372036854775808.0;
  // The range check must come before the cast, since converting a double outside int64's range is
  // undefined.
  if (std::isfinite(d) && std::trunc(d) == d && d > -kLimit && d < kLimit) {
    return Value(static_cast<std::int64_t>(d));
  }
  return Value(d);
}

std::optional<double> parseNumber(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  // from_chars accepts a leading '-' but no '+', so the plus is removed here. Without the second
  // check "+-1" would then parse as -1.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double d = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d, std::chars_format::general);
  // The end check refuses "1,5" and "12abc", which parse only in part. from_chars also accepts
  // "nan" and "inf", hence the isfinite test.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<double> requestedNumber(const Value& v) {
  if (const auto* i = v.asInt()) return static_cast<double>(*i);
  if (const auto* r = v.asReal()) return std::isfinite(*r) ? std::optional<double>(*r) : std::nullopt;
  if (const auto* s = v.asString()) return parseNumber(*s);
  return std::nullopt;
}

std::optional<bool> requestedToggle(const Value& v) {
  if (const auto* b = v.asBool()) return *b;
  if (const auto* s = v.asString()) {
    std::string l = lower(*s);
    if (l == "true") return true;
    if (l == "false") return false;
  }
  if (auto n = requestedNumber(v)) return *n != 0;
  return std::nullopt;
}

bool numberHeld(double now, double want, double step) {
  if (!std::isfinite(now) || !std::isfinite(want)) return false;
  if (std::fabs(now - want) <= 1e-9 * std::max(1.0, std::fabs(want))) return true;
  // With a step of 0.5, 2.5 holds a request for 2.4: they differ by 0.1, and 0.25 is allowed. The
  // tiny factor forgives rounding error at exactly half a step.
  if (std::isfinite(step) && step > 0) return std::fabs(now - want) <= step / 2 * (1 + 1e-9);
  return std::trunc(now) == now && std::fabs(now - want) <= 0.5;
}

bool outOfRange(double want, double minimum, double maximum) {
  // Written as a negation so that a NaN bound, which fails the comparison, also counts as no
  // range.
  if (!(minimum < maximum)) return false;
  return want < minimum || want > maximum;
}

TextWay textWay(bool hasEditableText, bool hasText, bool saysEditable) {
  if (hasEditableText) return TextWay::kContents;
  return hasText && saysEditable ? TextWay::kTyped : TextWay::kNone;
}

bool standsForAChild(std::string_view text) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBC";  // U+FFFC in UTF-8
  if (text.empty()) return false;
  for (; !text.empty(); text.remove_prefix(kReplacement.size())) {
    // A cut sequence at the end yields a shorter substring and fails here, so remove_prefix never
    // takes more than is left.
    if (text.substr(0, kReplacement.size()) != kReplacement) return false;
  }
  return true;
}

bool isNowhere(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // Gecko's form of "not rendered" (closed menus; page content before its
  // layout is known): a negative size, usually (-1,-1) -1x-1.
  return (x == kMin && y == kMin && width <= 1 && height <= 1) || width < 0 || height < 0;
}

}  // namespace vesk::platform::atspi
