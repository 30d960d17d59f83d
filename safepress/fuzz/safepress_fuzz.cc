// Arbitrary request texts against fake desktops that are changed at random,
// also while the checks run: every reply is one JSON object of one of the
// three shapes with exit status 0, 6 or 12, and a press happens only when
// the request names exactly the application, window, bounds and button the
// world shows at the re-check.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "safepress/safepress.h"
#include "safepress/testing/test_oracle.h"
#include "safepress/testing/test_world.h"

namespace {

using nlohmann::json;
using vesk::safepress::ExpectedIdentity;
using vesk::safepress::testing::PressWorld;

// Feeds the choices of perturb from the fuzz input, so that the same input replays the same
// changes. It shares the provider with its creator, which must keep it alive.
class InputChooser final : public vesk::safepress::testing::Chooser {
 public:
  explicit InputChooser(FuzzedDataProvider& in) : in_(in) {}
  // n must be at least 1, as n - 1 would wrap around for 0.
  unsigned below(unsigned n) override { return in_.ConsumeIntegralInRange<unsigned>(0, n - 1); }

 private:
  FuzzedDataProvider& in_;
};

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    // Aborting makes the fuzzer report the input as a crash.
    std::abort();
  }
}

// Mixes arbitrary values with ones close to a valid request, such as 4242.0 and 77, which equal
// the world's pid and window id, so that a changed request can still lead to a press.
json someValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 11)) {
    case 0: return in.ConsumeIntegral<std::int64_t>();
    case 1: return in.ConsumeIntegral<std::uint64_t>();
    case 2: return in.ConsumeFloatingPoint<double>();
    case 3: return in.ConsumeBool();
    case 4: return nullptr;
    case 5: return in.ConsumeRandomLengthString(40);
    case 6: return json::array({in.ConsumeIntegralInRange(-2, 10002)});
    case 7: return json::object({{"role", "AXButton"}});
    case 8: return 4242.0;
    case 9: return 77;
    case 10: return std::string(600, 'P').substr(0, 500) + "\u2026";
    default: return in.ConsumeIntegralInRange(-3, 3) * 0.5;
  }
}

// The request for the world as built, with some of its members changed.
std::string structuredRequest(FuzzedDataProvider& in, const PressWorld& world) {
  json request = {
      {"operation", "guarded_press"},
      {"app", world.expected.app},
      {"expectedPid", world.expected.pid},
      {"expectedWindowId", world.expected.windowId},
      {"expectedBounds",
       {{"x", world.expected.rect.x}, {"y", world.expected.rect.y}, {"width", world.expected.rect.width},
        {"height", world.expected.rect.height}}},
      {"expectedElement", world.expected.element},
      {"path", world.expected.path},
  };
  static const char* const kPointers[] = {
      "/operation", "/app", "/expectedPid", "/expectedWindowId", "/expectedBounds", "/expectedBounds/x",
      "/expectedBounds/width", "/expectedElement", "/expectedElement/role", "/expectedElement/title",
      "/expectedElement/value", "/expectedElement/description", "/path", "/path/0", "/path/1", "/path/2"};
  // Later changes build on earlier ones: once "/path" has become a string, "/path/0" is skipped.
  for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n) {
    const json::json_pointer pointer(kPointers[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPointers) - 1)]);
    // contains() comes first because operator[] would create a missing parent. The parent of a
    // top-level pointer such as "/app" is the whole request.
    if (!request.contains(pointer.parent_pointer()) || !request[pointer.parent_pointer()].is_structured()) continue;
    json& parent = request[pointer.parent_pointer()];
    const bool digits = pointer.back().find_first_not_of("0123456789") == std::string::npos;
    if (parent.is_array() != digits) continue;
    // An index equal to the size appends one step; a larger one would fill the gap with nulls.
    if (parent.is_array() && std::stoul(pointer.back()) > parent.size()) continue;  // array pointers are digits
    if (parent.is_object() && in.ConsumeBool()) {
      parent.erase(pointer.back());
    } else {
      request[pointer] = someValue(in);
    }
  }
  // Random strings may hold invalid UTF-8, on which the default error handler of dump() would
  // throw.
  return request.dump(-1, ' ', false, json::error_handler_t::replace);
}

// What the request claims, read on its own terms; nothing when it claims no
// guarded press at all.
std::optional<ExpectedIdentity> claimed(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].size() > 32768) return std::nullopt;
  // With exceptions off, a syntax error gives a discarded value, which the object test below turns
  // away before value() is called on it.
  const json r = json::parse(args[0], nullptr, false);
  if (!r.is_object() || r.value("operation", json()) != "guarded_press") return std::nullopt;
  auto number = [](const json& v) { return v.is_number() && std::isfinite(v.get<double>()); };
  const json app = r.value("app", json()), pid = r.value("expectedPid", json()),
             window = r.value("expectedWindowId", json()), bounds = r.value("expectedBounds", json()),
             element = r.value("expectedElement", json()), path = r.value("path", json());
  if (!app.is_string() || !number(pid) || !number(window) || !bounds.is_object() || !element.is_object() ||
      !path.is_array()) {
    return std::nullopt;
  }
  ExpectedIdentity id;
  id.app = app.get<std::string>();
  // Compared as doubles, so 4242 and 4242.0 claim the same pid.
  const double p = pid.get<double>(), w = window.get<double>();
  if (p != 4242.0 || w != 77.0) return std::nullopt;  // the only pid and id that exist as such
  id.pid = 4242;
  id.windowId = 77;
  for (const char* key : {"x", "y", "width", "height"}) {
    if (!number(bounds.value(key, json()))) return std::nullopt;
  }
  id.rect = {bounds["x"].get<double>(), bounds["y"].get<double>(), bounds["width"].get<double>(),
             bounds["height"].get<double>()};
  for (const json& step : path) {
    // Tested before the cast to an unsigned type: 2.0 becomes step 2, while 2.5, -1 and 10001 end
    // the claim.
    if (!number(step) || step.get<double>() != std::trunc(step.get<double>()) || step.get<double>() < 0 ||
        step.get<double>() > 10000) {
      return std::nullopt;
    }
    id.path.push_back(static_cast<std::uint32_t>(step.get<double>()));
  }
  id.element = element;
  return id;
}

}  // namespace

// Runs one input in three stages: a world is built and changed, the tool runs while a hook changes
// it further, and the reply is held against what the fake recorded. The order of draws from the
// input decides what its bytes mean.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  InputChooser choose(in);
  PressWorld world;
  const bool trusted = in.ConsumeBool();
  world.fake.setTrusted(trusted);
  // One of six drawn values makes the press itself fail, which leads to the replies that report a
  // press with an error code.
  if (in.ConsumeIntegralInRange(0, 5) == 0) world.button->performResult("AXPress", vesk::platform::kAXErrorCannotComplete);
  for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n) perturb(world, choose, false);

  std::vector<std::string> args;
  // The cases are no argument, arbitrary text that can exceed the 32768 bytes claimed() accepts, a
  // request with an extra argument, and a request alone.
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: break;
    case 1: args = {in.ConsumeRandomLengthString(40000)}; break;
    case 2: args = {structuredRequest(in, world), in.ConsumeRandomLengthString(20)}; break;
    default: args = {structuredRequest(in, world)}; break;
  }

  // Moments are numbers of platform calls, counted from 1; one that the run never reaches changes
  // nothing.
  std::vector<int> moments;
  for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n) moments.push_back(in.ConsumeIntegralInRange(1, 50));
  int call = 0;
  bool recheckBegun = false;
  std::optional<vesk::platform::RunningApp> process;
  world.fake.setHook([&](std::string_view operation) {
    ++call;
    for (int m : moments) {
      // Changes stop once the re-check has begun, so the world that validTarget reads afterwards
      // is the one the re-check saw.
      if (m == call && !recheckBegun) perturb(world, choose, true);
    }
    // The second read of AXWindows marks the start of the re-check. This follows the loop above,
    // so a change can still fall on that very call.
    if (operation == "copyAttributeValue" && world.fake.calls("copyAttributeValue:AXWindows") == 2) recheckBegun = true;
    if (operation == "runningApplicationWithPid") {
      const vesk::platform::FakeApp* app = world.fake.app(PressWorld::kPid);
      // Each lookup overwrites the record, so the last one remains for validTarget; it is empty
      // when the application was gone by then.
      process = app ? std::optional(app->record()) : std::nullopt;
    }
  });
  const vesk::safepress::ToolReply reply = vesk::safepress::runSafepress(world.fake, args);
  // Removed before the checks, so that nothing they ask of the fake can change the world or the
  // saved process record.
  world.fake.setHook(nullptr);

  const json parsed = json::parse(reply.json, nullptr, false);
  check(parsed.is_object(), "reply is one JSON object");
  check(reply.json.find('\n') == std::string::npos, "reply is compact");
  check(reply.status == 0 || reply.status == 6 || reply.status == 12, "exit status 0, 6 or 12");
  check(world.fake.sets().empty(), "nothing set");
  const auto& performed = world.fake.performed();
  if (reply.status == 12) {
    check(parsed.size() == 3 && parsed["ok"] == false && parsed["mutationPerformed"] == false &&
              parsed["error"].is_string(),
          "refusal shape");
    check(performed.empty(), "no press on a refusal");
    return 0;
  }
  if (parsed.contains("trusted")) {
    // JSON numbers compare equal across types, 1.0 with 1, so the integer type is tested
    // separately.
    check(reply.status == 0 && parsed.size() == 2 && parsed["ok"] == true &&
              (parsed["trusted"] == (trusted ? 1 : 0)) && parsed["trusted"].is_number_integer(),
          "status shape");
    check(performed.empty(), "no press on a status request");
    return 0;
  }
  // Only status 0 or 6 gets here. Both require a press that was carried out; with 6 it returned an
  // error.
  check(performed.size() == 1 && performed[0].action == "AXPress", "exactly one press");
  check(parsed["ok"] == (reply.status == 0) && parsed["mutationPerformed"] == (reply.status == 0) &&
            parsed["errorCode"] == performed[0].result && parsed["pid"] == 4242 && parsed["windowId"] == 77,
        "press shape");
  check(trusted, "a press only with the permission");
  // The request is read again here without the tool's own parser, so a mistake there cannot excuse
  // a press.
  const std::optional<ExpectedIdentity> id = claimed(args);
  check(id.has_value(), "a press only for a well-formed guarded press");
  // id can be dereferenced because check() does not return on failure.
  const std::optional<vesk::platform::Element> target = validTarget(world, *id, process);
  check(target.has_value() && *target == performed[0].element, "a press only where every identity holds");
  return 0;
}
