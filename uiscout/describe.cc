#include "uiscout/describe.h"

#include <charconv>

#include "platform/unicode.h"

namespace vesk::uiscout {

using platform::Value;

namespace {

bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

std::string shortText(std::string_view text) {
  // A cluster takes at least one byte, so a text of at most kShortLimit
  // bytes is never cut; it goes through ICU only for its handling of
  // invalid UTF-8, which callers then see the same way for every length.
  if (text.size() <= kShortLimit && validUtf8(text)) return std::string(text);
  return platform::shortenGraphemes(text, kShortLimit);
}

std::optional<Value> attr(Platform& p, const Element& e, std::string_view name) {
  Value v;
  if (p.copyAttributeValue(e, name, &v) != platform::kAXErrorSuccess) return std::nullopt;
  return v;
}

std::string numberText(const Value& number) {
  if (const bool* b = number.asBool()) return *b ? "1" : "0";
  if (const std::int64_t* i = number.asInt()) return std::to_string(*i);
  if (const double* d = number.asReal()) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *d);
    if (ec == std::errc()) return std::string(buf, end);
  }
  return std::string();
}

std::optional<std::string> strAttr(Platform& p, const Element& e, std::string_view name) {
  std::optional<Value> v = attr(p, e, name);
  if (!v) return std::nullopt;
  if (const std::string* s = v->asString()) return *s;
  if (v->isNumber()) return numberText(*v);
  return std::nullopt;
}

std::optional<bool> boolAttr(Platform& p, const Element& e, std::string_view name) {
  std::optional<Value> v = attr(p, e, name);
  if (!v) return std::nullopt;
  std::optional<double> n = v->number();
  if (!n) return std::nullopt;
  return *n != 0;
}

std::optional<std::pair<double, double>> pointAttr(Platform& p, const Element& e, std::string_view name) {
  std::optional<Value> v = attr(p, e, name);
  if (!v || !v->isPoint()) return std::nullopt;
  return std::pair{v->asPoint()->x, v->asPoint()->y};
}

std::optional<std::pair<double, double>> sizeAttr(Platform& p, const Element& e, std::string_view name) {
  std::optional<Value> v = attr(p, e, name);
  if (!v || !v->isSize()) return std::nullopt;
  return std::pair{v->asSize()->width, v->asSize()->height};
}

std::vector<Element> children(Platform& p, const Element& e) {
  std::optional<Value> v = attr(p, e, "AXChildren");
  if (!v) return {};
  return platform::elementList(*v).value_or(std::vector<Element>{});
}

std::vector<std::string> actionNames(Platform& p, const Element& e) {
  std::vector<std::string> names;
  if (p.copyActionNames(e, &names) != platform::kAXErrorSuccess) return {};
  return names;
}

Json info(Platform& p, const Element& e, const ElementPath& path) {
  Json d = Json::object();
  d["path"] = path;
  if (auto s = strAttr(p, e, "AXRole")) d["role"] = std::move(*s);
  if (auto s = strAttr(p, e, "AXSubrole")) d["subrole"] = std::move(*s);
  if (auto s = strAttr(p, e, "AXTitle")) d["title"] = shortText(*s);
  if (auto s = strAttr(p, e, "AXDescription")) d["description"] = shortText(*s);
  if (auto s = strAttr(p, e, "AXHelp")) d["help"] = shortText(*s);
  if (auto s = strAttr(p, e, "AXValue")) d["value"] = shortText(*s);
  if (auto xy = pointAttr(p, e, "AXPosition")) d["position"] = Json::array({xy->first, xy->second});
  if (auto wh = sizeAttr(p, e, "AXSize")) d["size"] = Json::array({wh->first, wh->second});
  if (auto b = boolAttr(p, e, "AXEnabled")) d["enabled"] = *b;
  if (auto b = boolAttr(p, e, "AXFocused")) d["focused"] = *b;
  d["actions"] = actionNames(p, e);
  return d;
}

}  // namespace vesk::uiscout
