// The attribute readers of the checks. Failed platform reads are absence,
// never errors: a read that reports a non-zero code gives nothing, a list
// attribute that is not a list of elements gives the empty list.
#ifndef VESK_SAFEPRESS_READS_H_
#define VESK_SAFEPRESS_READS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/value.h"

namespace vesk::safepress {

// The attribute's value, or nothing when the read fails.
std::optional<platform::Value> attr(platform::Platform& platform, const platform::Element& element,
                                    std::string_view attribute);

// Several attributes of one element, read together (the platform may ask
// for them in one round trip); each is nothing when its read fails.
std::vector<std::optional<platform::Value>> attrs(platform::Platform& platform, const platform::Element& element,
                                                  const std::vector<std::string_view>& attributes);

// The text form of a value (toolcore::textForm), or nothing.
std::optional<std::string> text(const std::optional<platform::Value>& value);

// The text form of an attribute (toolcore::textForm, the form uiscout
// reports, so that a text copied from its element description compares
// equal here), or nothing.
std::optional<std::string> str(platform::Platform& platform, const platform::Element& element,
                               std::string_view attribute);

// The elements of a list of elements; empty for anything else or nothing.
std::vector<platform::Element> arr(const std::optional<platform::Value>& value);

}  // namespace vesk::safepress

#endif  // VESK_SAFEPRESS_READS_H_
