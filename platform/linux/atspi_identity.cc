/*
 * Joins a bus name and an object path into one identity string and splits it again at the first
 * slash.
 */
#include "platform/linux/atspi_identity.h"

namespace vesk::platform::atspi {

std::string identityOf(const ObjectRef& o) { return o.bus + o.path; }

Element elementOf(const ObjectRef& o) { return Element(identityOf(o)); }

std::optional<ObjectRef> objectOf(const Element& e) {
  const std::string& id = e.identity();
  size_t slash = id.find('/');
  // A leading slash means no bus name, and a slash in last place leaves just "/" as the path.
  if (slash == 0 || slash == std::string::npos || slash + 1 == id.size()) return std::nullopt;
  ObjectRef o{id.substr(0, slash), id.substr(slash)};
  if (o.isNull()) return std::nullopt;
  return o;
}

Element placeholderFor(pid_t pid) { return Element("pid:" + std::to_string(pid)); }

}  // namespace vesk::platform::atspi
