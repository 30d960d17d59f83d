/*
 * Turns the request text into a JSON object and reads typed values out of it. The readers that
 * take a key share one lookup and test the JSON type before converting, so a missing or mistyped
 * member ends in an empty result or a default. Integers follow two policies: single members are
 * refused unless they fit exactly, while path entries are truncated and saturated.
 */
#include "uiscout/request.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk::uiscout {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// 2^63 as a double: the first value above the int64 range.
constexpr double kTwo63 = 9223372036854775808.0;

// The pointer refers into `input` and is valid only as long as that object. A member that holds
// JSON null gives a non-null pointer and is turned away by the callers' type tests.
const Json* member(const Json& input, const char* key) {
  if (!input.is_object()) return nullptr;
  auto it = input.find(key);
  return it == input.end() ? nullptr : &*it;
}

}  // namespace

Json parseRequest(const std::string& raw) {
  Json parsed = Json::parse(raw, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return Json::object();
  return parsed;
}

std::optional<std::string> stringMember(const Json& input, const char* key) {
  const Json* m = member(input, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<bool> boolMember(const Json& input, const char* key) {
  const Json* m = member(input, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

std::optional<std::int64_t> integerMember(const Json& input, const char* key) {
  const Json* m = member(input, key);
  if (!m) return std::nullopt;
  // is_number_integer() is also true for unsigned values, so these are excluded here and get their
  // own range check.
  if (m->is_number_integer() && !m->is_number_unsigned()) return m->get<std::int64_t>();
  if (m->is_number_unsigned()) {
    std::uint64_t u = m->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(kMax)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (m->is_number_float()) {
    double d = m->get<double>();
    // The upper bound is exclusive because kMax has no exact double and would round up to 2^63.
    // The lower bound -2^63 is itself valid.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -kTwo63 || d >= kTwo63) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::int64_t boundedInteger(const Json& input, const char* key, std::int64_t fallback, std::int64_t low,
                            std::int64_t high) {
  return std::clamp(integerMember(input, key).value_or(fallback), low, high);
}

std::int64_t truncatedInteger(const Json& number) {
  // Unsigned comes first: the integer test below would accept it too, and a value above kMax would
  // turn negative.
  if (number.is_number_unsigned()) {
    std::uint64_t u = number.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
  }
  if (number.is_number_integer()) return number.get<std::int64_t>();
  double d = number.get<double>();
  if (std::isnan(d)) return kMin;
  if (d >= kTwo63) return kMax;
  if (d < -kTwo63) return kMin;
  return static_cast<std::int64_t>(d);  // truncates toward zero
}

std::vector<std::int64_t> pathMember(const Json& input) {
  const Json* m = member(input, "path");
  if (!m || !m->is_array()) return {};
  std::vector<std::int64_t> path;
  path.reserve(m->size());
  for (const Json& entry : *m) {
    if (!entry.is_number()) return {};
    path.push_back(truncatedInteger(entry));
  }
  return path;
}

std::optional<std::pair<double, double>> numberPairMember(const Json& input, const char* key) {
  const Json* m = member(input, key);
  if (!m || !m->is_array() || m->size() != 2) return std::nullopt;
  const Json& a = (*m)[0];
  const Json& b = (*m)[1];
  if (!a.is_number() || !b.is_number()) return std::nullopt;
  return std::pair{a.get<double>(), b.get<double>()};
}

}  // namespace vesk::uiscout
