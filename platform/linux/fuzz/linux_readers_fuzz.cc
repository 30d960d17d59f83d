// What the Linux backend reads from other processes, fed from bytes with no
// desktop: /proc/PID/stat, desktop entry files, X11 property texts and
// lists (titles, WM_CLASS, window types, owner pids), the pairing of
// accessible and X11 windows, and texts that arrive in D-Bus replies
// (numbers in accessible values, error names) and whole reply messages. The
// last byte picks the reader; each has invariants besides not crashing.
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
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/atspi_dbus_values.h"
#include "platform/linux/atspi_errors.h"
#include "platform/linux/atspi_value_rules.h"
#include "platform/linux/atspi_wire.h"
#include "platform/linux/proc_desktop_entries.h"
#include "platform/linux/proc_stat.h"
#include "platform/linux/window_order.h"
#include "platform/linux/x11_text.h"
#include "platform/linux/x11_window_kind.h"
#include "platform/platform.h"
#include "platform/unicode.h"

namespace {

using namespace vesk::platform;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

void procStat(const std::string& text) {
  if (auto stat = parseProcStat(text)) (void)isLiveProcess(*stat);
}

void desktopEntry(const std::string& text) {
  std::istringstream in(text);
  const DesktopEntryFields fields = parseDesktopEntryText(in);
  const std::string program = execProgramName(fields.exec);
  check(program.find('/') == std::string::npos, "a program name is a file name");
}

void propertyTexts(const std::string& text) {
  const std::string valid = repairUtf8(text);
  check(isValidUtf8(valid) && repairUtf8(valid) == valid, "the repair gives valid UTF-8");
  check(isValidUtf8(text) == (valid == text), "valid exactly when the repair changes nothing");
  check(isValidUtf8(latin1ToUtf8(text)), "Latin-1 becomes valid UTF-8");
  check(isValidUtf8(compoundTextToUtf8(text)), "compound text becomes valid UTF-8");
  const std::vector<std::string> strings = splitNulStrings(std::vector<unsigned char>(text.begin(), text.end()));
  for (const std::string& s : strings) check(s.find('\0') == std::string::npos, "no NUL inside a string");
}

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
  check(!popUp || overrideRedirect || layer == kLayerMenu || layer == kLayerPopUp, "managed pop-ups float");
  std::optional<long> server;
  if (in.ConsumeBool()) server = in.ConsumeIntegral<long>();
  std::optional<unsigned long> property;
  if (in.ConsumeBool()) property = in.ConsumeIntegral<std::uint32_t>();
  const std::optional<std::int64_t> owner = ownerPidFrom(server, property);
  check(!owner || *owner > 0, "an owner is positive");
  check(!server || *server <= 0 || owner == *server, "the server's word wins");
}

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

void windowPairing(FuzzedDataProvider& in) {
  std::vector<std::optional<Rect>> accessible;
  std::vector<StackedWindow> stacked;
  const int a = in.ConsumeIntegralInRange(0, 6), x = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < a; ++i) accessible.push_back(in.ConsumeBool() ? std::optional<Rect>(someRect(in)) : std::nullopt);
  for (int i = 0; i < x; ++i) stacked.push_back({someRect(in), in.ConsumeBool(), in.ConsumeBool()});
  const std::vector<std::size_t> order = applicationWindowOrder(accessible, stacked);
  check(order.size() <= accessible.size(), "no more windows than accessible ones");
  check(std::set<std::size_t>(order.begin(), order.end()).size() == order.size(), "each window once");
  for (std::size_t i : order) check(i < accessible.size(), "indices in range");
  const double scale = applicationScale(accessible, stacked);
  check(scale >= 0.5 && scale <= 8 && std::fmod(scale * 8, 1.0) == 0, "a scale is a multiple of 1/8 in 1/2..8");
}

void dbusTexts(const std::string& text) {
  if (auto number = atspi::parseNumber(text)) (void)atspi::numberValue(*number);
  check(atspi::axErrorForDBusError(text) != kAXErrorSuccess, "an error name is an error");
}

// Signatures of what the accessibility calls get back, to start from.
const char* const kReplySignatures[] = {"v", "s", "u", "(so)", "a(so)", "(iiii)", "au", "as", "a{ss}", "i", "b", "d",
                                        "a((so)(so)(so)iiassusau)", "a(sss)", "ay", "(ddd)", "g", "o", "x", "t"};

void put32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void padTo(std::string& out, std::size_t alignment) {
  while (out.size() % alignment != 0) out.push_back('\0');
}

// A method return in the host's byte order carrying `signature` and `body`
// as they came: whatever libdbus accepts as a message is a reply an
// application could send.
std::string replyMessage(const std::string& signature, const std::string& body) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the header below is written little-endian");
  std::string m = {'l', char(DBUS_MESSAGE_TYPE_METHOD_RETURN), 0, 1};
  put32(m, static_cast<std::uint32_t>(body.size()));
  put32(m, 1);  // serial
  put32(m, 0);  // length of the header fields, set below
  m.append({char(DBUS_HEADER_FIELD_REPLY_SERIAL), 1, 'u', 0});
  put32(m, 7);
  if (!signature.empty()) {
    padTo(m, 8);
    m.append({char(DBUS_HEADER_FIELD_SIGNATURE), 1, 'g', 0, char(signature.size())});
    m += signature;
    m.push_back('\0');
  }
  const std::uint32_t fieldsLength = static_cast<std::uint32_t>(m.size() - 16);
  std::memcpy(&m[12], &fieldsLength, 4);
  padTo(m, 8);
  return m + body;
}

// libdbus validates a message against its signature when it reads one; what
// it accepts, bodyOf reads exactly as GIO's own parser does, and loses a
// reply only for file descriptors (which no accessibility call returns).
void dbusReply(FuzzedDataProvider& in) {
  std::string signature = in.ConsumeBool() ? std::string(kReplySignatures[in.ConsumeIntegralInRange<std::size_t>(
                                                 0, std::size(kReplySignatures) - 1)])
                                           : in.ConsumeRandomLengthString(24);
  if (signature.size() > 255) signature.resize(255);
  const std::string message = replyMessage(signature, in.ConsumeRemainingBytesAsString());
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* parsed = dbus_message_demarshal(message.data(), static_cast<int>(message.size()), &error);
  dbus_error_free(&error);
  if (!parsed) return;
  atspi::VariantPtr ours = atspi::bodyOf(parsed);
  dbus_message_unref(parsed);
  GDBusMessage* gio = g_dbus_message_new_from_blob(
      reinterpret_cast<guchar*>(const_cast<char*>(message.data())), message.size(), G_DBUS_CAPABILITY_FLAGS_NONE,
      nullptr);
  GVariant* theirs = gio ? g_dbus_message_get_body(gio) : nullptr;
  if (ours && theirs) check(g_variant_equal(ours.get(), theirs), "a reply reads as GIO reads it");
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
    if (in.ConsumeBool()) {
      const char* signature = kReplySignatures[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kReplySignatures) - 1)];
      stream += replyMessage(signature, in.ConsumeRandomLengthString(64));
    } else {
      stream += in.ConsumeRandomLengthString(32);
    }
  }
  auto cut = [&](std::size_t step, bool* refused) {
    atspi::MessageStream s;
    std::vector<std::string> out;
    *refused = false;
    for (std::size_t at = 0; at < stream.size() && !*refused; at += step) {
      s.append(stream.data() + at, std::min(step, stream.size() - at));
      DBusMessage* m = nullptr;
      atspi::MessageStream::Next next;
      while ((next = s.next(&m)) == atspi::MessageStream::Next::kMessage) {
        const char* signature = dbus_message_get_signature(m);
        out.push_back(signature != nullptr ? signature : "");
        dbus_message_unref(m);
      }
      *refused = next == atspi::MessageStream::Next::kInvalid;
      if (*refused) check(s.next(&m) == atspi::MessageStream::Next::kInvalid && m == nullptr, "refused for good");
    }
    return out;
  };
  bool refusedWhole = false;
  bool refusedInPieces = false;
  const std::vector<std::string> whole = cut(stream.size() + 1, &refusedWhole);
  const std::vector<std::string> pieces = cut(piece, &refusedInPieces);
  check(whole == pieces, "the same messages whatever the pieces");
  check(refusedWhole == refusedInPieces, "refused whatever the pieces");
}

}  // namespace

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
