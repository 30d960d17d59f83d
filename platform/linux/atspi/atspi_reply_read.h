// The facts of accessibility replies, read straight from the reply message
// with libdbus's iterators: no copy of the body into another value, and the
// strings of the application's bulk cache are not copied until they are kept.
//
// Contract:
//   * Each reader takes one reply shape, named by its D-Bus signature, and
//     gives nothing for a message of any other signature (the whole body
//     must be exactly that shape) or for a variant holding another type
//     than the one named.
//   * A state set is its first two words, low word first; a shorter array
//     gives the bits it has (none for an empty one), further words are
//     ignored.
//   * A list of object references leaves out null references (an empty
//     path, kNullPath) and references without a bus name.
//   * The bulk cache comes in two layouts, told apart by its signature; any
//     other reply is classified, not read (see CacheRead). Its items' texts
//     point into the message and live as long as it does.
//
// Pure functions of the message.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_REPLY_READ_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_REPLY_READ_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/atspi/atspi_identity.h"
#include "platform/linux/atspi/atspi_memo.h"

typedef struct DBusMessage DBusMessage;

namespace vesk::platform::atspi {

// The interfaces an object implements, as bits.
enum Iface : std::uint32_t {
  kIfaceAccessible = 1u << 0,
  kIfaceAction = 1u << 1,
  kIfaceComponent = 1u << 2,
  kIfaceText = 1u << 3,
  kIfaceEditableText = 1u << 4,
  kIfaceValue = 1u << 5,
  kIfaceApplication = 1u << 6,
  kIfaceCollection = 1u << 7,
  kIfaceSelection = 1u << 8,
};

std::uint32_t ifaceBit(const char* dbusInterfaceName);

std::optional<std::uint32_t> readUint32(DBusMessage* m);                      // "u"
std::optional<std::string> readString(DBusMessage* m);                        // "s"
std::optional<std::uint32_t> readInterfaces(DBusMessage* m);                  // "as", as Iface bits
std::optional<std::uint64_t> readStates(DBusMessage* m);                      // "au"
std::optional<Extents> readExtents(DBusMessage* m);                           // "(iiii)"
std::optional<std::vector<std::string>> readActionNames(DBusMessage* m);      // "a(sss)", the first of each
std::optional<std::vector<ObjectRef>> readRefs(DBusMessage* m);               // "a(so)"
std::optional<ObjectRef> readRef(DBusMessage* m);                             // "(so)"

// A property's value: "v" holding the type named.
std::optional<std::string> readVariantString(DBusMessage* m);   // "s"
std::optional<double> readVariantDouble(DBusMessage* m);        // "d"
std::optional<std::int32_t> readVariantInt32(DBusMessage* m);   // "i"
std::optional<ObjectRef> readVariantRef(DBusMessage* m);        // "(so)"

inline constexpr const char* kCacheSignature = "a((so)(so)(so)iiassusau)";
inline constexpr const char* kOlderCacheSignature = "a((so)(so)(so)a(so)assusau)";

// One object of the bulk cache. The index in parent and the parent are not
// read: GTK 3 reports indices that disagree with its parents' child lists.
struct CacheItem {
  std::string_view path;
  std::uint32_t interfaces = 0;  // Iface bits
  std::string_view name;
  std::uint32_t role = 0;
  std::string_view description;
  std::uint64_t states = 0;
  // The current layout counts the children; the older one lists them.
  bool counted = true;
  std::int32_t childCount = 0;  // counted
  bool listsNone = false;       // listed: the list is empty
};

enum class CacheRead {
  kUnreadable,  // not exactly one value, or one that cannot be read
  kEmpty,       // one value that holds nothing: an empty array, a basic value
  kOtherLayout, // one value holding something, in neither layout
  kRead,
};

CacheRead readCache(DBusMessage* m, std::vector<CacheItem>* items);

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_REPLY_READ_H_
