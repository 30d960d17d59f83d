// Naming AT-SPI objects: an object is its owner's bus name plus its object
// path, and an Element's identity is exactly those two written one after the
// other (object paths start with '/', bus names never contain one).
//
// Contract:
//   * identityOf(objectOf(e)) == e.identity() for every element made here.
//   * objectOf gives nothing for elements that name no object (the empty
//     element, "pid:<n>" placeholders, anything malformed).
//
// Pure functions.
#ifndef VESK_PLATFORM_LINUX_ATSPI_IDENTITY_H_
#define VESK_PLATFORM_LINUX_ATSPI_IDENTITY_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/value.h"

namespace vesk::platform::atspi {

inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";
inline constexpr const char* kRegistryBus = "org.a11y.atspi.Registry";

struct ObjectRef {
  std::string bus;
  std::string path;
  bool isNull() const { return path.empty() || path == kNullPath; }
  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

std::string identityOf(const ObjectRef& o);
Element elementOf(const ObjectRef& o);
std::optional<ObjectRef> objectOf(const Element& e);

// The stand-in for an application that has no accessible object: every call
// on it fails.
Element placeholderFor(pid_t pid);

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_IDENTITY_H_
