// The values that an accessibility attribute or a window-list entry can hold.
//
// Modelled on a property list: the kinds are kept apart because the readers
// of the tools depend on telling them apart (a boolean reads as a number for
// text and boolean readers, a point is not a size, an element is not text).
//
// Values are plain data: copyable, comparable, safe to share between threads
// once built.
#ifndef VESK_PLATFORM_VALUE_H_
#define VESK_PLATFORM_VALUE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vesk::platform {

// One user-interface object of another application, as the accessibility
// interface exposes it. Two elements are equal exactly when they denote the
// same object (for AT-SPI: the same bus name and object path). A default
// constructed element denotes nothing.
//
// `native` lets a backend keep its own handle (for example a libatspi proxy)
// alongside the identity; it plays no part in equality.
class Element {
 public:
  Element() = default;
  explicit Element(std::string identity, std::shared_ptr<void> native = nullptr)
      : identity_(std::move(identity)), native_(std::move(native)) {}

  bool valid() const { return !identity_.empty(); }
  const std::string& identity() const { return identity_; }
  void* native() const { return native_.get(); }

  friend bool operator==(const Element& a, const Element& b) { return a.identity_ == b.identity_; }

 private:
  std::string identity_;
  std::shared_ptr<void> native_;
};

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A value of a kind the model does not represent (for AT-SPI: for example an
// attribute that exists but has no sensible mapping). Readers treat it as
// "some other value" and never as text, number or element.
struct Other {
  std::string kind;
  friend bool operator==(const Other&, const Other&) = default;
};

class Value;
using List = std::vector<Value>;
using Dict = std::map<std::string, Value>;

class Value {
 public:
  using Storage = std::variant<bool, std::int64_t, double, std::string, Element, Point, Size, List, Dict, Other>;

  Value() : v_(Other{}) {}
  Value(bool b) : v_(b) {}                                     // NOLINT
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}           // NOLINT
  Value(unsigned u) : v_(static_cast<std::int64_t>(u)) {}      // NOLINT
  Value(std::int64_t i) : v_(i) {}                             // NOLINT
  Value(double d) : v_(d) {}                                   // NOLINT
  Value(const char* s) : v_(std::string(s)) {}                 // NOLINT
  Value(std::string s) : v_(std::move(s)) {}                   // NOLINT
  Value(Element e) : v_(std::move(e)) {}                       // NOLINT
  Value(Point p) : v_(p) {}                                    // NOLINT
  Value(Size s) : v_(s) {}                                     // NOLINT
  Value(List l) : v_(std::move(l)) {}                          // NOLINT
  Value(Dict d) : v_(std::move(d)) {}                          // NOLINT
  Value(Other o) : v_(std::move(o)) {}                         // NOLINT

  const Storage& storage() const { return v_; }

  bool isBool() const { return std::holds_alternative<bool>(v_); }
  bool isInt() const { return std::holds_alternative<std::int64_t>(v_); }
  bool isReal() const { return std::holds_alternative<double>(v_); }
  // A number in the property-list sense: an integer, a real or a boolean.
  bool isNumber() const { return isBool() || isInt() || isReal(); }
  bool isString() const { return std::holds_alternative<std::string>(v_); }
  bool isElement() const { return std::holds_alternative<Element>(v_); }
  bool isPoint() const { return std::holds_alternative<Point>(v_); }
  bool isSize() const { return std::holds_alternative<Size>(v_); }
  bool isList() const { return std::holds_alternative<List>(v_); }
  bool isDict() const { return std::holds_alternative<Dict>(v_); }

  const bool* asBool() const { return std::get_if<bool>(&v_); }
  const std::int64_t* asInt() const { return std::get_if<std::int64_t>(&v_); }
  const double* asReal() const { return std::get_if<double>(&v_); }
  const std::string* asString() const { return std::get_if<std::string>(&v_); }
  const Element* asElement() const { return std::get_if<Element>(&v_); }
  const Point* asPoint() const { return std::get_if<Point>(&v_); }
  const Size* asSize() const { return std::get_if<Size>(&v_); }
  const List* asList() const { return std::get_if<List>(&v_); }
  const Dict* asDict() const { return std::get_if<Dict>(&v_); }

  // The numeric value of a number (booleans read as 0 and 1); nothing for
  // every other kind.
  std::optional<double> number() const;

  // The dictionary entry under `key`, or null when this is no dictionary or
  // has no such key.
  const Value* find(const std::string& key) const;

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  Storage v_;
};

// The elements of a list that consists of elements only; nothing when the
// value is no list or holds anything else.
std::optional<std::vector<Element>> elementList(const Value& value);

// A rectangle from a window-list bounds dictionary with the numeric keys
// "X", "Y", "Width" and "Height" (all four required); nothing otherwise.
std::optional<Rect> rectFromDict(const Value& value);

// A bounds dictionary in the window list's form.
Value dictFromRect(const Rect& rect);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_VALUE_H_
