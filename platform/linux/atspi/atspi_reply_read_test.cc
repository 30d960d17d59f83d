/*
 * Checks the readers on messages built in memory, without a bus. A case gives a body in GVariant
 * text form; replyWith parses it and has `write` copy it value by value into a method return. The
 * reader's answer is then turned into text and compared with the expected text, so one table can
 * cover readers of different result types. The cache test works the same way through cacheText,
 * and the last test calls ifaceBit directly.
 */
#include "platform/linux/atspi/atspi_reply_read.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "platform/linux/atspi/atspi_bus.h"

namespace vesk::platform::atspi {
namespace {

// Writes `v` with libdbus's own iterators, arrays and file descriptors
// included (the project's argument writer has no use for those).
bool write(DBusMessageIter* it, GVariant* v) {
  // Appends one value at `it` and calls itself for the contents of containers. It returns false
  // for a basic type it has no case for and for a failed append, and replyWith reports that as a
  // test failure.
  const GVariantType* t = g_variant_get_type(v);
  if (g_variant_type_is_basic(t)) {
    switch (g_variant_classify(v)) {
      case G_VARIANT_CLASS_STRING:
      case G_VARIANT_CLASS_OBJECT_PATH: {
        // libdbus takes the address of the value, which for strings means the address of the
        // pointer, so `s` needs a variable of its own.
        const char* s = g_variant_get_string(v, nullptr);
        return dbus_message_iter_append_basic(
            it, g_variant_classify(v) == G_VARIANT_CLASS_STRING ? DBUS_TYPE_STRING : DBUS_TYPE_OBJECT_PATH, &s);
      }
      case G_VARIANT_CLASS_INT32: {
        dbus_int32_t i = g_variant_get_int32(v);
        return dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &i);
      }
      case G_VARIANT_CLASS_UINT32: {
        dbus_uint32_t u = g_variant_get_uint32(v);
        return dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &u);
      }
      case G_VARIANT_CLASS_DOUBLE: {
        double d = g_variant_get_double(v);
        return dbus_message_iter_append_basic(it, DBUS_TYPE_DOUBLE, &d);
      }
      case G_VARIANT_CLASS_HANDLE: {
        // The number in the text form, as in "handle 0", is ignored: a real descriptor is opened
        // because libdbus has to duplicate it.
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);  // the message keeps a duplicate
        bool ok = fd >= 0 && dbus_message_iter_append_basic(it, DBUS_TYPE_UNIX_FD, &fd);
        // Our descriptor is closed whether or not the append worked, since the message never takes
        // it over.
        if (fd >= 0) close(fd);
        return ok;
      }
      default:
        return false;
    }
  }
  // What is neither basic, array nor variant is written as a structure, so the cases should hold
  // no dictionaries or maybe types.
  int container = g_variant_type_is_array(t)     ? DBUS_TYPE_ARRAY
                  : g_variant_type_is_variant(t) ? DBUS_TYPE_VARIANT
                                                 : DBUS_TYPE_STRUCT;
  // g_variant_get_variant returns a new reference, so the other branch takes one too; the single
  // unref at the end then fits both.
  GVariant* inner = container == DBUS_TYPE_VARIANT ? g_variant_get_variant(v) : g_variant_ref(v);
  // libdbus wants the element type for an array, the content type for a variant and null for a
  // structure. Skipping the leading 'a' turns "a(so)" into "(so)". This also gives an empty array
  // its type, which no child could supply.
  const char* signature = container == DBUS_TYPE_ARRAY     ? g_variant_get_type_string(v) + 1
                          : container == DBUS_TYPE_VARIANT ? g_variant_get_type_string(inner)
                                                           : nullptr;
  DBusMessageIter sub;
  bool ok = dbus_message_iter_open_container(it, container, signature, &sub);
  if (container == DBUS_TYPE_VARIANT) {
    ok = ok && write(&sub, inner);
  } else {
    // `ok` in the condition stops at the first failed child, and each child is released even when
    // writing it failed.
    for (size_t i = 0; ok && i < g_variant_n_children(inner); ++i) {
      GVariant* child = g_variant_get_child_value(inner, i);
      ok = write(&sub, child);
      g_variant_unref(child);
    }
  }
  ok = ok && dbus_message_iter_close_container(it, &sub);
  g_variant_unref(inner);
  return ok;
}

// A method return whose body is the tuple `body` (GVariant text form).
MessagePtr replyWith(const char* body) {
  // No type is passed, so the text itself must settle it: a bare number is an int32, "uint32 34"
  // is not, and an empty array needs its type spelled out as in "@as []".
  GVariant* tuple = g_variant_parse(nullptr, body, nullptr, nullptr, nullptr);
  EXPECT_NE(tuple, nullptr) << body;
  if (tuple == nullptr) return nullptr;
  DBusMessage* call = dbus_message_new_method_call("org.example.App", "/org/example", "org.example.App", "Ask");
  // The call is never sent, so no connection numbers it. The return takes this number as its reply
  // serial, which must not be zero; any other number would do.
  dbus_message_set_serial(call, 7);
  MessagePtr m(dbus_message_new_method_return(call));
  dbus_message_unref(call);
  DBusMessageIter it;
  dbus_message_iter_init_append(m.get(), &it);
  // The outer tuple is not written, only its children, each as one argument. "((1, -2, 300, 40),)"
  // therefore becomes a body of signature (iiii), and "(1, -2, 300, 40)" one of signature iiii.
  for (size_t i = 0; i < g_variant_n_children(tuple); ++i) {
    GVariant* child = g_variant_get_child_value(tuple, i);
    EXPECT_TRUE(write(&it, child)) << body;
    g_variant_unref(child);
  }
  g_variant_unref(tuple);
  return m;
}

std::string hex(std::uint64_t v) {
  // The longest text is "0x", 16 digits and the terminator, 19 characters in all.
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// No separator is put between the two, so ':1.5' and '/a/1' read as ":1.5/a/1" in the expected
// texts.
std::string refText(const ObjectRef& o) { return o.bus + o.path; }

// A refusal gets a word of its own, so it cannot be confused with an empty answer, which shows as
// '' or [] or 0x0.
template <typename T, typename F>
std::string shown(const std::optional<T>& v, F text) {
  return v ? text(*v) : "refused";
}

// Each reader's answer as text, "refused" for none.
const std::map<std::string, std::function<std::string(DBusMessage*)>>& readers() {
  // The keys are the signatures the readers take; "v:" stands before the type expected inside a
  // variant. Tables look readers up with at(), which throws on a misspelt key, so such a case
  // fails instead of being skipped.
  static const std::map<std::string, std::function<std::string(DBusMessage*)>> kReaders = {
      {"u", [](DBusMessage* m) { return shown(readUint32(m), [](auto v) { return std::to_string(v); }); }},
      {"s", [](DBusMessage* m) { return shown(readString(m), [](auto v) { return "'" + v + "'"; }); }},
      {"as", [](DBusMessage* m) { return shown(readInterfaces(m), hex); }},
      {"au", [](DBusMessage* m) { return shown(readStates(m), hex); }},
      {"(iiii)",
       [](DBusMessage* m) {
         return shown(readExtents(m), [](const Extents& e) {
           return std::to_string(e.x) + "," + std::to_string(e.y) + " " + std::to_string(e.width) + "x" +
                  std::to_string(e.height);
         });
       }},
      {"a(sss)",
       [](DBusMessage* m) {
         return shown(readActionNames(m), [](const auto& names) {
           std::string out = "[";
           // `out` already holds the bracket, so a size above 1 means something was added before
           // and a separator is due. The list of references below does the same.
           for (const std::string& n : names) out += (out.size() > 1 ? "|" : "") + n;
           return out + "]";
         });
       }},
      {"a(so)",
       [](DBusMessage* m) {
         return shown(readRefs(m), [](const auto& refs) {
           std::string out = "[";
           for (const ObjectRef& o : refs) out += (out.size() > 1 ? " " : "") + refText(o);
           return out + "]";
         });
       }},
      {"(so)", [](DBusMessage* m) { return shown(readRef(m), refText); }},
      {"v:s", [](DBusMessage* m) { return shown(readVariantString(m), [](auto v) { return "'" + v + "'"; }); }},
      {"v:d", [](DBusMessage* m) { return shown(readVariantDouble(m), [](double v) { return std::to_string(v); }); }},
      {"v:i", [](DBusMessage* m) { return shown(readVariantInt32(m), [](auto v) { return std::to_string(v); }); }},
      {"v:(so)", [](DBusMessage* m) { return shown(readVariantRef(m), refText); }},
  };
  return kReaders;
}

// `body` is GVariant text and `read` the expected answer as text. `reader` is a key of readers();
// the cache test leaves it empty because it calls a single function.
struct Case {
  const char* reader;
  const char* body;
  const char* read;
};

// Accepted shapes stand next to near misses: a wrong sign, one argument too many, a string in
// place of an object path, a variant within a variant. In the "as" case Text is bit 3 and
// Component bit 2, so 8 | 4 gives 0xc.
TEST(AtspiReplyReadTest, EachReaderTakesItsShapeAndRefusesOthers) {
  const Case cases[] = {
      {"u", "(uint32 34,)", "34"},
      {"u", "(int32 34,)", "refused"},
      {"u", "()", "refused"},
      {"u", "(uint32 34, uint32 35)", "refused"},
      {"s", "('stra\\u00dfe',)", "'straße'"},
      {"s", "('',)", "''"},
      {"s", "(objectpath '/a',)", "refused"},
      {"s", "(<'in a variant'>,)", "refused"},
      // Text, Component; an interface of no interest adds nothing.
      {"as", "(['org.a11y.atspi.Text', 'org.a11y.atspi.Component', 'org.example.Other'],)", "0xc"},
      {"as", "(@as [],)", "0x0"},
      {"as", "([objectpath '/org/a11y/atspi/Text'],)", "refused"},
      {"au", "([uint32 5, 1],)", "0x100000005"},
      {"au", "([uint32 5],)", "0x5"},
      {"au", "(@au [],)", "0x0"},
      {"au", "([uint32 5, 1, 7],)", "0x100000005"},
      {"au", "([int32 5, 1],)", "refused"},
      {"(iiii)", "((1, -2, 300, 40),)", "1,-2 300x40"},
      {"(iiii)", "((1, -2, 300),)", "refused"},
      {"(iiii)", "(1, -2, 300, 40)", "refused"},
      {"a(sss)", "([('click', 'Klicken', '<Alt>k'), ('press', '', '')],)", "[click|press]"},
      {"a(sss)", "(@a(sss) [],)", "[]"},
      {"a(sss)", "([('click', 'Klicken')],)", "refused"},
      // Null references and references without a bus are left out.
      {"a(so)",
       "([(':1.5', objectpath '/a/1'), (':1.5', objectpath '/org/a11y/atspi/null'), ('', objectpath '/a/2'),"
       " (':1.6', objectpath '/a/3')],)",
       "[:1.5/a/1 :1.6/a/3]"},
      {"a(so)", "(@a(so) [],)", "[]"},
      // A path that is only a string is no object path.
      {"a(so)", "([(':1.5', '/a/1')],)", "refused"},
      {"(so)", "((':1.5', objectpath '/a/1'),)", ":1.5/a/1"},
      {"(so)", "((':1.5', objectpath '/org/a11y/atspi/null'),)", ":1.5/org/a11y/atspi/null"},
      {"(so)", "([(':1.5', objectpath '/a/1')],)", "refused"},
      {"v:s", "(<'OK'>,)", "'OK'"},
      {"v:s", "(<uint32 3>,)", "refused"},
      {"v:s", "(<objectpath '/a'>,)", "refused"},
      {"v:s", "(<<'OK'>>,)", "refused"},
      {"v:s", "('OK',)", "refused"},
      {"v:d", "(<2.5>,)", "2.500000"},
      {"v:d", "(<int32 2>,)", "refused"},
      {"v:i", "(<int32 -12>,)", "-12"},
      {"v:i", "(<uint32 12>,)", "refused"},
      {"v:(so)", "(<(':1.5', objectpath '/p')>,)", ":1.5/p"},
      {"v:(so)", "(<(':1.5', '/p')>,)", "refused"},
      {"v:(so)", "(<(':1.5', objectpath '/p', 3)>,)", "refused"},
      {"v:(so)", "(<[(':1.5', objectpath '/p')]>,)", "refused"},
  };
  for (const Case& c : cases) {
    // Names the case in any failure below, since the cases share the same lines of code.
    SCOPED_TRACE(std::string(c.reader) + " " + c.body);
    MessagePtr m = replyWith(c.body);
    ASSERT_NE(m, nullptr);
    // The texts are made while `m` still holds the message the reader works on.
    EXPECT_EQ(readers().at(c.reader)(m.get()), c.read);
  }
}

std::string cacheText(CacheRead read, const std::vector<CacheItem>& items) {
  // Indexed by the value of CacheRead, so the order here must follow the enum's; a value added
  // there needs a word here.
  static const char* const kReads[] = {"unreadable", "empty", "other layout", "read"};
  std::string out = kReads[static_cast<int>(read)];
  // Items are listed whatever `read` says, so a reply that was refused but left items behind would
  // not match its one-word expectation.
  for (const CacheItem& i : items) {
    out += "; " + std::string(i.path) + " role " + std::to_string(i.role) + " '" + std::string(i.name) + "' '" +
           std::string(i.description) + "' " + hex(i.interfaces) + " " + hex(i.states) + " " +
           (i.counted ? "count " + std::to_string(i.childCount) : i.listsNone ? "lists none" : "lists some");
  }
  return out;
}

// In the first body the root has index -1 and count 2, and "count 2" shows that the index was
// skipped. Its interfaces are bits 0 and 6, hence 0x41. The table's second state word, 2147483648,
// is bit 31 of the high word and so bit 63 of the set. An empty array of descriptors is merely
// empty, but a descriptor inside a variant in an array makes the reply unreadable.
TEST(AtspiReplyReadTest, TheCacheInBothLayoutsAndWhatIsNoCache) {
  const Case cases[] = {
      {"", "([((':1.5', objectpath '/r'), (':1.5', objectpath '/r'), ('', objectpath '/org/a11y/atspi/null'),"
           " -1, 2, ['org.a11y.atspi.Accessible', 'org.a11y.atspi.Application'], 'app', uint32 75, '',"
           " [uint32 0, 0]),"
           " ((':1.5', objectpath '/b'), (':1.5', objectpath '/r'), (':1.5', objectpath '/r'),"
           " 0, 0, ['org.a11y.atspi.Action'], 'OK', uint32 43, 'Saves', [uint32 4]),"
           " ((':1.5', objectpath '/t'), (':1.5', objectpath '/r'), (':1.5', objectpath '/r'),"
           " 1, 9, @as [], 'table', uint32 88, '', [uint32 0, 2147483648])],)",
       "read; /r role 75 'app' '' 0x41 0x0 count 2; /b role 43 'OK' 'Saves' 0x2 0x4 count 0;"
       " /t role 88 'table' '' 0x0 0x8000000000000000 count 9"},
      {"", "([((':1.5', objectpath '/b'), (':1.5', objectpath '/r'), (':1.5', objectpath '/r'),"
           " @a(so) [], ['org.a11y.atspi.Component'], 'OK', uint32 43, 'd', [uint32 1, 1]),"
           " ((':1.5', objectpath '/p'), (':1.5', objectpath '/r'), (':1.5', objectpath '/r'),"
           " [(':1.5', objectpath '/b')], @as [], 'panel', uint32 39, '', @au [])],)",
       "read; /b role 43 'OK' 'd' 0x4 0x100000001 lists none; /p role 39 'panel' '' 0x0 0x0 lists some"},
      // Qt's answer: the layout, without items.
      {"", "(@a((so)(so)(so)iiassusau) [],)", "empty"},
      {"", "(@as [],)", "empty"},
      {"", "(uint32 3,)", "empty"},
      {"", "(@ah [],)", "empty"},
      {"", "(['x'],)", "other layout"},
      {"", "(<'x'>,)", "other layout"},
      {"", "((1, 2),)", "other layout"},
      {"", "()", "unreadable"},
      {"", "(@as [], @as [])", "unreadable"},
      {"", "(handle 0,)", "unreadable"},
      {"", "([<handle 0>],)", "unreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    MessagePtr m = replyWith(c.body);
    ASSERT_NE(m, nullptr);
    std::vector<CacheItem> items{CacheItem{}};  // whatever was there is replaced
    // The items' texts point into `m`, which is declared before them in this loop and so outlives
    // them.
    CacheRead read = readCache(m.get(), &items);
    EXPECT_EQ(cacheText(read, items), c.read);
  }
}

// A name one letter short or one letter long must give 0, which a comparison by prefix would get
// wrong.
TEST(AtspiReplyReadTest, InterfaceNamesAreMatchedWhole) {
  EXPECT_EQ(ifaceBit("org.a11y.atspi.EditableText"), kIfaceEditableText);
  EXPECT_EQ(ifaceBit("org.a11y.atspi.Selection"), kIfaceSelection);
  EXPECT_EQ(ifaceBit("org.a11y.atspi.Tex"), 0u);
  EXPECT_EQ(ifaceBit("org.a11y.atspi.Texts"), 0u);
  EXPECT_EQ(ifaceBit(""), 0u);
}

}  // namespace
}  // namespace vesk::platform::atspi
