/*
 * Turns reply messages into plain values. Each reader first compares the whole body signature with
 * the one shape it takes, and only then walks the body with iterators, so the steps after that
 * check read fields without testing their types again. Variants need a second check, because the
 * signature "v" does not tell what they hold. Helpers whose names end in At expect an iterator
 * already placed on a value of the right type and leave it there, so the caller moves it on.
 * readCache accepts two signatures and sorts other bodies into classes instead of reading them.
 */
#include "platform/linux/atspi/atspi_reply_read.h"

#include <dbus/dbus.h>

#include <cstring>
#include <utility>

namespace vesk::platform::atspi {
namespace {

// The message's first argument, when the body is exactly `signature`.
bool begin(DBusMessage* m, const char* signature, DBusMessageIter* it) {
  // The null test comes first because libdbus must not be handed a null message. `it` is set only
  // when the signature matched, so callers must not use it after false.
  return m != nullptr && dbus_message_has_signature(m, signature) && dbus_message_iter_init(m, it);
}

// libdbus writes through an untyped pointer, so T must be the C type of the value at `it`:
// dbus_uint32_t for "u", const char* for a string or an object path. A type of another size would
// corrupt the stack or leave part of v unset.
template <typename T>
T basic(DBusMessageIter* it) {
  T v{};
  dbus_message_iter_get_basic(it, &v);
  return v;
}

// The pointer leads into the message's own memory and is good only as long as the message lives.
// Readers that return std::string copy it at once; readCache keeps it as a view.
const char* stringAt(DBusMessageIter* it) { return basic<const char*>(it); }

// The value inside the variant `it` points at, when it is of `type`.
bool inside(DBusMessageIter* it, int type, DBusMessageIter* value) {
  // A variant inside a variant is not unwrapped: for <<'OK'>> the inner type is again a variant,
  // so asking for a string gives false. `value` may be read only after true.
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_VARIANT) return false;
  dbus_message_iter_recurse(it, value);
  return dbus_message_iter_get_arg_type(value) == type;
}

// A (so) structure whose position `it` is at; its type already checked.
ObjectRef refAt(DBusMessageIter* it) {
  // Null references come through here unchanged; readRefs is the one that drops them, while
  // readRef and readVariantRef hand them to their callers.
  DBusMessageIter field;
  dbus_message_iter_recurse(it, &field);
  ObjectRef o;
  o.bus = stringAt(&field);
  dbus_message_iter_next(&field);
  o.path = stringAt(&field);
  return o;
}

// `inside` can only tell that a value is some structure, so the full signature decides: (sos) or
// (ss) is refused before refAt reads two fields from it. libdbus allocates the signature text,
// hence the dbus_free.
bool isRef(DBusMessageIter* it) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_STRUCT) return false;
  char* signature = dbus_message_iter_get_signature(it);
  bool ok = signature != nullptr && std::strcmp(signature, "(so)") == 0;
  dbus_free(signature);
  return ok;
}

// Names without a bit add 0 and repeated names change nothing, so the order and content of the
// list need no checking. At the end of the array the type becomes invalid, which stops the loop.
std::uint32_t interfacesAt(DBusMessageIter* it) {
  std::uint32_t bits = 0;
  DBusMessageIter name;
  dbus_message_iter_recurse(it, &name);
  for (; dbus_message_iter_get_arg_type(&name) == DBUS_TYPE_STRING; dbus_message_iter_next(&name)) {
    bits |= ifaceBit(stringAt(&name));
  }
  return bits;
}

std::uint64_t statesAt(DBusMessageIter* it) {
  DBusMessageIter words;
  dbus_message_iter_recurse(it, &words);
  const dbus_uint32_t* w = nullptr;
  int n = 0;
  // An empty array has no element type to match, so n stays 0 and w is never followed. Otherwise w
  // points into the message without a copy.
  if (dbus_message_iter_get_arg_type(&words) == DBUS_TYPE_UINT32) dbus_message_iter_get_fixed_array(&words, &w, &n);
  std::uint64_t bits = 0;
  if (n > 0) bits |= w[0];
  // The word is widened before the shift, since shifting a 32-bit value by 32 is undefined. The
  // words 5 and 1 give 5 | 1 << 32 = 0x100000005.
  if (n > 1) bits |= static_cast<std::uint64_t>(w[1]) << 32;
  return bits;
}

// Recursing fills a separate iterator, so `it` stays on the array and the caller can still step
// past it.
bool isEmptyArray(DBusMessageIter* it) {
  DBusMessageIter element;
  dbus_message_iter_recurse(it, &element);
  return dbus_message_iter_get_arg_type(&element) == DBUS_TYPE_INVALID;
}

// Whether every value from `it` on can be read: file descriptors cannot,
// and no accessibility reply carries one.
bool readable(DBusMessageIter* it) {
  // Containers are searched to their full depth, so a descriptor in a variant in an array is
  // found, while an empty array of descriptors counts as readable. The walk leaves `it` at the
  // end, so pass a copy if the position is still needed.
  for (int t = dbus_message_iter_get_arg_type(it); t != DBUS_TYPE_INVALID; t = dbus_message_iter_get_arg_type(it)) {
    if (t == DBUS_TYPE_UNIX_FD) return false;
    if (dbus_type_is_container(t)) {
      DBusMessageIter sub;
      dbus_message_iter_recurse(it, &sub);
      if (!readable(&sub)) return false;
    }
    dbus_message_iter_next(it);
  }
  return true;
}

}  // namespace

// Returns 0 for an unknown name, which lets interfacesAt combine the results without a test.
std::uint32_t ifaceBit(const char* name) {
  static constexpr std::pair<const char*, std::uint32_t> kNames[] = {
      {"org.a11y.atspi.Accessible", kIfaceAccessible},     {"org.a11y.atspi.Action", kIfaceAction},
      {"org.a11y.atspi.Component", kIfaceComponent},       {"org.a11y.atspi.Text", kIfaceText},
      {"org.a11y.atspi.EditableText", kIfaceEditableText}, {"org.a11y.atspi.Value", kIfaceValue},
      {"org.a11y.atspi.Application", kIfaceApplication},   {"org.a11y.atspi.Collection", kIfaceCollection},
      {"org.a11y.atspi.Selection", kIfaceSelection},
  };
  for (const auto& [n, bit] : kNames) {
    if (std::strcmp(n, name) == 0) return bit;
  }
  return 0;
}

std::optional<std::uint32_t> readUint32(DBusMessage* m) {
  DBusMessageIter it;
  if (!begin(m, "u", &it)) return std::nullopt;
  return basic<dbus_uint32_t>(&it);
}

std::optional<std::string> readString(DBusMessage* m) {
  DBusMessageIter it;
  if (!begin(m, "s", &it)) return std::nullopt;
  return std::string(stringAt(&it));
}

// An empty list gives a present value of 0, which callers can tell from the nullopt of a wrong
// shape. The same holds for readStates.
std::optional<std::uint32_t> readInterfaces(DBusMessage* m) {
  DBusMessageIter it;
  if (!begin(m, "as", &it)) return std::nullopt;
  return interfacesAt(&it);
}

std::optional<std::uint64_t> readStates(DBusMessage* m) {
  DBusMessageIter it;
  if (!begin(m, "au", &it)) return std::nullopt;
  return statesAt(&it);
}

std::optional<Extents> readExtents(DBusMessage* m) {
  DBusMessageIter it;
  if (!begin(m, "(iiii)", &it)) return std::nullopt;
  DBusMessageIter field;
  dbus_message_iter_recurse(&it, &field);
  std::int32_t v[4] = {};
  // The signature promises exactly four integers, so the loop needs no end test; the last step
  // merely runs off the structure.
  for (std::int32_t& x : v) {
    x = basic<dbus_int32_t>(&field);
    dbus_message_iter_next(&field);
  }
  return Extents{v[0], v[1], v[2], v[3]};
}

std::optional<std::vector<std::string>> readActionNames(DBusMessage* m) {
  DBusMessageIter it;
  if (!begin(m, "a(sss)", &it)) return std::nullopt;
  std::vector<std::string> names;
  DBusMessageIter action;
  dbus_message_iter_recurse(&it, &action);
  for (; dbus_message_iter_get_arg_type(&action) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&action)) {
    DBusMessageIter field;
    dbus_message_iter_recurse(&action, &field);
    names.emplace_back(stringAt(&field));
  }
  return names;
}

std::optional<std::vector<ObjectRef>> readRefs(DBusMessage* m) {
  DBusMessageIter it;
  if (!begin(m, "a(so)", &it)) return std::nullopt;
  std::vector<ObjectRef> refs;
  DBusMessageIter ref;
  dbus_message_iter_recurse(&it, &ref);
  for (; dbus_message_iter_get_arg_type(&ref) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&ref)) {
    ObjectRef o = refAt(&ref);
    if (!o.isNull() && !o.bus.empty()) refs.push_back(std::move(o));
  }
  return refs;
}

std::optional<ObjectRef> readRef(DBusMessage* m) {
  DBusMessageIter it;
  if (!begin(m, "(so)", &it)) return std::nullopt;
  return refAt(&it);
}

std::optional<std::string> readVariantString(DBusMessage* m) {
  DBusMessageIter it, value;
  if (!begin(m, "v", &it) || !inside(&it, DBUS_TYPE_STRING, &value)) return std::nullopt;
  return std::string(stringAt(&value));
}

std::optional<double> readVariantDouble(DBusMessage* m) {
  DBusMessageIter it, value;
  if (!begin(m, "v", &it) || !inside(&it, DBUS_TYPE_DOUBLE, &value)) return std::nullopt;
  return basic<double>(&value);
}

std::optional<std::int32_t> readVariantInt32(DBusMessage* m) {
  DBusMessageIter it, value;
  if (!begin(m, "v", &it) || !inside(&it, DBUS_TYPE_INT32, &value)) return std::nullopt;
  return basic<dbus_int32_t>(&value);
}

std::optional<ObjectRef> readVariantRef(DBusMessage* m) {
  DBusMessageIter it, value;
  if (!begin(m, "v", &it) || !inside(&it, DBUS_TYPE_STRUCT, &value) || !isRef(&value)) return std::nullopt;
  return refAt(&value);
}

CacheRead readCache(DBusMessage* m, std::vector<CacheItem>* items) {
  // Cleared before any return, so a reply that is not read cannot leave items of an earlier call
  // behind.
  items->clear();
  DBusMessageIter it;
  if (m == nullptr) return CacheRead::kUnreadable;
  const bool current = dbus_message_has_signature(m, kCacheSignature);
  const bool older = !current && dbus_message_has_signature(m, kOlderCacheSignature);
  if (!current && !older) {
    // Told apart as the cache's readers always have: a body of one value,
    // and whether that value holds anything.
    if (!dbus_message_iter_init(m, &it)) return CacheRead::kUnreadable;
    // `readable` runs its iterator to the end, so it gets a copy; the tests below still need `it`
    // on the first value.
    DBusMessageIter whole = it;
    if (!readable(&whole) || dbus_message_iter_has_next(&it)) return CacheRead::kUnreadable;
    int t = dbus_message_iter_get_arg_type(&it);
    // Structures and variants cannot be empty in D-Bus, so among containers only an array needs
    // the look inside.
    if (!dbus_type_is_container(t) || (t == DBUS_TYPE_ARRAY && isEmptyArray(&it))) return CacheRead::kEmpty;
    return CacheRead::kOtherLayout;
  }
  dbus_message_iter_init(m, &it);
  DBusMessageIter item;
  dbus_message_iter_recurse(&it, &item);
  for (; dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&item)) {
    CacheItem c;
    // With an index and a count, the children's field is the fifth, four steps from the first;
    // without the index it is the fourth, three steps away. From there on both layouts run alike,
    // so the same code reads the rest.
    c.counted = current;
    DBusMessageIter field;
    dbus_message_iter_recurse(&item, &field);
    DBusMessageIter self;
    dbus_message_iter_recurse(&field, &self);
    dbus_message_iter_next(&self);
    c.path = stringAt(&self);
    // Past the application and the parent (and the index in the parent)
    // to what tells the children.
    for (int skip = current ? 4 : 3; skip > 0; --skip) dbus_message_iter_next(&field);
    if (current) {
      c.childCount = basic<dbus_int32_t>(&field);
    } else {
      c.listsNone = isEmptyArray(&field);
    }
    dbus_message_iter_next(&field);
    c.interfaces = interfacesAt(&field);
    dbus_message_iter_next(&field);
    c.name = stringAt(&field);
    dbus_message_iter_next(&field);
    c.role = basic<dbus_uint32_t>(&field);
    dbus_message_iter_next(&field);
    c.description = stringAt(&field);
    dbus_message_iter_next(&field);
    c.states = statesAt(&field);
    // Copies the views, not the texts, so the items must not outlive m.
    items->push_back(c);
  }
  return items->empty() ? CacheRead::kEmpty : CacheRead::kRead;
}

}  // namespace vesk::platform::atspi
