/*
 * Converts between object references and the single string an element carries, by joining bus and
 * path and later cutting at the first slash. Indexed children travel through the same conversion,
 * since their suffix is simply part of the path.
 */
#include "platform/linux/atspi/atspi_identity.h"

#include <cstdint>

namespace vesk::platform::atspi {

std::string identityOf(const ObjectRef& o) { return o.bus + o.path; }

Element elementOf(const ObjectRef& o) { return Element(identityOf(o)); }

std::optional<ObjectRef> objectOf(const Element& e) {
  const std::string& id = e.identity();
  size_t slash = id.find('/');
  // Both halves must be non-empty, and a path of "/" alone is refused too.
  if (slash == 0 || slash == std::string::npos || slash + 1 == id.size()) return std::nullopt;
  ObjectRef o{id.substr(0, slash), id.substr(slash)};
  if (o.isNull()) return std::nullopt;
  return o;
}

ObjectRef indexedChild(const ObjectRef& parent, std::int32_t index) {
  return ObjectRef{parent.bus, parent.path + "#" + std::to_string(index)};
}

std::optional<std::pair<ObjectRef, std::int32_t>> splitIndexedChild(const ObjectRef& o) {
  size_t hash = o.path.rfind('#');
  // At most '#' and ten digits pass, so the sum below cannot overflow 64 bits before it is
  // compared with INT32_MAX.
  if (hash == std::string::npos || hash == 0 || hash + 1 == o.path.size() || o.path.size() - hash > 11) {
    return std::nullopt;
  }
  std::int64_t index = 0;
  for (size_t i = hash + 1; i < o.path.size(); ++i) {
    char c = o.path[i];
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + (c - '0');
  }
  if (index > INT32_MAX) return std::nullopt;
  ObjectRef parent{o.bus, o.path.substr(0, hash)};
  // rfind took the last '#', so "/a#1#2" leaves "/a#1" here and is refused: indexed names do not
  // nest.
  if (parent.path.find('#') != std::string::npos || parent.isNull()) return std::nullopt;
  return std::pair{std::move(parent), static_cast<std::int32_t>(index)};
}

Element placeholderFor(pid_t pid) { return Element("pid:" + std::to_string(pid)); }

}  // namespace vesk::platform::atspi
