/*
 * Walks two value trees in step. Writing goes top-down: appendValue descends a GVariant and opens
 * a matching container on the libdbus iterator for each variant or tuple it meets. Reading builds
 * bottom-up: bodyOf starts at a message's first argument, and valuesFrom and valueAt call each
 * other down to the leaves, each container being made from its finished children. Values read stay
 * floating until a parent container takes them, so a failure part-way frees what has no parent yet
 * and passes null upwards.
 */
#include "platform/linux/atspi/atspi_dbus_values.h"

#include <dbus/dbus.h>
#include <glib.h>

#include <vector>

namespace vesk::platform::atspi {

// Borrows `v`. False can also mean that libdbus ran out of memory, and a refused child leaves its
// enclosing container open, so after false the message is only fit to be dropped.
bool appendValue(DBusMessageIter* it, GVariant* v) {
  const GVariantType* t = g_variant_get_type(v);
  if (g_variant_type_equal(t, G_VARIANT_TYPE_STRING) || g_variant_type_equal(t, G_VARIANT_TYPE_OBJECT_PATH)) {
    const char* str = g_variant_get_string(v, nullptr);
    int type = g_variant_type_equal(t, G_VARIANT_TYPE_STRING) ? DBUS_TYPE_STRING : DBUS_TYPE_OBJECT_PATH;
    return dbus_message_iter_append_basic(it, type, &str);
  }
  if (g_variant_type_equal(t, G_VARIANT_TYPE_INT32)) {
    dbus_int32_t i = g_variant_get_int32(v);
    return dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &i);
  }
  if (g_variant_type_equal(t, G_VARIANT_TYPE_UINT32)) {
    dbus_uint32_t u = g_variant_get_uint32(v);
    return dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &u);
  }
  if (g_variant_type_equal(t, G_VARIANT_TYPE_DOUBLE)) {
    double d = g_variant_get_double(v);
    return dbus_message_iter_append_basic(it, DBUS_TYPE_DOUBLE, &d);
  }
  if (g_variant_type_equal(t, G_VARIANT_TYPE_BOOLEAN)) {
    dbus_bool_t b = g_variant_get_boolean(v) ? TRUE : FALSE;
    return dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &b);
  }
  if (g_variant_type_equal(t, G_VARIANT_TYPE_VARIANT) || g_variant_type_is_tuple(t)) {
    bool variant = g_variant_type_equal(t, G_VARIANT_TYPE_VARIANT);
    // Both branches yield a reference held here, so the single unref below suits either.
    GVariant* inner = variant ? g_variant_get_variant(v) : g_variant_ref(v);
    DBusMessageIter sub;
    // libdbus needs a variant's content type up front ("u" for <uint32 3>), whereas a structure's
    // signature builds up from its fields and null is passed.
    bool ok = dbus_message_iter_open_container(it, variant ? DBUS_TYPE_VARIANT : DBUS_TYPE_STRUCT,
                                               variant ? g_variant_get_type_string(inner) : nullptr, &sub);
    if (ok && variant) {
      ok = appendValue(&sub, inner);
    } else if (ok) {
      for (size_t i = 0; ok && i < g_variant_n_children(inner); ++i) {
        GVariant* child = g_variant_get_child_value(inner, i);
        ok = appendValue(&sub, child);
        g_variant_unref(child);
      }
    }
    ok = ok && dbus_message_iter_close_container(it, &sub);
    g_variant_unref(inner);
    return ok;
  }
  return false;
}

namespace {

GVariant* valueAt(DBusMessageIter* it);

// The values from `it` to the end of its container, each a new floating
// reference; false (nothing kept) when one cannot be read.
bool valuesFrom(DBusMessageIter* it, std::vector<GVariant*>* out) {
  for (int t = dbus_message_iter_get_arg_type(it); t != DBUS_TYPE_INVALID; t = dbus_message_iter_get_arg_type(it)) {
    GVariant* v = valueAt(it);
    if (v == nullptr) {
      // Nobody owns a floating value, so it is first sunk into an owned reference, which the unref
      // then frees.
      for (GVariant* done : *out) g_variant_unref(g_variant_ref_sink(done));
      out->clear();
      return false;
    }
    out->push_back(v);
    dbus_message_iter_next(it);
  }
  return true;
}

// `T` must have the exact width libdbus stores for the type under the iterator, since the value is
// written through an untyped pointer: a D-Bus boolean fills a four-byte dbus_bool_t, not a C++
// bool. Strings come back as pointers into the message and must not be freed.
template <typename T>
T basicAt(DBusMessageIter* it) {
  T v{};
  dbus_message_iter_get_basic(it, &v);
  return v;
}

// One value read straight from libdbus's iterator as a floating GVariant of
// the same signature (the two libraries share the type system, not the
// serialisation); null for what the accessibility protocol never sends
// (file descriptors).
GVariant* valueAt(DBusMessageIter* it) {
  switch (dbus_message_iter_get_arg_type(it)) {
    case DBUS_TYPE_BYTE:
      return g_variant_new_byte(basicAt<unsigned char>(it));
    case DBUS_TYPE_BOOLEAN:
      return g_variant_new_boolean(basicAt<dbus_bool_t>(it) != FALSE);
    case DBUS_TYPE_INT16:
      return g_variant_new_int16(basicAt<dbus_int16_t>(it));
    case DBUS_TYPE_UINT16:
      return g_variant_new_uint16(basicAt<dbus_uint16_t>(it));
    case DBUS_TYPE_INT32:
      return g_variant_new_int32(basicAt<dbus_int32_t>(it));
    case DBUS_TYPE_UINT32:
      return g_variant_new_uint32(basicAt<dbus_uint32_t>(it));
    case DBUS_TYPE_INT64:
      return g_variant_new_int64(basicAt<dbus_int64_t>(it));
    case DBUS_TYPE_UINT64:
      return g_variant_new_uint64(basicAt<dbus_uint64_t>(it));
    case DBUS_TYPE_DOUBLE:
      return g_variant_new_double(basicAt<double>(it));
    // libdbus has checked strings for UTF-8 and paths and signatures for
    // their syntax when the message arrived.
    case DBUS_TYPE_STRING:
      // GLib copies the text, so the result outlives the message.
      return g_variant_new_string(basicAt<const char*>(it));
    case DBUS_TYPE_OBJECT_PATH:
      return g_variant_new_object_path(basicAt<const char*>(it));
    case DBUS_TYPE_SIGNATURE:
      return g_variant_new_signature(basicAt<const char*>(it));
    case DBUS_TYPE_VARIANT: {
      DBusMessageIter sub;
      dbus_message_iter_recurse(it, &sub);
      GVariant* inner = valueAt(&sub);
      return inner != nullptr ? g_variant_new_variant(inner) : nullptr;
    }
    case DBUS_TYPE_STRUCT:
    case DBUS_TYPE_DICT_ENTRY: {
      bool entry = dbus_message_iter_get_arg_type(it) == DBUS_TYPE_DICT_ENTRY;
      DBusMessageIter sub;
      dbus_message_iter_recurse(it, &sub);
      std::vector<GVariant*> fields;
      if (!valuesFrom(&sub, &fields)) return nullptr;
      if (entry) {
        // The entry takes over exactly a key and a value; with any other count nothing would own
        // the fields, hence the loop below.
        if (fields.size() == 2) return g_variant_new_dict_entry(fields[0], fields[1]);
        for (GVariant* f : fields) g_variant_unref(g_variant_ref_sink(f));
        return nullptr;
      }
      return g_variant_new_tuple(fields.data(), fields.size());
    }
    case DBUS_TYPE_ARRAY: {
      // The element type comes from the signature, so that an empty array
      // keeps its type.
      char* signature = dbus_message_iter_get_signature(it);
      if (signature == nullptr) return nullptr;
      // Skips the leading 'a': "a(so)" leaves "(so)" and "a{ss}" leaves "{ss}".
      GVariantType* element = g_variant_type_new(signature + 1);
      dbus_free(signature);
      DBusMessageIter sub;
      dbus_message_iter_recurse(it, &sub);
      std::vector<GVariant*> items;
      // The array takes over the items and does not hold on to `element`, which can therefore be
      // freed whether or not reading succeeded.
      GVariant* array = valuesFrom(&sub, &items) ? g_variant_new_array(element, items.data(), items.size()) : nullptr;
      g_variant_type_free(element);
      return array;
    }
    default:
      return nullptr;
  }
}

}  // namespace

VariantPtr bodyOf(DBusMessage* m) {
  DBusMessageIter it;
  std::vector<GVariant*> values;
  // dbus_message_iter_init returns false for a message without arguments; reading is then skipped,
  // `values` stays empty and the tuple becomes "()".
  if (dbus_message_iter_init(m, &it) && !valuesFrom(&it, &values)) return nullptr;
  return adopt(g_variant_new_tuple(values.data(), values.size()));
}


}  // namespace vesk::platform::atspi
