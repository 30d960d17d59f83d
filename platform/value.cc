/*
 * Reads a Value by the kind it holds and gives an empty optional or a null pointer on a mismatch,
 * never an error. rectFromDict builds on find and number, and reads back what dictFromRect writes.
 */
#include "platform/value.h"

namespace vesk::platform {

std::optional<double> Value::number() const {
  if (const bool* b = asBool()) return *b ? 1.0 : 0.0;
  if (const std::int64_t* i = asInt()) return static_cast<double>(*i);
  if (const double* d = asReal()) return *d;
  return std::nullopt;
}

const Value* Value::find(const std::string& key) const {
  const Dict* d = asDict();
  if (!d) return nullptr;
  auto it = d->find(key);
  return it == d->end() ? nullptr : &it->second;
}

std::optional<std::vector<Element>> elementList(const Value& value) {
  const List* list = value.asList();
  if (!list) return std::nullopt;
  std::vector<Element> out;
  out.reserve(list->size());
  for (const Value& item : *list) {
    const Element* e = item.asElement();
    // One item of another kind drops the elements gathered so far; an empty list still gives an
    // empty vector.
    if (!e) return std::nullopt;
    out.push_back(*e);
  }
  return out;
}

std::optional<Rect> rectFromDict(const Value& value) {
  if (!value.isDict()) return std::nullopt;
  auto get = [&](const char* key) -> std::optional<double> {
    const Value* v = value.find(key);
    // Booleans are turned away before number(), which would read true as the coordinate 1.0.
    if (!v || v->isBool()) return std::nullopt;
    return v->number();
  };
  auto x = get("X"), y = get("Y"), w = get("Width"), h = get("Height");
  if (!x || !y || !w || !h) return std::nullopt;
  return Rect{*x, *y, *w, *h};
}

Value dictFromRect(const Rect& rect) {
  return Dict{{"X", rect.x}, {"Y", rect.y}, {"Width", rect.width}, {"Height", rect.height}};
}

}  // namespace vesk::platform
