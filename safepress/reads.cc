#include "safepress/reads.h"

#include <charconv>

namespace vesk::safepress {
namespace {

// The shortest text that reads back as the same double ("3", "0.5",
// "1e+20"), the form uiscout reports.
std::string decimalText(double d) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  if (ec != std::errc()) return {};
  return std::string(buffer, end);
}

}  // namespace

std::optional<platform::Value> attr(platform::Platform& platform, const platform::Element& element,
                                    std::string_view attribute) {
  platform::Value value;
  if (platform.copyAttributeValue(element, attribute, &value) != platform::kAXErrorSuccess) return std::nullopt;
  return value;
}

std::optional<std::string> textForm(const platform::Value& value) {
  if (const std::string* s = value.asString()) return *s;
  if (const bool* b = value.asBool()) return std::string(*b ? "1" : "0");
  if (const std::int64_t* i = value.asInt()) return std::to_string(*i);
  if (const double* d = value.asReal()) return decimalText(*d);
  return std::nullopt;
}

std::optional<std::string> str(platform::Platform& platform, const platform::Element& element,
                               std::string_view attribute) {
  std::optional<platform::Value> value = attr(platform, element, attribute);
  if (!value) return std::nullopt;
  return textForm(*value);
}

std::vector<platform::Element> arr(const std::optional<platform::Value>& value) {
  if (!value) return {};
  return platform::elementList(*value).value_or(std::vector<platform::Element>{});
}

}  // namespace vesk::safepress
