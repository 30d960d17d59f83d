/*
 * Holds live window and element facts against expected ones. cgMatch works from the window list
 * and axBounds from the accessibility window, and both end in sameRect with its tolerance. resolve
 * walks from a window down to an element, whose texts, enabled state and actions fingerprint then
 * compares. Nothing is kept between calls, so two checks in a row can see different states of the
 * interface.
 */
#include "safepress/checks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/unicode.h"
#include "safepress/reads.h"

namespace vesk::safepress {
namespace {

using platform::Value;

// The value as a 64-bit integer when it is a number (not a boolean) that
// converts to one without change. Range is judged on the double before any
// cast: 2^63 itself is out of range.
std::optional<std::int64_t> exactInteger(const Value* value) {
  if (!value) return std::nullopt;
  if (const std::int64_t* i = value->asInt()) return *i;
  if (const double* d = value->asReal()) {
    // NaN fails the range comparisons and trunc rules out fractions: 77.0 gives 77, 77.5 gives
    // nothing.
    if (*d >= -9223372036854775808.0 && *d < 9223372036854775808.0 && std::trunc(*d) == *d) {
      return static_cast<std::int64_t>(*d);
    }
  }
  return std::nullopt;
}

// Accepts true or a number equal to 1; a missing attribute, a number such as 2 and every other
// kind count as disabled.
bool isEnabled(const std::optional<Value>& value) {
  if (!value) return false;
  if (const bool* b = value->asBool()) return *b;
  if (const std::int64_t* i = value->asInt()) return *i == 1;
  if (const double* d = value->asReal()) return *d == 1.0;
  return false;
}

// One fingerprint pair: the element's text (cut when long) against the
// expected member.
bool textMatches(const std::optional<Value>& value, const nlohmann::json& expected, const char* key) {
  std::optional<std::string> actual = text(value);
  // Only the live text is cut, so a long expected text must arrive in its cut form: 600 letters
  // match their first 500 followed by U+2026.
  if (actual) actual = platform::shortenUtf16(*actual, kFingerprintTextLimit);
  auto it = expected.find(key);
  const bool expectedAbsent = it == expected.end() || it->is_null();
  if (!expectedAbsent && !it->is_string()) return false;
  // Two absences match and one alone does not; past this line both sides hold text.
  if (expectedAbsent || !actual) return expectedAbsent && !actual;
  return *actual == it->get_ref<const std::string&>();
}

}  // namespace

bool near(double a, double b) { return std::fabs(a - b) <= 2.0; }

bool sameRect(const platform::Rect& a, const platform::Rect& b) {
  return near(a.x, b.x) && near(a.y, b.y) && near(a.width, b.width) && near(a.height, b.height);
}

bool cgMatch(platform::Platform& platform, pid_t pid, std::uint32_t windowId, const platform::Rect& rect) {
  std::optional<Value> list = platform.copyWindowList(
      platform::kWindowListOnScreenOnly | platform::kWindowListExcludeDesktopElements |
          platform::kWindowListIdentityOnly,
      0);
  const platform::List* entries = list ? list->asList() : nullptr;
  if (!entries) return false;
  int count = 0;
  bool seen = false;
  for (const Value& entry : *entries) {
    std::optional<std::int64_t> owner = exactInteger(entry.find(platform::kWindowOwnerPID));
    if (!owner || *owner != pid) continue;
    // A missing or inexact layer reads as 0.
    if (exactInteger(entry.find(platform::kWindowLayer)).value_or(0) != platform::kLayerNormal) continue;
    // Counted before id and bounds are looked at, so a second normal-layer window of the process
    // defeats the match even when the first one fits.
    ++count;
    std::optional<std::int64_t> number = exactInteger(entry.find(platform::kWindowNumber));
    const Value* bounds = entry.find(platform::kWindowBounds);
    std::optional<platform::Rect> found = bounds ? platform::rectFromDict(*bounds) : std::nullopt;
    if (number && *number == windowId && found && sameRect(*found, rect)) seen = true;
  }
  return count == 1 && seen;
}

bool axBounds(platform::Platform& platform, const platform::Element& window, const platform::Rect& rect) {
  const std::vector<std::optional<Value>> bounds = attrs(platform, window, {"AXPosition", "AXSize"});
  const platform::Point* p = bounds[0] ? bounds[0]->asPoint() : nullptr;
  const platform::Size* s = bounds[1] ? bounds[1]->asSize() : nullptr;
  if (!p || !s) return false;
  return sameRect(platform::Rect{p->x, p->y, s->width, s->height}, rect);
}

std::optional<platform::Element> resolve(platform::Platform& platform, const platform::Element& window,
                                         const std::vector<std::uint32_t>& path) {
  platform::Element current = window;
  for (std::uint32_t index : path) {
    // Children are read anew at each step: path {1, 0} takes the window's second child, then that
    // child's first. An empty path gives the window itself.
    std::vector<platform::Element> children = arr(attr(platform, current, "AXChildren"));
    if (index >= children.size()) return std::nullopt;
    current = children[index];
  }
  return current;
}

bool fingerprint(platform::Platform& platform, const platform::Element& element, const nlohmann::json& expected) {
  // On a non-object, find() returns end(), which textMatches would take as a claim that the
  // attribute is absent.
  if (!expected.is_object()) return false;
  const std::vector<std::optional<Value>> facts =
      attrs(platform, element, {"AXRole", "AXTitle", "AXDescription", "AXValue", "AXEnabled"});
  if (!textMatches(facts[0], expected, "role") || !textMatches(facts[1], expected, "title") ||
      !textMatches(facts[2], expected, "description") || !textMatches(facts[3], expected, "value") ||
      !isEnabled(facts[4])) {
    return false;
  }
  std::vector<std::string> actions;
  if (platform.copyActionNames(element, &actions) != platform::kAXErrorSuccess) return false;
  return std::find(actions.begin(), actions.end(), "AXPress") != actions.end();
}

}  // namespace vesk::safepress
