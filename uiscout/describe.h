// How uiscout reads an element's attributes and reports an element.
//
// Every read goes to the platform afresh (nothing is cached), and every
// failure is absorbed as absence: a reader yields nothing, a list reader an
// empty list. Describing an element costs exactly ten attribute reads and one
// action-name read, and never fails as a whole.
#ifndef VESK_UISCOUT_DESCRIBE_H_
#define VESK_UISCOUT_DESCRIBE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "platform/value.h"

namespace vesk::uiscout {

using Json = nlohmann::json;
using platform::Element;
using platform::Platform;
using ElementPath = std::vector<std::int64_t>;

// Texts longer than this many user-perceived characters are cut.
inline constexpr std::size_t kShortLimit = 500;

// At most kShortLimit grapheme clusters kept whole; a longer text is cut and
// "…" appended.
std::string shortText(std::string_view text);

// The raw value of an attribute, or nothing when the read fails.
std::optional<platform::Value> attr(Platform& p, const Element& e, std::string_view name);

// Text as is; a number (a boolean included) as its decimal text
// (toolcore::textForm); nothing for any other kind.
std::optional<std::string> strAttr(Platform& p, const Element& e, std::string_view name);

// A number read as non-zero; nothing for any other kind.
std::optional<bool> boolAttr(Platform& p, const Element& e, std::string_view name);

// Only a point value (a size is not a point, and the other way round).
std::optional<std::pair<double, double>> pointAttr(Platform& p, const Element& e, std::string_view name);
std::optional<std::pair<double, double>> sizeAttr(Platform& p, const Element& e, std::string_view name);

// AXChildren when it is a list of elements only; otherwise empty.
std::vector<Element> children(Platform& p, const Element& e);

// The action names; empty when they cannot be read.
std::vector<std::string> actionNames(Platform& p, const Element& e);

// The element description: `path`, then role, subrole, title, description,
// help, value, position, size, enabled, focused where they can be read, and
// `actions` always. The path is reported as given, not checked.
Json info(Platform& p, const Element& e, const ElementPath& path);

// The same description in two steps, for a search that can rule an element
// out by its role alone: `path` and role (one read), then the rest into the
// same object. Together they read what info() reads, in the same order.
Json roleInfo(Platform& p, const Element& e, const ElementPath& path);
void completeInfo(Platform& p, const Element& e, Json* description);

}  // namespace vesk::uiscout

#endif  // VESK_UISCOUT_DESCRIBE_H_
