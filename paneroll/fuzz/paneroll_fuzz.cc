// Window lists of any shape, fed from bytes, through paneroll's reply
// building: entries of every kind of value under every key, bounds with
// NaN, infinities and huge numbers, owner names with broken UTF-8. The
// reply is either written whole as one JSON object that parses back, or not
// at all (status kExitUnwritable); each listed window has exactly the seven
// members, a positive id and width and height above 1.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "paneroll/paneroll.h"
#include "platform/platform.h"

namespace {

using nlohmann::json;
using namespace vesk::platform;

// Aborting makes libFuzzer report the input and keep it as a crash; unlike assert, this also works
// in builds with NDEBUG.
void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// ConsumeFloatingPoint yields only finite numbers, so NaN and the infinities have cases of their
// own.
Value someNumber(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0: return Value(in.ConsumeIntegral<std::int64_t>());
    case 1: return Value(in.ConsumeFloatingPoint<double>());
    case 2: return Value(std::numeric_limits<double>::quiet_NaN());
    case 3: return Value(in.ConsumeBool() ? INFINITY : -INFINITY);
    // Whole and half steps from -5 to 3000.5, which often land near the size limit: 0.5 and 1 are
    // too small, 1.5 is enough.
    case 4: return Value(static_cast<double>(in.ConsumeIntegralInRange(-5, 3000)) + 0.5 * in.ConsumeBool());
    case 5: return Value(static_cast<std::int64_t>(in.ConsumeIntegralInRange(0, 5000)));
    // Plus or minus 2^63: the negative one is the lowest 64-bit integer, the positive one is the
    // first number too large for it.
    default: return Value(9223372036854775808.0 * (in.ConsumeBool() ? 1 : -1));
  }
}

// Declared ahead because someBounds and someValue call each other.
Value someValue(FuzzedDataProvider& in, int depth);

Dict someBounds(FuzzedDataProvider& in) {
  Dict bounds;
  for (const char* key : {"X", "Y", "Width", "Height"}) {
    // One draw in ten leaves the key out. The nested value starts again at depth 2, so depth alone
    // does not end the recursion; the input does. Once the bytes are used up the provider returns
    // the lowest value, 0, and every further key is left out.
    if (in.ConsumeIntegralInRange(0, 9) > 0) bounds[key] = in.ConsumeBool() ? someNumber(in) : someValue(in, 2);
  }
  return bounds;
}

Value someValue(FuzzedDataProvider& in, int depth) {
  // At depth 0 the range stops at 3, which leaves only the cases that hold no other value.
  switch (in.ConsumeIntegralInRange(0, depth > 0 ? 6 : 3)) {
    case 0: return someNumber(in);
    case 1: return Value(in.ConsumeBool());
    case 2: return Value(in.ConsumeRandomLengthString(24));  // any bytes, UTF-8 or not
    case 3: return Value();
    case 4: return Value(someBounds(in));
    // Lists have one element and lower the depth by one, so nested lists come to an end.
    case 5: return Value(List{someValue(in, depth - 1)});
    default: return Value(Point{in.ConsumeFloatingPoint<double>(), in.ConsumeFloatingPoint<double>()});
  }
}

Value someEntry(FuzzedDataProvider& in) {
  // One entry that is no dictionary makes windowEntries give up the whole list, so a much higher
  // rate than 1 in 31 would leave few inputs that reach the checks on single windows.
  if (in.ConsumeIntegralInRange(0, 30) == 0) return someValue(in, 1);  // not a Dict at all
  Dict entry;
  const char* keys[] = {kWindowNumber, kWindowOwnerPID, kWindowOwnerName, kWindowName,
                        kWindowLayer,  kWindowAlpha,    kWindowBounds};
  for (const char* key : keys) {
    // Each key is missing in one of eight draws, which exercises the defaults and the skipped
    // windows.
    if (in.ConsumeIntegralInRange(0, 7) == 0) continue;
    // These comparisons are between addresses, not texts. They hold because keys is filled from
    // the same constants; a key spelled out as a literal might not match. Five in six bounds are
    // dictionaries, and the rest may be any value.
    if (key == kWindowBounds && in.ConsumeIntegralInRange(0, 5) > 0) {
      entry[key] = Value(someBounds(in));
    } else if ((key == kWindowOwnerName || key == kWindowName) && in.ConsumeBool()) {
      entry[key] = Value(in.ConsumeRandomLengthString(40));
    } else {
      entry[key] = in.ConsumeBool() ? someNumber(in) : someValue(in, 2);
    }
  }
  return Value(std::move(entry));
}

// A platform that only has a window list: paneroll asks nothing else.
class ListOnly final : public Platform {
 public:
  // Stays empty unless the fuzz input fills it, and then stands for a query that got no answer.
  std::optional<Value> list;
  std::optional<Value> copyWindowList(std::uint32_t, std::uint32_t) override { return list; }
  bool isProcessTrusted() override { return true; }
  Element createApplication(pid_t) override { return {}; }
  AXError copyAttributeValue(const Element&, std::string_view, Value*) override { return kAXErrorFailure; }
  AXError setAttributeValue(const Element&, std::string_view, const Value&) override { return kAXErrorFailure; }
  AXError copyActionNames(const Element&, std::vector<std::string>*) override { return kAXErrorFailure; }
  AXError performAction(const Element&, std::string_view) override { return kAXErrorFailure; }
  AXError getPid(const Element&, pid_t*) override { return kAXErrorFailure; }
  std::vector<RunningApp> runningApplications() override { return {}; }
  std::optional<RunningApp> frontmostApplication() override { return std::nullopt; }
  std::optional<RunningApp> runningApplicationWithPid(pid_t) override { return std::nullopt; }
  bool isTerminated(const RunningApp&) override { return true; }
  bool activate(const RunningApp&, unsigned) override { return false; }
  bool terminate(const RunningApp&) override { return false; }
  void sleepFor(double) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  ListOnly platform;
  // One draw in 21 leaves the list unset, which is a different input from a list with no entries.
  if (in.ConsumeIntegralInRange(0, 20) > 0) {
    List list;
    const int count = in.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < count; ++i) list.push_back(someEntry(in));
    platform.list = Value(std::move(list));
  }
  const vesk::paneroll::ToolReply reply = vesk::paneroll::runPaneroll(platform);
  // Empty text is the sign of an unwritten reply. There is nothing to parse then, so the status is
  // all that can be checked.
  if (reply.json.empty()) {
    check(reply.status != 0, "an unwritable reply says so");
    return 0;
  }
  check(reply.status == 0, "a written reply has status 0");
  // With exceptions off, broken JSON gives a discarded value. That is not an object, so the next
  // check fails with its message.
  const json parsed = json::parse(reply.json, nullptr, false);
  // The order matters: at() is reached only for an object. A missing member would throw, which
  // ends the fuzz run as well.
  check(parsed.is_object() && parsed.size() == 2 && parsed.at("ok") == true, "one object with ok and windows");
  check(parsed.at("windows").is_array(), "windows is a list");
  for (const json& w : parsed.at("windows")) {
    check(w.size() == 7, "seven members");
    check(w.at("windowId").get<double>() > 0, "a positive window id");
    check(w.at("bounds").at("width").get<double>() > 1 && w.at("bounds").at("height").get<double>() > 1,
          "wider and higher than 1");
  }
  return 0;
}
