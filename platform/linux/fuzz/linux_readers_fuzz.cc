// What the Linux backend reads from other processes, fed from bytes with no
// desktop: /proc/PID/stat, desktop entry files, X11 property texts and
// lists (titles, WM_CLASS, window types, owner pids), the pairing of
// accessible and X11 windows, and texts that arrive in D-Bus replies
// (numbers in accessible values, error names, KWin scripts' reports) and
// whole reply messages (read into GVariants, and read for their facts
// straight from the message).
// The last byte picks the reader; each has invariants besides not crashing.
#include <dbus/dbus.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/atspi/atspi_dbus_values.h"
#include "platform/linux/atspi/atspi_errors.h"
#include "platform/linux/atspi/atspi_reply_read.h"
#include "platform/linux/atspi/atspi_value_rules.h"
#include "platform/linux/atspi/atspi_wire.h"
#include "platform/linux/kwin/kwin_report.h"
#include "platform/linux/kwin/kwin_script.h"
#include "platform/linux/proc/proc_desktop_entries.h"
#include "platform/linux/proc/proc_stat.h"
#include "platform/linux/windows/window_order.h"
#include "platform/linux/windows/window_pairing.h"
#include "platform/linux/x11/x11_text.h"
#include "platform/linux/x11/x11_window_kind.h"
#include "platform/platform.h"
#include "platform/unicode.h"

namespace {

using namespace vesk::platform;

// Aborts so that the fuzzer records the input as a crash. Unlike `assert`, it also works in builds
// that define NDEBUG.
void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// Has no invariant beyond surviving the text; the answer is thrown away.
void procStat(const std::string& text) {
  if (auto stat = parseProcStat(text)) (void)isLiveProcess(*stat);
}

void desktopEntry(const std::string& text) {
  const DesktopEntryFields fields = parseDesktopEntryText(text);
  const std::string program = execProgramName(fields.exec);
  check(program.find('/') == std::string::npos, "a program name is a file name");
}

void propertyTexts(const std::string& text) {
  const std::string valid = repairUtf8(text);
  // Repairing twice must change nothing more, otherwise a text could differ each time it passes
  // through.
  check(isValidUtf8(valid) && repairUtf8(valid) == valid, "the repair gives valid UTF-8");
  // Holds both ways: valid text comes back untouched, and text that comes back untouched was
  // valid.
  check(isValidUtf8(text) == (valid == text), "valid exactly when the repair changes nothing");
  check(isValidUtf8(latin1ToUtf8(text)), "Latin-1 becomes valid UTF-8");
  check(isValidUtf8(compoundTextToUtf8(text)), "compound text becomes valid UTF-8");
  const std::vector<std::string> strings = splitNulStrings(std::vector<unsigned char>(text.begin(), text.end()));
  for (const std::string& s : strings) check(s.find('\0') == std::string::npos, "no NUL inside a string");
}

// Offered whole, so that the branches for known names are reached without the fuzzer having to
// spell them byte by byte. The random strings beside them stand for unknown types.
const char* const kTypeNames[] = {
    "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",        "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",   "_NET_WM_WINDOW_TYPE_MENU",          "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",   "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",    "_NET_WM_WINDOW_TYPE_NOTIFICATION",  "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_SPLASH",       ""};

void windowKinds(FuzzedDataProvider& in) {
  std::vector<std::string> types;
  const int count = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < count; ++i) {
    types.push_back(in.ConsumeBool() ? std::string(in.PickValueInArray(kTypeNames)) : in.ConsumeRandomLengthString(30));
  }
  const bool overrideRedirect = in.ConsumeBool();
  const std::int64_t layer = layerForWindowTypes(types, overrideRedirect);
  const bool popUp = isPopUpWindow(types, overrideRedirect);
  check(!overrideRedirect || popUp, "override-redirect windows are pop-ups");
  // A window that the window manager does place may be called a pop-up only if its types put it on
  // the menu or the pop-up layer, so the two functions must agree about the same types.
  check(!popUp || overrideRedirect || layer == kLayerMenu || layer == kLayerPopUp, "managed pop-ups float");
  // Either source may be missing, and the server's number may also be zero or negative. With 42
  // from the server and 7 from the property the owner must be 42; with -1 from the server that
  // rule does not apply, and an owner, if there is one, need only be positive.
  std::optional<long> server;
  if (in.ConsumeBool()) server = in.ConsumeIntegral<long>();
  std::optional<unsigned long> property;
  if (in.ConsumeBool()) property = in.ConsumeIntegral<std::uint32_t>();
  const std::optional<std::int64_t> owner = ownerPidFrom(server, property);
  check(!owner || *owner > 0, "an owner is positive");
  check(!server || *server <= 0 || owner == *server, "the server's word wins");
}

// Mixes four kinds of number, since evenly spread doubles would hardly ever meet: small ones
// around zero, screen-sized ones, any finite double, and multiples of 240 up to 960, which make
// edges and sizes coincide. Widths and heights come from the same mix and can be negative.
Rect someRect(FuzzedDataProvider& in) {
  auto coordinate = [&] {
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: return static_cast<double>(in.ConsumeIntegralInRange(-40, 40));
      case 1: return static_cast<double>(in.ConsumeIntegralInRange(0, 3000));
      case 2: return in.ConsumeFloatingPoint<double>();
      default: return static_cast<double>(in.ConsumeIntegralInRange(0, 4)) * 240;
    }
  };
  return Rect{coordinate(), coordinate(), coordinate(), coordinate()};
}

// Tests two steps in turn: finding the scale and offset between the two coordinate systems, then
// pairing the windows. `accessible`, `placements` and `sides` share one index, and so do `stacked`
// and `system`.
void windowPairing(FuzzedDataProvider& in) {
  std::vector<std::optional<Rect>> accessible;
  std::vector<StackedWindow> stacked;
  const int a = in.ConsumeIntegralInRange(0, 6), x = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < a; ++i) accessible.push_back(in.ConsumeBool() ? std::optional<Rect>(someRect(in)) : std::nullopt);
  for (int i = 0; i < x; ++i) stacked.push_back({someRect(in), in.ConsumeBool(), in.ConsumeBool()});
  std::vector<Point> screens;
  for (int i = in.ConsumeIntegralInRange(0, 2); i > 0; --i) screens.push_back({someRect(in).x, someRect(in).y});
  std::vector<std::optional<Placement>> placements;
  for (const std::optional<Rect>& r : accessible) {
    // An entry is added even where there is no rectangle, to keep the indices in step.
    placements.push_back(r ? windowPlacement(*r, stacked, screens) : std::nullopt);
    if (!placements.back()) continue;
    const double scale = placements.back()->scale;
    // 1.25 passes, as 1.25 * 8 = 10 has no fraction; 1.3 gives 10.4 and fails.
    check(scale >= 0.5 && scale <= 8 && std::fmod(scale * 8, 1.0) == 0, "a scale is a multiple of 1/8 in 1/2..8");
    const Point back = reportedPoint(Point{placedRect(*r, *placements.back()).x, 0}, *placements.back());
    // The tolerance grows with the coordinate: 1e-6 near zero, 0.003 at 3000. A fixed one would
    // fail on the huge doubles `someRect` can give, where rounding alone is larger.
    check(std::fabs(back.x - r->x) <= 1e-6 * std::max(1.0, std::fabs(r->x)), "a placed point reads back");
  }
  // Must give a usable scale even when no window was placed or the list is empty.
  const double scale = applicationPlacement(placements).scale;
  check(scale >= 0.5 && scale <= 8 && std::fmod(scale * 8, 1.0) == 0, "a scale is a multiple of 1/8 in 1/2..8");

  // Titles from a small set, so that some agree.
  auto title = [&] { return std::string(in.ConsumeIntegralInRange(0, 2), 'T'); };
  std::vector<AccessibleSide> sides;
  std::vector<SystemSide> system;
  for (int i = 0; i < a; ++i) sides.push_back({accessible[static_cast<std::size_t>(i)].has_value(), title(), in.ConsumeBool()});
  for (int i = 0; i < x; ++i) system.push_back({title(), stacked[static_cast<std::size_t>(i)].popUp, in.ConsumeBool()});
  // One row per accessible window, one column per system window. The fits are drawn freely instead
  // of being worked out from the rectangles above, so the pairing also meets combinations that
  // real geometry would seldom give. A window without a place keeps a row of `kNone`.
  std::vector<std::vector<Fit>> fits(sides.size(), std::vector<Fit>(system.size(), Fit::kNone));
  for (std::size_t i = 0; i < sides.size(); ++i) {
    for (Fit& f : fits[i]) {
      if (sides[i].placed) f = static_cast<Fit>(in.ConsumeIntegralInRange(0, 2));
    }
  }
  const Pairing p = pairAccessibleWindows(sides, system, fits);
  check(p.pairs.size() == sides.size(), "one answer per accessible window");
  std::set<std::size_t> used;
  for (const PairResult& r : p.pairs) {
    check(!(r.system && r.ambiguous), "paired or ambiguous, not both");
    // `insert` reports false for an index already used, which catches two accessible windows
    // paired with one system window.
    if (r.system) check(*r.system < system.size() && used.insert(*r.system).second, "each system window once");
  }
  check(std::set<std::size_t>(p.order.begin(), p.order.end()).size() == p.order.size(), "each window once");
  for (std::size_t i : p.order) {
    // Comes first because `i` is used as an index on the next line; `pairs` is already known to be
    // as long as `sides`.
    check(i < sides.size(), "indices in range");
    check(!p.pairs[i].system || !system[*p.pairs[i].system].popUp, "pop-ups are no windows");
  }
}

// Shared edges count as inside, so a window without decorations lies within its own frame. A NaN
// anywhere makes a comparison false and so the answer too.
bool within(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// What a KWin script reports (a string argument of its call back), and the
// bus names its answers come from.
void kwinTexts(const std::string& text) {
  // A text that is no report gives nothing to check; one that is accepted must hold to every rule
  // below for each window.
  if (auto windows = kwin::readReport(text)) {
    std::set<WindowId> ids;
    for (const kwin::ReportedWindow& r : *windows) {
      const CompositorWindow& w = r.window;
      // Later lookups go by number alone, so a repeated window has to be dropped or the report
      // refused.
      check(ids.insert(w.id).second, "no two listed windows share a number");
      check(w.id == kwin::windowIdOf(r.uuid), "a window's number is its UUID's");
      check(std::isfinite(w.content.x) && std::isfinite(w.content.width) && w.content.width >= 0 &&
                w.content.height >= 0,
            "the content is a rectangle");
      check(within(w.content, w.frame), "the content lies in the frame");
      check(!w.minimized || !w.onScreen, "a minimised window is not on screen");
    }
  }
  if (auto name = kwin::uniqueNameOf(text)) {
    // Writing the two numbers out must give the same text, so only the plain spelling may be
    // accepted: ":1.42" passes, while ":01.42" has to be refused because it would be written back
    // as ":1.42".
    check(":" + std::to_string(name->connection) + "." + std::to_string(name->serial) == text,
          "a unique name reads as it is written");
  }
}

void dbusTexts(const std::string& text) {
  if (auto number = atspi::parseNumber(text)) (void)atspi::numberValue(*number);
  // Holds for any text, known error name or not; otherwise a failed call could pass for a success.
  check(atspi::axErrorForDBusError(text) != kAXErrorSuccess, "an error name is an error");
  kwinTexts(text);
}

// Signatures of what the accessibility calls get back, to start from.
const char* const kReplySignatures[] = {"v", "s", "u", "(so)", "a(so)", "(iiii)", "au", "as", "a{ss}", "i", "b", "d",
                                        "a((so)(so)(so)iiassusau)", "a(sss)", "ay", "(ddd)", "g", "o", "x", "t",
                                        "a((so)(so)(so)a(so)assusau)"};

// Copies the bytes as they lie in memory, which is the order the header announces only on a
// little-endian host.
void put32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
// D-Bus counts alignment from the start of the message, so this is right only for a string that
// begins there.
void padTo(std::string& out, std::size_t alignment) {
  while (out.size() % alignment != 0) out.push_back('\0');
}

// A method return in the host's byte order carrying `signature` and `body`
// as they came: whatever libdbus accepts as a message is a reply an
// application could send.
std::string replyMessage(const std::string& signature, const std::string& body) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the header below is written little-endian");
  // Byte order, message type, flags and protocol version: the fixed start of a D-Bus header.
  std::string m = {'l', char(DBUS_MESSAGE_TYPE_METHOD_RETURN), 0, 1};
  put32(m, static_cast<std::uint32_t>(body.size()));
  put32(m, 1);  // serial
  put32(m, 0);  // length of the header fields, set below
  // A header field is its code, then a variant: signature length, signature, NUL, value. A method
  // return is not valid without the serial it replies to. The field starts at offset 16, so its
  // number falls on 20, aligned as it must be.
  m.append({char(DBUS_HEADER_FIELD_REPLY_SERIAL), 1, 'u', 0});
  put32(m, 7);
  if (!signature.empty()) {
    padTo(m, 8);
    // The signature's length takes a single byte, so the caller keeps it to 255 or less.
    m.append({char(DBUS_HEADER_FIELD_SIGNATURE), 1, 'g', 0, char(signature.size())});
    m += signature;
    m.push_back('\0');
  }
  // Counts neither the 16 bytes before the fields nor the padding after them, so it is taken
  // before the last `padTo`. For the signature "u" the fields end at 31: the length is 15, and the
  // body starts at 32.
  const std::uint32_t fieldsLength = static_cast<std::uint32_t>(m.size() - 16);
  std::memcpy(&m[12], &fieldsLength, 4);
  padTo(m, 8);
  return m + body;
}

// The `&` formats lend pointers into `so`: nothing has to be freed, but they hold only while `so`
// does.
atspi::ObjectRef refOf(GVariant* so) {
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  g_variant_get(so, "(&s&o)", &bus, &path);
  return {bus, path};
}

// The bits are joined with OR, so neither the order of the names nor a repeated name matters.
std::uint32_t interfaceBitsOf(GVariant* names) {
  std::uint32_t bits = 0;
  for (size_t i = 0; i < g_variant_n_children(names); ++i) {
    GVariant* name = g_variant_get_child_value(names, i);
    bits |= atspi::ifaceBit(g_variant_get_string(name, nullptr));
    g_variant_unref(name);
  }
  return bits;
}

std::uint64_t stateBitsOf(GVariant* words) {
  gsize n = 0;
  const auto* w = static_cast<const guint32*>(g_variant_get_fixed_array(words, &n, sizeof(guint32)));
  // The first word gives the low 32 bits and the second the high ones; a missing word counts as
  // zero and further words are ignored. {1, 2} gives 0x200000001. The cast comes before the shift
  // because shifting a 32-bit value by 32 is undefined.
  return (n > 0 ? w[0] : 0) | (n > 1 ? static_cast<std::uint64_t>(w[1]) << 32 : 0);
}

std::string stringOf(GVariant* v) { return g_variant_get_string(v, nullptr); }

// The bulk cache as a reader of the GVariant body tells it apart.
atspi::CacheRead cacheReadOf(GVariant* body) {
  if (!body || g_variant_n_children(body) != 1) return atspi::CacheRead::kUnreadable;
  GVariant* items = g_variant_get_child_value(body, 0);
  atspi::CacheRead read = atspi::CacheRead::kOtherLayout;
  const char* type = g_variant_get_type_string(items);
  // Emptiness is decided before the layout, so an empty array of any type is `kEmpty`. So is a
  // single value that is no container, such as a number.
  if (!g_variant_is_container(items) || g_variant_n_children(items) == 0) {
    read = atspi::CacheRead::kEmpty;
  } else if (std::strcmp(type, atspi::kCacheSignature) == 0 || std::strcmp(type, atspi::kOlderCacheSignature) == 0) {
    read = atspi::CacheRead::kRead;
  }
  g_variant_unref(items);
  return read;
}

// Compares the reader that works straight on the message with the same facts taken from the
// GVariant. Only a cache that was read goes on to the item by item comparison.
void sameCache(DBusMessage* m, GVariant* body) {
  std::vector<atspi::CacheItem> items;
  const atspi::CacheRead read = atspi::readCache(m, &items);
  check(read == cacheReadOf(body), "the cache is told apart as from its GVariant");
  check((read == atspi::CacheRead::kRead) == !items.empty(), "items exactly when read");
  if (read != atspi::CacheRead::kRead) return;
  GVariant* all = g_variant_get_child_value(body, 0);
  check(g_variant_n_children(all) == items.size(), "every item read");
  // There is a first item, as the check above ties `kRead` to a list that is not empty.
  const bool current = items[0].counted;
  // The older layout has a list of children where the current one has two integers, so everything
  // from the interfaces on moves down by one. `k - 1` is then the child count in the current
  // layout and the list of children in the older one.
  const size_t k = current ? 5 : 4;  // position of the interfaces
  for (size_t i = 0; i < items.size(); ++i) {
    GVariant* item = g_variant_get_child_value(all, i);
    auto field = [&](size_t f) { return g_variant_get_child_value(item, f); };
    GVariant* f[] = {field(0), field(k - 1), field(k), field(k + 1), field(k + 2), field(k + 3), field(k + 4)};
    const atspi::CacheItem& c = items[i];
    check(c.counted == current, "one layout for all items");
    check(c.path == refOf(f[0]).path, "the path");
    // The older layout is compared only for whether its list of children is empty.
    check(current ? c.childCount == g_variant_get_int32(f[1]) : c.listsNone == (g_variant_n_children(f[1]) == 0),
          "the children");
    check(c.interfaces == interfaceBitsOf(f[2]), "the interfaces");
    check(c.name == stringOf(f[3]) && c.description == stringOf(f[5]), "the texts");
    check(c.role == g_variant_get_uint32(f[4]) && c.states == stateBitsOf(f[6]), "the role and states");
    for (GVariant* v : f) g_variant_unref(v);
    g_variant_unref(item);
  }
  g_variant_unref(all);
}

// Each fact reader takes exactly its own shape, and then reads what the
// GVariant body holds; a variant of another type is refused.
void sameFacts(DBusMessage* m, GVariant* body) {
  // All readers expect a single argument. With none or several, `value` stays null and `is` is
  // false for every signature, so each reader has to refuse.
  const bool single = body && g_variant_n_children(body) == 1;
  GVariant* value = single ? g_variant_get_child_value(body, 0) : nullptr;
  GVariant* inner = value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT) ? g_variant_get_variant(value) : nullptr;
  auto is = [&](const char* signature) { return dbus_message_has_signature(m, signature) && value; };
  auto holds = [&](const char* type) { return is("v") && inner && g_variant_is_of_type(inner, G_VARIANT_TYPE(type)); };

  auto u = atspi::readUint32(m);
  // The pattern of the checks below: comparing `has_value()` with `is` for equality catches both a
  // reader that takes a foreign shape and one that refuses its own. The value is looked at only if
  // there is one.
  check(u.has_value() == is("u") && (!u || *u == g_variant_get_uint32(value)), "u");
  auto s = atspi::readString(m);
  check(s.has_value() == is("s") && (!s || *s == stringOf(value)), "s");
  auto as = atspi::readInterfaces(m);
  check(as.has_value() == is("as") && (!as || *as == interfaceBitsOf(value)), "as");
  auto au = atspi::readStates(m);
  check(au.has_value() == is("au") && (!au || *au == stateBitsOf(value)), "au");
  auto extents = atspi::readExtents(m);
  if (extents) {
    gint32 x = 0, y = 0, w = 0, h = 0;
    g_variant_get(value, "(iiii)", &x, &y, &w, &h);
    check(*extents == atspi::Extents{x, y, w, h}, "(iiii) values");
  }
  check(extents.has_value() == is("(iiii)"), "(iiii)");
  auto actions = atspi::readActionNames(m);
  check(actions.has_value() == is("a(sss)"), "a(sss)");
  // Runs one step past the last name on purpose: that step compares the counts, which also covers
  // an empty list.
  for (size_t i = 0; actions && i <= actions->size(); ++i) {
    if (i == actions->size()) {
      check(i == g_variant_n_children(value), "every action");
      break;
    }
    GVariant* action = g_variant_get_child_value(value, i);
    GVariant* name = g_variant_get_child_value(action, 0);
    check((*actions)[i] == stringOf(name), "an action's name");
    g_variant_unref(name);
    g_variant_unref(action);
  }
  auto refs = atspi::readRefs(m);
  check(refs.has_value() == is("a(so)"), "a(so)");
  if (refs) {
    std::vector<atspi::ObjectRef> kept;
    for (size_t i = 0; i < g_variant_n_children(value); ++i) {
      GVariant* so = g_variant_get_child_value(value, i);
      atspi::ObjectRef o = refOf(so);
      g_variant_unref(so);
      // `readRefs` leaves out null references and those without a bus name, so the expected list
      // is filtered alike. A single reference, read by `readRef` below, is compared unfiltered.
      if (!o.isNull() && !o.bus.empty()) kept.push_back(o);
    }
    check(*refs == kept, "a(so) without null references");
  }
  auto ref = atspi::readRef(m);
  check(ref.has_value() == is("(so)") && (!ref || *ref == refOf(value)), "(so)");
  auto vs = atspi::readVariantString(m);
  check(vs.has_value() == holds("s") && (!vs || *vs == stringOf(inner)), "v holding s");
  auto vd = atspi::readVariantDouble(m);
  const double d = holds("d") ? g_variant_get_double(inner) : 0;
  // Compares bytes, not numbers: a NaN must equal itself here, and -0 must not pass for 0.
  check(vd.has_value() == holds("d") && (!vd || std::memcmp(&*vd, &d, sizeof d) == 0), "v holding d");
  auto vi = atspi::readVariantInt32(m);
  check(vi.has_value() == holds("i") && (!vi || *vi == g_variant_get_int32(inner)), "v holding i");
  auto vr = atspi::readVariantRef(m);
  check(vr.has_value() == holds("(so)") && (!vr || *vr == refOf(inner)), "v holding (so)");
  if (inner) g_variant_unref(inner);
  if (value) g_variant_unref(value);
}

// libdbus validates a message against its signature when it reads one; what
// it accepts, bodyOf reads exactly as GIO's own parser does, and loses a
// reply only for file descriptors (which no accessibility call returns).
void dbusReply(FuzzedDataProvider& in) {
  // Half of the inputs start from a known signature, the others try any text. What is no valid
  // signature or does not fit the body is turned away by libdbus below.
  std::string signature = in.ConsumeBool() ? std::string(kReplySignatures[in.ConsumeIntegralInRange<std::size_t>(
                                                 0, std::size(kReplySignatures) - 1)])
                                           : in.ConsumeRandomLengthString(24);
  if (signature.size() > 255) signature.resize(255);
  const std::string message = replyMessage(signature, in.ConsumeRemainingBytesAsString());
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* parsed = dbus_message_demarshal(message.data(), static_cast<int>(message.size()), &error);
  // Why a message was refused does not matter, but the error's text has to be freed.
  dbus_error_free(&error);
  if (!parsed) return;
  atspi::VariantPtr ours = atspi::bodyOf(parsed);
  sameFacts(parsed, ours.get());
  sameCache(parsed, ours.get());
  dbus_message_unref(parsed);
  GDBusMessage* gio = g_dbus_message_new_from_blob(
      reinterpret_cast<guchar*>(const_cast<char*>(message.data())), message.size(), G_DBUS_CAPABILITY_FLAGS_NONE,
      nullptr);
  // Borrowed from `gio`, so it is not released on its own and `gio` has to outlive the
  // comparisons.
  GVariant* theirs = gio ? g_dbus_message_get_body(gio) : nullptr;
  if (ours && theirs) check(g_variant_equal(ours.get(), theirs), "a reply reads as GIO reads it");
  // GIO has no body at all for a reply without arguments, where `bodyOf` gives an empty tuple; the
  // two count as equal.
  if (ours && gio && !theirs) check(g_variant_n_children(ours.get()) == 0, "an empty body is an empty tuple");
  if (!ours && theirs) check(signature.find('h') != std::string::npos, "only file descriptors are left unread");
  if (gio) g_object_unref(gio);
}

// What an application writes to a socket, cut into messages: the same
// messages come out whether the bytes arrive at once or in pieces, and once
// the bytes stop being messages nothing more comes out.
void replyStream(FuzzedDataProvider& in) {
  const std::size_t piece = in.ConsumeIntegralInRange<std::size_t>(1, 64);
  std::string stream;
  while (in.remaining_bytes() > 0 && stream.size() < (1u << 16)) {
    // Mixes framed replies, whose bodies may still not fit their signatures, with loose bytes that
    // can break the framing at any point.
    if (in.ConsumeBool()) {
      const char* signature = kReplySignatures[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kReplySignatures) - 1)];
      stream += replyMessage(signature, in.ConsumeRandomLengthString(64));
    } else {
      stream += in.ConsumeRandomLengthString(32);
    }
  }
  // Feeds the whole stream to a fresh `MessageStream`, `step` bytes at a time, and returns the
  // signature of each message in order. `refused` tells whether the stream was given up as
  // invalid.
  auto cut = [&](std::size_t step, bool* refused) {
    atspi::MessageStream s;
    std::vector<std::string> out;
    *refused = false;
    for (std::size_t at = 0; at < stream.size() && !*refused; at += step) {
      s.append(stream.data() + at, std::min(step, stream.size() - at));
      DBusMessage* m = nullptr;
      atspi::MessageStream::Next next;
      // Takes out everything that is complete before adding more, since one piece can finish
      // several messages.
      while ((next = s.next(&m)) == atspi::MessageStream::Next::kMessage ||
             next == atspi::MessageStream::Next::kUnusable) {
        if (next == atspi::MessageStream::Next::kUnusable) {
          // Keeps its place in the list, so both runs must also find the unusable messages at the
          // same points. There is no message to release in this case.
          out.push_back("<unusable>");
          continue;
        }
        const char* signature = dbus_message_get_signature(m);
        out.push_back(signature != nullptr ? signature : "");
        dbus_message_unref(m);
      }
      *refused = next == atspi::MessageStream::Next::kInvalid;
      // `m` may still hold the address of a message already released, so the check also demands
      // that `next` clears it.
      if (*refused) check(s.next(&m) == atspi::MessageStream::Next::kInvalid && m == nullptr, "refused for good");
    }
    return out;
  };
  bool refusedWhole = false;
  bool refusedInPieces = false;
  // A step longer than the stream hands it over in one go. An empty stream is never appended, and
  // both runs return nothing.
  const std::vector<std::string> whole = cut(stream.size() + 1, &refusedWhole);
  const std::vector<std::string> pieces = cut(piece, &refusedInPieces);
  check(whole == pieces, "the same messages whatever the pieces");
  check(refusedWhole == refusedInPieces, "refused whatever the pieces");
}

}  // namespace

// FuzzedDataProvider takes whole numbers from the end of the data and strings from the front. A
// seed can thus be a plain text file with one byte added: the byte is taken modulo 8, so a final
// '0' (48) goes to `procStat` and a final '5' (53) to `dbusTexts`. Changing the range gives every
// saved input another reader. Empty data picks 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: procStat(in.ConsumeRemainingBytesAsString()); break;
    case 1: desktopEntry(in.ConsumeRemainingBytesAsString()); break;
    case 2: propertyTexts(in.ConsumeRemainingBytesAsString()); break;
    case 3: windowKinds(in); break;
    case 4: windowPairing(in); break;
    case 5: dbusTexts(in.ConsumeRemainingBytesAsString()); break;
    case 6: replyStream(in); break;
    default: dbusReply(in); break;
  }
  return 0;
}
