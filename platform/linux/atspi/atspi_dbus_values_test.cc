/*
 * Checks the conversions against GIO as an independent reader: a message is built in memory, read
 * once by bodyOf and once by marshalling it to bytes for GIO's parser, and the two results must
 * agree in type and value. Bodies the writer supports start as GVariant text, pass through
 * appendValue and must also come back equal to what was written. Shapes it does not support are
 * written with libdbus directly, and a last test checks a refusal. No message is sent, so no bus
 * is needed.
 */
#include "platform/linux/atspi/atspi_dbus_values.h"

#include <dbus/dbus.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

namespace vesk::platform::atspi {
namespace {

// A message whose body is `body` (a tuple), written by appendValue where it
// can, by libdbus's own calls otherwise.
DBusMessage* messageWith(GVariant* body) {
  DBusMessage* m = dbus_message_new_method_call("org.example.Peer", "/org/example", "org.example.Peer", "Answer");
  // Sending would normally assign the serial. These messages are only marshalled, and D-Bus does
  // not allow a serial of zero, so one is set by hand; its value does not matter.
  dbus_message_set_serial(m, 7);
  DBusMessageIter it;
  dbus_message_iter_init_append(m, &it);
  // The tuple stands for the argument list, so its children are appended one by one. Appending the
  // tuple itself would make a single structure argument, "(su)" in place of "su".
  for (size_t i = 0; i < g_variant_n_children(body); ++i) {
    GVariant* child = g_variant_get_child_value(body, i);
    EXPECT_TRUE(appendValue(&it, child)) << g_variant_get_type_string(child);
    g_variant_unref(child);
  }
  return m;
}

// What GIO's message parser reads from the same message's wire form.
VariantPtr parsedByGio(DBusMessage* m) {
  char* blob = nullptr;
  int length = 0;
  if (!dbus_message_marshal(m, &blob, &length)) return nullptr;
  GDBusMessage* parsed = g_dbus_message_new_from_blob(reinterpret_cast<guchar*>(blob), static_cast<gsize>(length),
                                                      G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
  dbus_free(blob);
  if (parsed == nullptr) return nullptr;
  GVariant* body = g_dbus_message_get_body(parsed);
  // GIO lends its body, so a reference is taken before the message is released. It gives null for
  // an empty body, which is turned into "()" to be comparable with what bodyOf returns.
  VariantPtr out(body != nullptr ? g_variant_ref(body) : g_variant_ref_sink(g_variant_new("()")));
  g_object_unref(parsed);
  return out;
}

// A failed ASSERT leaves only this function, not the test that called it, so callers carry on
// afterwards and must cope with a null body themselves.
void expectSameAsGio(DBusMessage* m) {
  VariantPtr ours = bodyOf(m);
  VariantPtr gio = parsedByGio(m);
  ASSERT_NE(ours, nullptr);
  ASSERT_NE(gio, nullptr);
  // Printed with type annotations, so that a failure message tells int32 3 from uint32 3.
  gchar* a = g_variant_print(ours.get(), TRUE);
  gchar* b = g_variant_print(gio.get(), TRUE);
  EXPECT_STREQ(g_variant_get_type_string(ours.get()), g_variant_get_type_string(gio.get()));
  EXPECT_TRUE(g_variant_equal(ours.get(), gio.get())) << a << " vs " << b;
  g_free(a);
  g_free(b);
}

// Bodies of the shapes the accessibility protocol answers with, written
// with the argument writer and read back.
TEST(AtspiDbusValuesTest, WrittenAndReadBodiesMatchGiosReading) {
  // 4000000000 lies above the int32 maximum, so reading it as signed would give -294967296 and
  // fail. The doubled brackets in the last body put a variant inside a variant, which takes the
  // recursion through two levels on both the writing and the reading side.
  const char* bodies[] = {
      "()",
      "('stra\\u00dfe',)",
      "(':1.42', objectpath '/org/a11y/atspi/accessible/17')",
      "(int32 -7, uint32 4000000000)",
      "(<true>,)",
      "(<2.5>,)",
      "(<'name'>,)",
      "((int32 1, int32 -2, int32 300, int32 40),)",
      "('org.a11y.atspi.Text', 'Name', <<uint32 3>>)",
  };
  for (const char* text : bodies) {
    SCOPED_TRACE(text);
    VariantPtr body(g_variant_parse(nullptr, text, nullptr, nullptr, nullptr));  // not floating
    ASSERT_NE(body, nullptr);
    DBusMessage* m = messageWith(body.get());
    expectSameAsGio(m);
    // Comparing with the original text's value catches a writer's mistake that both readers would
    // faithfully agree on, such as a number sent with the wrong type.
    VariantPtr back = bodyOf(m);
    EXPECT_TRUE(back && g_variant_equal(back.get(), body.get()));
    dbus_message_unref(m);
  }
}

// Containers the writer never sends but replies carry: arrays (empty ones
// keep their element type), dictionaries, every basic type.
TEST(AtspiDbusValuesTest, RepliesOfEveryShapeReadAsGioReadsThem) {
  // The lambdas capture nothing, which lets them convert to the plain function pointer `write`.
  struct Case {
    const char* what;
    void (*write)(DBusMessageIter*);
  } const cases[] = {
      {"a(so) with two references",
       [](DBusMessageIter* it) {
         DBusMessageIter array, entry;
         dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(so)", &array);
         for (const char* path : {"/org/a11y/atspi/accessible/1", "/org/a11y/atspi/accessible/2"}) {
           // libdbus takes the address of the string pointer, not the string, so the text needs a
           // variable of its own.
           const char* bus = ":1.5";
           dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &entry);
           dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &bus);
           dbus_message_iter_append_basic(&entry, DBUS_TYPE_OBJECT_PATH, &path);
           dbus_message_iter_close_container(&array, &entry);
         }
         dbus_message_iter_close_container(it, &array);
       }},
      {"empty a(so) and empty as",
       [](DBusMessageIter* it) {
         DBusMessageIter array;
         // With no elements to look at, only the signature can tell "a(so)" from "as"; both are
         // written into one message so that each must keep its own type.
         dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(so)", &array);
         dbus_message_iter_close_container(it, &array);
         dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "s", &array);
         dbus_message_iter_close_container(it, &array);
       }},
      {"au state words",
       [](DBusMessageIter* it) {
         DBusMessageIter array;
         dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "u", &array);
         // The first word has its top bit set: it must read as 2147488004, not as a negative
         // number.
         for (dbus_uint32_t w : {0x80001104u, 0x2u}) dbus_message_iter_append_basic(&array, DBUS_TYPE_UINT32, &w);
         dbus_message_iter_close_container(it, &array);
       }},
      {"a{ss} attributes",
       [](DBusMessageIter* it) {
         DBusMessageIter dict, entry;
         // The entry type is named here with its braces, so each entry below is opened with a null
         // signature, as structures are.
         dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{ss}", &dict);
         const char* kv[][2] = {{"toolkit", "gtk"}, {"id", "ok-button"}};
         for (auto& p : kv) {
           dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
           dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &p[0]);
           dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &p[1]);
           dbus_message_iter_close_container(&dict, &entry);
         }
         dbus_message_iter_close_container(it, &dict);
       }},
      {"every basic type",
       [](DBusMessageIter* it) {
         // Values are picked so that a wrong width or sign shows: 60000 would read as -5536 in a
         // signed 16-bit type, -(1 << 40) does not fit in 32 bits, and 1 << 63 is one more than
         // the int64 maximum. The 32-bit integers, strings and object paths are covered by the
         // bodies of the test above.
         unsigned char y = 200;
         dbus_bool_t b = TRUE;
         dbus_int16_t n = -300;
         dbus_uint16_t q = 60000;
         dbus_int64_t x = -(dbus_int64_t{1} << 40);
         dbus_uint64_t t = dbus_uint64_t{1} << 63;
         double d = -0.125;
         const char* g = "a(so)";
         dbus_message_iter_append_basic(it, DBUS_TYPE_BYTE, &y);
         dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &b);
         dbus_message_iter_append_basic(it, DBUS_TYPE_INT16, &n);
         dbus_message_iter_append_basic(it, DBUS_TYPE_UINT16, &q);
         dbus_message_iter_append_basic(it, DBUS_TYPE_INT64, &x);
         dbus_message_iter_append_basic(it, DBUS_TYPE_UINT64, &t);
         dbus_message_iter_append_basic(it, DBUS_TYPE_DOUBLE, &d);
         dbus_message_iter_append_basic(it, DBUS_TYPE_SIGNATURE, &g);
       }},
      {"a variant holding an array of structures",
       [](DBusMessageIter* it) {
         DBusMessageIter variant, array, entry;
         // Each container is opened with the signature of its contents, so one layer drops off at
         // every step: "a(sss)" for the variant, "(sss)" for the array, null for the structure.
         dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "a(sss)", &variant);
         dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "(sss)", &array);
         const char* fields[] = {"click", "Presses", "<Alt>p"};
         dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &entry);
         for (const char* f : fields) dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &f);
         dbus_message_iter_close_container(&array, &entry);
         dbus_message_iter_close_container(&variant, &array);
         dbus_message_iter_close_container(it, &variant);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DBusMessage* m = dbus_message_new_method_call("org.example.Peer", "/org/example", "org.example.Peer", "Answer");
    dbus_message_set_serial(m, 9);
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    c.write(&it);
    expectSameAsGio(m);
    dbus_message_unref(m);
  }
}

TEST(AtspiDbusValuesTest, WriterRefusesWhatTheCallsNeverSend) {
  DBusMessage* m = dbus_message_new_method_call("org.example.Peer", "/org/example", "org.example.Peer", "Answer");
  DBusMessageIter it;
  dbus_message_iter_init_append(m, &it);
  // A byte can be read by bodyOf but has no branch in appendValue, so the refusal comes before
  // anything is appended. The new value is floating and appendValue only borrows it, so adopt
  // gives it an owner.
  VariantPtr bytes = adopt(g_variant_new_byte(3));
  EXPECT_FALSE(appendValue(&it, bytes.get()));
  dbus_message_unref(m);
}

}  // namespace
}  // namespace vesk::platform::atspi
