// Naming AT-SPI objects: an object is its owner's bus name plus its object
// path, and an Element's identity is exactly those two written one after the
// other (object paths start with '/', bus names never contain one).
//
// Contract:
//   * identityOf(objectOf(e)) == e.identity() for every element made here.
//   * objectOf gives nothing for elements that name no object (the empty
//     element, "pid:<n>" placeholders, anything malformed).
//   * An indexed child ("<parent path>#<index>") names the child at that
//     position of an object that manages its descendants; the reader
//     resolves it to the object itself when it is first used.
//
// Pure functions.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_IDENTITY_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_IDENTITY_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// A child of an object that manages its descendants, named by its parent
// and its position until it is first used ("<parent path>#<index>": '#'
// never occurs in an object path), so that listing such an object's
// children costs no call for each child.
ObjectRef indexedChild(const ObjectRef& parent, std::int32_t index);
// The parent and position of such a name; nothing for any other object.
std::optional<std::pair<ObjectRef, std::int32_t>> splitIndexedChild(const ObjectRef& o);

// The stand-in for an application that has no accessible object: every call
// on it fails.
Element placeholderFor(pid_t pid);

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_IDENTITY_H_
