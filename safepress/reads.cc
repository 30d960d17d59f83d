/*
 * Wraps the platform's attribute reads so that an error code becomes an empty optional, and
 * converts the values to text or element lists; str() is attr() followed by text().
 */
#include "safepress/reads.h"

#include "toolcore/value_text.h"

namespace vesk::safepress {

std::optional<platform::Value> attr(platform::Platform& platform, const platform::Element& element,
                                    std::string_view attribute) {
  platform::Value value;
  if (platform.copyAttributeValue(element, attribute, &value) != platform::kAXErrorSuccess) return std::nullopt;
  return value;
}

std::vector<std::optional<platform::Value>> attrs(platform::Platform& platform, const platform::Element& element,
                                                  const std::vector<std::string_view>& attributes) {
  std::vector<std::optional<platform::Value>> values;
  values.reserve(attributes.size());
  for (platform::Platform::AttributeResult& r : platform.copyAttributeValues(element, attributes)) {
    if (r.error == platform::kAXErrorSuccess) {
      values.emplace_back(std::move(r.value));
    } else {
      // A failed read still takes a slot. Skipping it would shift the later values, and a caller
      // matching them to attributes by position would read the wrong ones.
      values.emplace_back();
    }
  }
  return values;
}

std::optional<std::string> text(const std::optional<platform::Value>& value) {
  if (!value) return std::nullopt;
  return toolcore::textForm(*value);
}

std::optional<std::string> str(platform::Platform& platform, const platform::Element& element,
                               std::string_view attribute) {
  return text(attr(platform, element, attribute));
}

// A missing value, a value of another kind and a list with no elements all give the same empty
// result, so callers cannot tell them apart.
std::vector<platform::Element> arr(const std::optional<platform::Value>& value) {
  if (!value) return {};
  return platform::elementList(*value).value_or(std::vector<platform::Element>{});
}

}  // namespace vesk::safepress
