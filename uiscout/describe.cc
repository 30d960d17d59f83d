/*
 * Reads an element's attributes and turns them into a JSON description. attr is the base of the
 * typed readers, which give nothing when the read fails or the value is of the wrong kind, so one
 * bad attribute costs just its own key. roleInfo makes the small description and completeInfo adds
 * the rest to the same object; info runs both in that order.
 */
#include "uiscout/describe.h"

#include "platform/unicode.h"
#include "toolcore/value_text.h"

namespace vesk::uiscout {

using platform::Value;


std::string shortText(std::string_view text) {
  // A cluster takes at least one byte, so a text of at most kShortLimit
  // bytes is never cut; it goes through ICU only for its handling of
  // invalid UTF-8, which callers then see the same way for every length.
  if (text.size() <= kShortLimit && platform::isValidUtf8(text)) return std::string(text);
  // The limit counts grapheme clusters, not bytes, so an accented letter made of several code
  // points is not split.
  return platform::shortenGraphemes(text, kShortLimit);
}

// The error code is dropped here: callers cannot tell an attribute that does not exist from one
// that could not be read.
std::optional<Value> attr(Platform& p, const Element& e, std::string_view name) {
  Value v;
  if (p.copyAttributeValue(e, name, &v) != platform::kAXErrorSuccess) return std::nullopt;
  return v;
}

// Numbers count as text too: a value of 0.5 comes back as "0.5" and true as "1".
std::optional<std::string> strAttr(Platform& p, const Element& e, std::string_view name) {
  std::optional<Value> v = attr(p, e, name);
  if (!v) return std::nullopt;
  return toolcore::textForm(*v);
}

std::optional<bool> boolAttr(Platform& p, const Element& e, std::string_view name) {
  std::optional<Value> v = attr(p, e, name);
  if (!v) return std::nullopt;
  std::optional<double> n = v->number();
  if (!n) return std::nullopt;
  // Any number other than zero is true, so 1 and -2 are and 0.0 is not.
  return *n != 0;
}

std::optional<std::pair<double, double>> pointAttr(Platform& p, const Element& e, std::string_view name) {
  std::optional<Value> v = attr(p, e, name);
  // The kind is checked before asPoint() is dereferenced; a size is refused here, just as sizeAttr
  // refuses a point.
  if (!v || !v->isPoint()) return std::nullopt;
  return std::pair{v->asPoint()->x, v->asPoint()->y};
}

std::optional<std::pair<double, double>> sizeAttr(Platform& p, const Element& e, std::string_view name) {
  std::optional<Value> v = attr(p, e, name);
  if (!v || !v->isSize()) return std::nullopt;
  return std::pair{v->asSize()->width, v->asSize()->height};
}

// An unreadable or malformed list looks the same as an element without children.
std::vector<Element> children(Platform& p, const Element& e) {
  std::optional<Value> v = attr(p, e, "AXChildren");
  if (!v) return {};
  return platform::elementList(*v).value_or(std::vector<Element>{});
}

std::vector<std::string> actionNames(Platform& p, const Element& e) {
  std::vector<std::string> names;
  // On failure names is dropped, whatever the call may have put into it.
  if (p.copyActionNames(e, &names) != platform::kAXErrorSuccess) return {};
  return names;
}

// Costs a single attribute read, which makes it the cheap half of a description; "path" is copied
// from the caller, not read from the element.
Json roleInfo(Platform& p, const Element& e, const ElementPath& path) {
  Json d = Json::object();
  d["path"] = path;
  if (auto s = strAttr(p, e, "AXRole")) d["role"] = std::move(*s);
  return d;
}

// Expects an object that roleInfo has started and adds to it in place. It makes nine attribute
// reads and one read of the action names, each a separate call to the platform.
void completeInfo(Platform& p, const Element& e, Json* description) {
  Json& d = *description;
  if (auto s = strAttr(p, e, "AXSubrole")) d["subrole"] = std::move(*s);
  // The free texts from here to "value" are shortened; role and subrole are kept whole.
  if (auto s = strAttr(p, e, "AXTitle")) d["title"] = shortText(*s);
  if (auto s = strAttr(p, e, "AXDescription")) d["description"] = shortText(*s);
  if (auto s = strAttr(p, e, "AXHelp")) d["help"] = shortText(*s);
  if (auto s = strAttr(p, e, "AXValue")) d["value"] = shortText(*s);
  if (auto xy = pointAttr(p, e, "AXPosition")) d["position"] = Json::array({xy->first, xy->second});
  if (auto wh = sizeAttr(p, e, "AXSize")) d["size"] = Json::array({wh->first, wh->second});
  if (auto b = boolAttr(p, e, "AXEnabled")) d["enabled"] = *b;
  if (auto b = boolAttr(p, e, "AXFocused")) d["focused"] = *b;
  // Set without a condition, so a failed read of the actions gives an empty array, not a missing
  // key.
  d["actions"] = actionNames(p, e);
}

Json info(Platform& p, const Element& e, const ElementPath& path) {
  Json d = roleInfo(p, e, path);
  completeInfo(p, e, &d);
  return d;
}

}  // namespace vesk::uiscout
