/*
 * Gives a value its text by trying one kind after another; the first that fits decides.
 */
#include "toolcore/value_text.h"

#include <charconv>
#include <cstdint>

namespace vesk::toolcore {

std::optional<std::string> textForm(const platform::Value& value) {
  if (const std::string* s = value.asString()) return *s;
  if (const bool* b = value.asBool()) return std::string(*b ? "1" : "0");
  if (const std::int64_t* i = value.asInt()) return std::to_string(*i);
  if (const double* d = value.asReal()) {
    // 64 characters hold every double's shortest form, so this cannot fail.
    char buffer[64];
    // Without a format argument to_chars picks the shortest text that reads back as the same
    // double, whatever the locale.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
    if (ec == std::errc()) return std::string(buffer, end);
    return std::string();
  }
  // Reached by kinds such as elements, lists and points.
  return std::nullopt;
}

}  // namespace vesk::toolcore
