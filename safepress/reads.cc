#include "safepress/reads.h"

#include "toolcore/value_text.h"

namespace vesk::safepress {

std::optional<platform::Value> attr(platform::Platform& platform, const platform::Element& element,
                                    std::string_view attribute) {
  platform::Value value;
  if (platform.copyAttributeValue(element, attribute, &value) != platform::kAXErrorSuccess) return std::nullopt;
  return value;
}

std::optional<std::string> str(platform::Platform& platform, const platform::Element& element,
                               std::string_view attribute) {
  std::optional<platform::Value> value = attr(platform, element, attribute);
  if (!value) return std::nullopt;
  return toolcore::textForm(*value);
}

std::vector<platform::Element> arr(const std::optional<platform::Value>& value) {
  if (!value) return {};
  return platform::elementList(*value).value_or(std::vector<platform::Element>{});
}

}  // namespace vesk::safepress
