// Arbitrary requests against arbitrary in-memory worlds: whatever the
// request text and whatever the other applications expose (any value kind
// under any attribute, failing reads, elements that vanish or change between
// two calls), a run writes one JSON object with a boolean `ok` and ends with
// one of its documented statuses - or writes nothing at all when a number
// from the platform cannot be written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/fake/fake_platform.h"
#include "uiscout/reply.h"
#include "uiscout/uiscout.h"

namespace {

using vesk::platform::AXError;
using vesk::platform::FakeApp;
using vesk::platform::FakeNode;
using vesk::platform::FakePlatform;
using vesk::platform::Value;
using Json = nlohmann::json;

// A small shared vocabulary for texts and roles, so that a request has a fair chance of matching
// something in the world. Near misses in case and leading space sit beside the plain words.
const char* const kWords[] = {"Editor", "editor", "org.example.Editor", "Counter", "\u00C9cran", "", " Editor",
                              "OK", "Save", "save file", "AXPress", "AXRaise", "AXButton", "AXWindow"};
const char* const kAttributes[] = {"AXRole",  "AXSubrole", "AXTitle",    "AXDescription", "AXHelp",
                                   "AXValue", "AXPosition", "AXSize",    "AXEnabled",     "AXFocused",
                                   "AXChildren", "AXWindows", "AXMinimized"};
const char* const kActions[] = {"AXPress", "AXRaise", "AXShowMenu", "axpress", "AXIncrement"};
const char* const kOperations[] = {"status", "activate", "terminate", "frontmost", "tree",     "find",
                                   "perform", "focus",   "set_value", "window_set", "Status", "explode"};
// Success fills three of the eleven slots, so a pick gives it in about 3 of 11 draws and each
// other code in 1 of 11.
const AXError kCodes[] = {vesk::platform::kAXErrorSuccess,
                          vesk::platform::kAXErrorSuccess,
                          vesk::platform::kAXErrorSuccess,
                          vesk::platform::kAXErrorFailure,
                          vesk::platform::kAXErrorIllegalArgument,
                          vesk::platform::kAXErrorInvalidUIElement,
                          vesk::platform::kAXErrorCannotComplete,
                          vesk::platform::kAXErrorAttributeUnsupported,
                          vesk::platform::kAXErrorActionUnsupported,
                          vesk::platform::kAXErrorAPIDisabled,
                          vesk::platform::kAXErrorNoValue};

template <typename T, std::size_t N>
const T& pick(FuzzedDataProvider& in, const T (&items)[N]) {
  // The range includes both ends, so N - 1 is the last valid index. Once the input is used up the
  // draw gives 0, hence the first item.
  return items[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

std::string text(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return pick(in, kWords);
    case 1:
      // The word starts at offset 495 to 505, so the text is 501 to 511 characters long and the
      // word lies either across offset 500 or wholly from there on.
      return std::string(in.ConsumeIntegralInRange<std::size_t>(495, 505), 'a') + "needle";
    default:
      return in.ConsumeRandomLengthString(40);  // may well be invalid UTF-8
  }
}

// Non-finite values are drawn on purpose: they make the status for an unwritable reply reachable.
// Half of the draws are quarter steps from -1250 to 1250, which a double holds exactly.
double real(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
      return std::nan("");
    case 1:
      return INFINITY;
    case 2:
      return in.ConsumeFloatingPoint<double>();
    default:
      return in.ConsumeIntegralInRange(-5000, 5000) / 4.0;
  }
}

// Both lists hold plain pointers to objects created through `p`, which must outlive this struct.
// Each app adds its root to `nodes`, so the two lists are either both empty or both filled.
struct World {
  FakePlatform& p;
  std::vector<FakeApp*> apps;
  std::vector<FakeNode*> nodes;

  // Needs at least one node: with an empty list, size() - 1 would wrap around to the largest
  // index.
  FakeNode& anyNode(FuzzedDataProvider& in) { return *nodes[in.ConsumeIntegralInRange<std::size_t>(0, nodes.size() - 1)]; }

  // Needs a filled `nodes`, because several cases refer to an existing element. `depth` limits how
  // far lists may nest.
  Value value(FuzzedDataProvider& in, int depth) {
    switch (in.ConsumeIntegralInRange(0, 10)) {
      case 0:
        return Value(in.ConsumeBool());
      case 1:
        return Value(in.ConsumeIntegral<std::int64_t>());
      case 2:
        return Value(real(in));
      case 3:
      case 4:
        return Value(text(in));
      case 5:
        // The element may be the very node that receives the value, or one of its ancestors, so
        // attributes can form cycles.
        return Value(anyNode(in).element());
      case 6:
        return Value(vesk::platform::Point{real(in), real(in)});
      case 7:
        return Value(vesk::platform::Size{real(in), real(in)});
      case 8: {
        vesk::platform::List list;
        const int n = in.ConsumeIntegralInRange(0, 4);
        for (int i = 0; i < n; ++i) {
          // With depth 1 a list may hold another list, but that inner one runs at depth 0 and
          // holds elements only. At depth 0 the bool is not drawn at all.
          list.push_back(depth > 0 && in.ConsumeBool() ? value(in, depth - 1) : Value(anyNode(in).element()));
        }
        return Value(std::move(list));
      }
      case 9:
        return Value(vesk::platform::Dict{{"X", Value(real(in))}});
      default:
        return Value(vesk::platform::Other{"other"});
    }
  }

  void decorate(FuzzedDataProvider& in, FakeNode& node) {
    const int attributes = in.ConsumeIntegralInRange(0, 6);
    // The attribute and the kind of value are chosen independently, so AXChildren may become a
    // number and AXRole a point. The same attribute can be picked twice.
    for (int i = 0; i < attributes; ++i) node.set(pick(in, kAttributes), value(in, 1));
    if (in.ConsumeBool()) {
      // The list may stay empty or name an action twice.
      std::vector<std::string> names;
      const int n = in.ConsumeIntegralInRange(0, 3);
      for (int i = 0; i < n; ++i) names.emplace_back(pick(in, kActions));
      node.actions(std::move(names));
    }
    if (in.ConsumeIntegralInRange(0, 7) == 0) node.failRead(pick(in, kAttributes), pick(in, kCodes));
    if (in.ConsumeIntegralInRange(0, 7) == 0) node.failActionNames(pick(in, kCodes));
    if (in.ConsumeIntegralInRange(0, 5) == 0) node.setResult(pick(in, kAttributes), pick(in, kCodes), in.ConsumeBool());
    if (in.ConsumeIntegralInRange(0, 5) == 0) node.performResult(pick(in, kActions), pick(in, kCodes));
  }

  // Apps and windows come first, then the children, then the decoration, because each later step
  // draws from the nodes that the earlier ones added.
  void build(FuzzedDataProvider& in) {
    p.setTrusted(in.ConsumeIntegralInRange(0, 7) != 0);
    const int appCount = in.ConsumeIntegralInRange(0, 4);
    for (int a = 0; a < appCount; ++a) {
      // Up to four apps share five possible process ids, so two apps can have the same one.
      FakeApp& app = p.addApp(in.ConsumeIntegralInRange(1, 5));
      if (in.ConsumeBool()) app.localizedName(text(in));
      if (in.ConsumeBool()) app.bundleIdentifier(text(in));
      if (in.ConsumeBool()) app.bundleURL("/usr/share/applications/" + text(in) + ".desktop");
      if (in.ConsumeBool()) app.executableURL("/usr/bin/" + text(in));
      app.activateResult(in.ConsumeBool()).terminateResult(in.ConsumeBool()).quitsOnTerminate(in.ConsumeBool());
      apps.push_back(&app);
      nodes.push_back(&app.root());
      const int windows = in.ConsumeIntegralInRange(0, 3);
      for (int w = 0; w < windows; ++w) nodes.push_back(&app.addWindow(text(in)));
    }
    // Below this point nodes and apps are indexed at random, which needs at least one of each.
    if (nodes.empty()) return;
    const int extra = in.ConsumeIntegralInRange(0, 120);
    // A new child joins the list at once and can be the next parent, so the tree may grow deep as
    // well as wide. With 4 apps of 3 windows each, 16 nodes can grow to 136.
    for (int i = 0; i < extra; ++i) nodes.push_back(&anyNode(in).addChild(pick(in, kWords)));
    // About one node in four is decorated. All nodes of the starting world exist by now, so an
    // element value can refer to any of them.
    for (FakeNode* node : std::vector<FakeNode*>(nodes)) {
      if (in.ConsumeIntegralInRange(0, 3) == 0) decorate(in, *node);
    }
    if (in.ConsumeBool()) p.setFrontmost(apps[in.ConsumeIntegralInRange<std::size_t>(0, apps.size() - 1)]->pid());
  }

  // Changes the world between two platform calls.
  void change(FuzzedDataProvider& in) {
    // A world that starts without apps stays empty, since this return comes before the cases that
    // add nodes.
    if (nodes.empty()) return;
    switch (in.ConsumeIntegralInRange(0, 6)) {
      case 0:
        // The node stays in `nodes`, so later draws can still pick it after its removal.
        anyNode(in).remove();
        break;
      case 1:
        nodes.push_back(&anyNode(in).recreate());
        break;
      case 2:
        // The position is drawn without regard to how many children the parent has.
        nodes.push_back(&anyNode(in).insertChild(in.ConsumeIntegralInRange(0, 3), "AXButton", text(in)));
        break;
      case 3:
        anyNode(in).set(pick(in, kAttributes), value(in, 1));
        break;
      case 4:
        apps[in.ConsumeIntegralInRange<std::size_t>(0, apps.size() - 1)]->terminate();
        break;
      case 5:
        p.reusePid(apps[in.ConsumeIntegralInRange<std::size_t>(0, apps.size() - 1)]->pid());
        break;
      default:
        nodes.push_back(&apps[in.ConsumeIntegralInRange<std::size_t>(0, apps.size() - 1)]->addWindow(text(in)));
        break;
    }
  }
};

// The wide integer cases reach both ends of the 64-bit ranges, and the tenths run from -3.0 to
// 3.9. The default, small whole numbers from -2 to 6, is the likeliest to name a real index.
Json number(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0:
      return Json(in.ConsumeIntegral<std::int64_t>());
    case 1:
      return Json(in.ConsumeIntegral<std::uint64_t>());
    case 2:
      return Json(in.ConsumeFloatingPoint<double>());
    case 3:
      return Json(in.ConsumeIntegralInRange(-3, 3) + in.ConsumeIntegralInRange(0, 9) / 10.0);
    default:
      return Json(in.ConsumeIntegralInRange(-2, 6));
  }
}

Json anyJson(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0:
      return Json(in.ConsumeBool());
    case 1:
      return Json(text(in));
    case 2:
      return Json();
    case 3: {
      Json a = Json::array();
      const int n = in.ConsumeIntegralInRange(0, 4);
      // One item in six may be an array again. The recursion ends with the input, because
      // exhausted draws give 0, which selects the boolean case.
      for (int i = 0; i < n; ++i) a.push_back(in.ConsumeIntegralInRange(0, 5) == 0 ? anyJson(in) : number(in));
      return a;
    }
    default:
      return number(in);
  }
}

std::string request(FuzzedDataProvider& in) {
  // One request in five is raw text, which exercises the path for input that is not a JSON object.
  if (in.ConsumeIntegralInRange(0, 4) == 0) return in.ConsumeRandomLengthString(200);
  Json r = Json::object();
  // The operation is left out in one of ten objects; otherwise half are listed names and half are
  // values of any kind.
  if (in.ConsumeIntegralInRange(0, 9) != 0) r["operation"] = in.ConsumeBool() ? Json(pick(in, kOperations)) : anyJson(in);
  const char* const members[] = {"app",   "windowIndex", "maxDepth", "maxNodes", "limit",   "query",
                                 "role",  "exact",       "path",     "action",   "value",   "position",
                                 "size",  "minimized",   "raise"};
  for (const char* m : members) {
    if (in.ConsumeIntegralInRange(0, 2) != 0) continue;
    // Each member appears in a third of the objects, and half of those get a value of any type, so
    // wrong types meet every reader. The branches below give a fitting type instead.
    if (in.ConsumeBool()) {
      r[m] = anyJson(in);
    } else if (std::string(m) == "app" || std::string(m) == "query" || std::string(m) == "role" ||
               std::string(m) == "value") {
      r[m] = text(in);
    } else if (std::string(m) == "action") {
      r[m] = pick(in, kActions);
    } else if (std::string(m) == "path" || std::string(m) == "position" || std::string(m) == "size") {
      Json a = Json::array();
      const int n = in.ConsumeIntegralInRange(0, 3);
      for (int i = 0; i < n; ++i) a.push_back(number(in));
      r[m] = a;
    } else if (std::string(m) == "exact" || std::string(m) == "minimized" || std::string(m) == "raise") {
      r[m] = in.ConsumeBool();
    } else {
      // Left for this branch are windowIndex, maxDepth, maxNodes and limit.
      r[m] = number(in);
    }
  }
  // Random texts may hold invalid UTF-8, on which a strict dump would throw. Replacing the bad
  // bytes keeps the harness itself from failing.
  return r.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void check(const vesk::uiscout::ToolReply& reply) {
  // This status promises that nothing was written, so any text along with it is a failure.
  if (reply.status == vesk::uiscout::kExitUnserialisable) {
    if (!reply.json.empty()) std::abort();
    return;
  }
  // Accepted from here on are 0 and 2 to 11; 12 has already returned above.
  if (reply.status < 0 || reply.status == 1 || reply.status > 11) std::abort();
  Json parsed = Json::parse(reply.json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) std::abort();
  auto ok = parsed.find("ok");
  if (ok == parsed.end() || !ok->is_boolean()) std::abort();
  // The status and the reply must agree: 0 goes with `ok` true, and every other status with `ok`
  // false.
  if ((reply.status == 0) != ok->get<bool>()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  FakePlatform p;
  World world{p, {}, {}};
  world.build(in);
  std::vector<std::string> args;
  // One run in ten passes no argument at all.
  if (in.ConsumeIntegralInRange(0, 9) != 0) args.push_back(request(in));
  // Some of the remaining input decides which platform calls are followed
  // by a change of the world.
  const int changeEvery = in.ConsumeIntegralInRange(0, 40);
  int callsSeen = 0;
  // The hook is set after the world is built, so building does not trigger it. A period of 0
  // leaves the world unchanged for the whole run.
  if (changeEvery > 0) {
    p.setHook([&](std::string_view) {
      // With a period of 3 the world changes at calls 3, 6, 9 and so on. Without the check for
      // remaining bytes, exhausted draws would keep removing the first node.
      if (++callsSeen % changeEvery == 0 && in.remaining_bytes() > 0) world.change(in);
    });
  }
  check(vesk::uiscout::runUiscout(p, args));
  return 0;
}
