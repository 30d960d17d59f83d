/*
 * Runs intake() against a stub platform and checks either the complete reply with its exit status
 * or the accepted identity. The refusal table builds many of its requests by altering one valid
 * press and dumping it back to text, so a wrong answer points at the altered field; the rest are
 * written as raw text. Further tests cover the converted field values, deep nesting on a small
 * stack, the compact form of replies, and num() by itself. The stub counts trust questions and is
 * created anew for each request, so the count belongs to a single intake() call.
 */
#include "safepress/intake.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vesk::safepress {
namespace {

using nlohmann::json;

// Intake asks the platform one thing only: whether the process is trusted.
class TrustOnly final : public platform::Platform {
 public:
  explicit TrustOnly(bool trusted) : trusted_(trusted) {}
  // Public so that the table test can check the promise in intake.h of at most one call.
  int trustCalls = 0;
  bool isProcessTrusted() override {
    ++trustCalls;
    return trusted_;
  }
  // ADD_FAILURE() marks the test as failed but lets it run on, so the override still has to return
  // something; an error code or an empty value keeps the caller from seeing a successful read.
  platform::Element createApplication(pid_t) override { ADD_FAILURE() << "createApplication"; return {}; }
  platform::AXError copyAttributeValue(const platform::Element&, std::string_view, platform::Value*) override {
    ADD_FAILURE() << "copyAttributeValue";
    return platform::kAXErrorFailure;
  }
  platform::AXError setAttributeValue(const platform::Element&, std::string_view, const platform::Value&) override {
    ADD_FAILURE() << "setAttributeValue";
    return platform::kAXErrorFailure;
  }
  platform::AXError copyActionNames(const platform::Element&, std::vector<std::string>*) override {
    ADD_FAILURE() << "copyActionNames";
    return platform::kAXErrorFailure;
  }
  platform::AXError performAction(const platform::Element&, std::string_view) override {
    ADD_FAILURE() << "performAction";
    return platform::kAXErrorFailure;
  }
  platform::AXError getPid(const platform::Element&, pid_t*) override {
    ADD_FAILURE() << "getPid";
    return platform::kAXErrorFailure;
  }
  std::optional<platform::Value> copyWindowList(std::uint32_t, std::uint32_t) override {
    ADD_FAILURE() << "copyWindowList";
    return std::nullopt;
  }
  // From here on the overrides give fixed answers without recording a failure: nothing is running,
  // everything has ended, no request to an application succeeds.
  std::vector<platform::RunningApp> runningApplications() override { return {}; }
  std::optional<platform::RunningApp> frontmostApplication() override { return std::nullopt; }
  std::optional<platform::RunningApp> runningApplicationWithPid(pid_t) override { return std::nullopt; }
  bool isTerminated(const platform::RunningApp&) override { return true; }
  bool activate(const platform::RunningApp&, unsigned) override { return false; }
  bool terminate(const platform::RunningApp&) override { return false; }
  void sleepFor(double) override {}

 private:
  bool trusted_;
};

// This request must be accepted when the process is trusted. If a field here became invalid, the
// rows derived from it could be refused for that field and no longer test their own change. Each
// call parses a fresh object, so changes do not carry over between rows.
json validPress() {
  return json::parse(R"({
    "operation": "guarded_press", "app": "Fixture", "expectedPid": 123, "expectedWindowId": 77,
    "expectedBounds": {"x": 10, "y": 20, "width": 300, "height": 200},
    "expectedElement": {"role": "AXButton", "title": "OK"},
    "path": [0, 2]
  })");
}

// The valid request with one change applied.
std::vector<std::string> press(const std::function<void(json&)>& change) {
  // The change works on the parsed object, and intake() then gets real text and parses it again.
  // Number kinds survive this: 123.0 is dumped with its fraction and comes back as a float.
  // Infinity would be dumped as null, so the rows with 1e999 are written as raw text.
  json request = validPress();
  change(request);
  return {request.dump()};
}

// The pointer is a JSON pointer such as "/expectedElement/role". The lambda captures by reference
// and may move from value because press() calls it exactly once, before this function returns.
std::vector<std::string> pressWith(const std::string& pointer, json value) {
  return press([&](json& r) { r[json::json_pointer(pointer)] = std::move(value); });
}

std::vector<std::string> pressWithout(const std::string& pointer) {
  return press([&](json& r) {
    json::json_pointer p(pointer);
    // Erasing needs the containing object and the last key: "/expectedBounds/height" erases
    // "height" from the bounds, while "/app" has the empty parent pointer, which selects the
    // request itself.
    r[p.parent_pointer()].erase(p.back());
  });
}

// A status request padded with two-byte characters to exactly `bytes` bytes.
std::string statusOfBytes(std::size_t bytes) {
  const std::string head = R"({"operation":"status","pad":")", tail = R"("})";
  // The frame takes 31 bytes, 29 in head and 2 in tail. For 32768 bytes, 32737 remain: 16368
  // two-byte characters fill 32736 and one "e" fills the last. For 32769 the remainder is even and
  // no "e" is needed.
  std::string pad;
  while (head.size() + pad.size() + tail.size() + 2 <= bytes) pad += "\u00e9";
  while (head.size() + pad.size() + tail.size() < bytes) pad += "e";
  return head + pad + tail;
}

// Label for failure messages. It gives the full byte count of each argument but at most its first
// 160 bytes, so a request of 32 KB does not flood the output.
std::string shown(const std::vector<std::string>& args) {
  std::string out = std::to_string(args.size()) + " argument(s)";
  for (const std::string& a : args) {
    out += " [";
    out += std::to_string(a.size());
    out += " bytes] ";
    out.append(a, 0, 160);
    if (a.size() > 160) out += "...";
  }
  return out;
}

// What a row expects: an error word, a status reply (trusted 1 or 0), or
// acceptance.
struct Row {
  std::vector<std::string> args;
  // The stub's answer for this row. It matters only to requests that get as far as the status
  // reply or the permission gate.
  bool trusted;
  std::string expect;  // error word, "status:1", "status:0" or "accepted"
};

// Rows are grouped in the order in which intake() performs its checks. When adding one, keep
// everything that is checked earlier valid, or the earlier error word will be the answer.
TEST(SafepressIntake, AnswersEachRequestWithTheFirstFailingCheck) {
  json path40 = json::array(), path41;
  // path40 has exactly kMaxPathLength entries and path41 one more, so the two rows sit on either
  // side of the limit. The indices are all 0, which keeps the range check on path elements out of
  // the result.
  for (int i = 0; i < 40; ++i) path40.push_back(0);
  path41 = path40;
  path41.push_back(0);

  const std::vector<Row> rows = {
      // Argument count.
      {{}, true, kIdentityRequired},
      {{R"({"operation":"status"})", R"({"operation":"status"})"}, true, kIdentityRequired},
      // Size, in bytes: 32768 pass, 32769 are refused before parsing.
      {{statusOfBytes(32768)}, true, "status:1"},
      {{statusOfBytes(32769)}, true, kRequestTooLarge},
      {{std::string(32769, '{')}, true, kRequestTooLarge},
      // Fewer than 32768 characters, more than 32768 bytes.
      {{R"({"operation":"status","pad":")" + [] {
          std::string s;
          for (int i = 0; i < 17000; ++i) s += "\u00e9";
          return s;
        }() + "\"}"},
       true, kRequestTooLarge},
      // Not a JSON object.
      {{""}, true, kIdentityRequired},
      {{"[]"}, true, kIdentityRequired},
      {{R"([{"operation":"status"}])"}, true, kIdentityRequired},
      {{"5"}, true, kIdentityRequired},
      {{"\"status\""}, true, kIdentityRequired},
      {{"null"}, true, kIdentityRequired},
      {{"operation=status"}, true, kIdentityRequired},
      {{R"({"operation":"status")"}, true, kIdentityRequired},
      // Operation.
      {{R"({"operation":"status"})"}, true, "status:1"},
      {{R"({"operation":"status"})"}, false, "status:0"},
      {{R"({"operation":"status","path":"junk","expectedPid":true})"}, false, "status:0"},
      {{"{}"}, true, kUnsupportedOperation},
      {{R"({"operation":"Status"})"}, true, kUnsupportedOperation},
      {{R"({"operation":"guarded-press"})"}, true, kUnsupportedOperation},
      {{R"({"operation":1})"}, true, kUnsupportedOperation},
      {{R"({"operation":null,"app":"x"})"}, true, kUnsupportedOperation},
      // The permission gate comes before every identity field.
      {{R"({"operation":"guarded_press"})"}, false, kNotTrusted},
      {press([](json&) {}), false, kNotTrusted},
      {pressWith("/path", json::array()), false, kNotTrusted},
      {press([](json&) {}), true, "accepted"},
      // app
      {pressWith("/app", ""), true, kIdentityRequired},
      {pressWith("/app", 5), true, kIdentityRequired},
      {pressWithout("/app"), true, kIdentityRequired},
      // expectedPid
      {pressWith("/expectedPid", true), true, kIdentityRequired},
      {pressWith("/expectedPid", "123"), true, kIdentityRequired},
      {pressWith("/expectedPid", 123.5), true, kIdentityRequired},
      {pressWith("/expectedPid", 0), true, kIdentityRequired},
      {pressWith("/expectedPid", -5), true, kIdentityRequired},
      {pressWith("/expectedPid", 2147483648LL), true, kIdentityRequired},
      {pressWith("/expectedPid", 1e300), true, kIdentityRequired},
      {pressWith("/expectedPid", 18446744073709551615ULL), true, kIdentityRequired},
      {{R"({"operation":"guarded_press","app":"a","expectedPid":1e999})"}, true, kIdentityRequired},
      {pressWithout("/expectedPid"), true, kIdentityRequired},
      {pressWith("/expectedPid", 2147483647), true, "accepted"},
      // expectedWindowId
      {pressWith("/expectedWindowId", 4294967295ULL), true, "accepted"},
      {pressWith("/expectedWindowId", 4294967296ULL), true, kIdentityRequired},
      {pressWith("/expectedWindowId", -1), true, kIdentityRequired},
      {pressWith("/expectedWindowId", 0), true, kIdentityRequired},
      {pressWith("/expectedWindowId", 77.25), true, kIdentityRequired},
      {pressWith("/expectedWindowId", false), true, kIdentityRequired},
      // expectedBounds must be an object (its contents come later)
      {pressWith("/expectedBounds", json::array({10, 20, 300, 200})), true, kIdentityRequired},
      {pressWithout("/expectedBounds"), true, kIdentityRequired},
      // expectedElement
      {pressWith("/expectedElement/role", "AXCheckBox"), true, kIdentityRequired},
      {pressWith("/expectedElement/role", "axbutton"), true, kIdentityRequired},
      {pressWith("/expectedElement/role", 1), true, kIdentityRequired},
      {pressWithout("/expectedElement/role"), true, kIdentityRequired},
      {pressWith("/expectedElement", "AXButton"), true, kIdentityRequired},
      // path length
      {pressWith("/path", json::array()), true, kIdentityRequired},
      {pressWith("/path", path40), true, "accepted"},
      {pressWith("/path", path41), true, kIdentityRequired},
      {pressWith("/path", 0), true, kIdentityRequired},
      {pressWithout("/path"), true, kIdentityRequired},
      // path elements
      {pressWith("/path", json::array({0, 10000})), true, "accepted"},
      {pressWith("/path", json::array({0, 10001})), true, kInvalidPath},
      {pressWith("/path", json::array({-1})), true, kInvalidPath},
      {pressWith("/path", json::array({1.5})), true, kInvalidPath},
      {pressWith("/path", json::array({true})), true, kInvalidPath},
      {pressWith("/path", json::array({"1"})), true, kInvalidPath},
      {pressWith("/path", json::array({nullptr})), true, kInvalidPath},
      {pressWith("/path", json::array({18446744073709551615ULL})), true, kInvalidPath},
      // Path elements are judged before bounds values.
      {press([](json& r) {
         // Two things are wrong at once: 10001 is one above kMaxPathIndex, and the missing height
         // alone would give kInvalidBounds. Swapping the two loops in intake() would make this row
         // fail.
         r["path"] = json::array({10001});
         r["expectedBounds"].erase("height");
       }),
       true, kInvalidPath},
      // Bounds values
      {pressWithout("/expectedBounds/height"), true, kInvalidBounds},
      {pressWith("/expectedBounds/height", "200"), true, kInvalidBounds},
      {pressWith("/expectedBounds/x", true), true, kInvalidBounds},
      {pressWith("/expectedBounds/y", nullptr), true, kInvalidBounds},
      {pressWith("/expectedBounds/width", 0), true, kInvalidBounds},
      {pressWith("/expectedBounds/width", -3), true, kInvalidBounds},
      {pressWith("/expectedBounds/height", -0.0), true, kInvalidBounds},
      // A number beyond the double range makes the whole text unreadable.
      {{R"({"operation":"guarded_press","app":"a","expectedPid":1,"expectedWindowId":1,"path":[0],)"
        R"("expectedElement":{"role":"AXButton"},"expectedBounds":{"x":0,"y":0,"width":1e999,"height":1}})"},
       true, kIdentityRequired},
      {pressWith("/expectedBounds/x", -800.5), true, "accepted"},
      // Extra keys are ignored, at the top and inside the bounds.
      {press([](json& r) {
         // The braces make the JSON array [1,2]. The text in "depth" would be refused as a bounds
         // value, so acceptance shows that only the four known keys are looked up.
         r["extra"] = {1, 2};
         r["expectedBounds"]["depth"] = "deep";
       }),
       true, "accepted"},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(shown(row.args) + (row.trusted ? " (trusted)" : " (not trusted)"));
    TrustOnly platform(row.trusted);
    Intake result = intake(platform, row.args);
    // Zero is also right: a request refused for its size, syntax or operation never reaches the
    // trust question.
    EXPECT_LE(platform.trustCalls, 1);
    if (row.expect == "accepted") {
      // The streamed message is evaluated only when the check fails, and then the result holds a
      // ToolReply, so std::get does not throw here.
      EXPECT_TRUE(std::holds_alternative<ExpectedIdentity>(result)) << std::get<ToolReply>(result).json;
      continue;
    }
    // This has to be fatal, because std::get below would throw on an accepted identity. It ends
    // the whole test, so later rows are not run after such a failure.
    ASSERT_TRUE(std::holds_alternative<ToolReply>(result)) << "accepted, expected " << row.expect;
    const ToolReply& reply = std::get<ToolReply>(result);
    const json parsed = json::parse(reply.json, nullptr, false);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (row.expect.rfind("status:", 0) == 0) {
      // Comparing whole objects ignores the order of keys but fails on an extra or missing member.
      EXPECT_EQ(parsed, json({{"ok", true}, {"trusted", row.expect == "status:1" ? 1 : 0}})) << reply.json;
      // JSON equality treats 1 and 1.0 as the same number, so the comparison above would let a
      // float through; the integer type needs its own check.
      EXPECT_TRUE(parsed["trusted"].is_number_integer()) << reply.json;
      EXPECT_EQ(reply.status, kExitAnswered);
    } else {
      EXPECT_EQ(parsed, json({{"ok", false}, {"mutationPerformed", false}, {"error", row.expect}})) << reply.json;
      EXPECT_EQ(reply.status, kExitRefused);
    }
  }
}

// The element covers each outcome of fingerprintMembers(): the texts in "role" and "value" are
// kept, the null title is dropped, the number 7 in "description" becomes false, and "extra" is not
// copied.
TEST(SafepressIntake, HandsOverTheValidatedIdentity) {
  TrustOnly platform(true);
  const json element = {{"role", "AXButton"}, {"title", nullptr}, {"value", "1"}, {"description", 7},
                        {"extra", {{"deep", json::array({1, 2})}}}};
  json request = validPress();
  // A float with no fraction counts as a whole number, so 123.0 is accepted and arrives as pid
  // 123. The 10000.0 in the path is the same case at the upper limit.
  request["expectedPid"] = 123.0;
  // The largest 32-bit unsigned value; passing it through a signed 32-bit type on the way would
  // change it.
  request["expectedWindowId"] = 4294967295ULL;
  // Only width and height must be positive. The negative x and the fractions have to come through
  // unrounded.
  request["expectedBounds"] = {{"x", -800.5}, {"y", 0}, {"width", 1.5}, {"height", 2}};
  request["expectedElement"] = element;
  request["path"] = {3, 0, 10000.0};
  Intake result = intake(platform, {request.dump()});
  ASSERT_TRUE(std::holds_alternative<ExpectedIdentity>(result)) << std::get<ToolReply>(result).json;
  const ExpectedIdentity& id = std::get<ExpectedIdentity>(result);
  EXPECT_EQ(id.app, "Fixture");
  EXPECT_EQ(id.pid, 123);
  EXPECT_EQ(id.windowId, 4294967295u);
  // The outer parentheses are needed because the preprocessor does not group by braces and would
  // split the macro's arguments at the commas inside them. The next checks do the same.
  EXPECT_EQ(id.rect, (platform::Rect{-800.5, 0, 1.5, 2}));
  EXPECT_EQ(id.path, (std::vector<std::uint32_t>{3, 0, 10000}));
  // Only what the fingerprint compares; a non-text stays a non-text.
  EXPECT_EQ(id.element, (json{{"role", "AXButton"}, {"value", "1"}, {"description", false}}));
}

// Runs `body` on a thread with a small stack, as a tool may get one: a
// recursive walk of deeply nested input overflows it.
void onSmallStack(const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 KiB. With 16,000 levels of nesting, a recursive walk would have about 16 bytes of stack
  // for each level, far less than a call frame takes. An overflow crashes the test process rather
  // than reporting a failed check.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // pthread_create takes a plain function pointer, so this lambda captures nothing and receives
  // the body through its argument. The const removed by the cast at the call is put back here
  // before the body is used.
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  // The thread uses body, and whatever it captured, by reference. Joining before the return keeps
  // these alive until the thread has finished.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(SafepressIntake, DeeplyNestedMembersAreReadWithoutRecursion) {
  // 16,000 nested arrays in the expected element, and as much in a member
  // intake never looks at: the request stays under the size limit.
  const std::string nest = std::string(16000, '[') + std::string(16000, ']');
  // Deliberately unfinished: it ends after the comma behind "path", and each case appends its last
  // members and the closing brace. The nested text takes 32,000 of the 32,768 bytes allowed, which
  // leaves 768 for everything else.
  const std::string base = R"({"operation":"guarded_press","app":"Fixture","expectedPid":1,"expectedWindowId":2,)"
                           R"("expectedBounds":{"x":0,"y":0,"width":10,"height":10},"path":[0],)";
  // What is left of the element when the nesting sits in a member that the fingerprint does not
  // compare.
  const json button = {{"role", "AXButton"}};
  const struct {
    std::string request;
    std::optional<json> element;  // nothing: refused
  } cases[] = {
      {base + R"("expectedElement":{"role":"AXButton","title":)" + nest + "}}",
       json{{"role", "AXButton"}, {"title", false}}},
      {base + R"("expectedElement":{"role":"AXButton","other":)" + nest + "}}", button},
      {base + R"("expectedElement":{"role":"AXButton"},"unknown":)" + nest + "}", button},
      {base + R"("expectedElement":)" + nest + "}", std::nullopt},
  };
  for (const auto& c : cases) {
    // Without this, an oversized request would be refused before parsing, and the last case, which
    // expects a refusal, would pass without testing any nesting.
    ASSERT_LE(c.request.size(), kMaxRequestBytes);
    // The whole intake() call runs on the small stack, so parsing the nested value and freeing it
    // are tested along with reading the members.
    onSmallStack([&] {
      TrustOnly platform(true);
      Intake result = intake(platform, {c.request});
      // Fatal because of the std::get below, but it only leaves this lambda; the loop goes on with
      // the next case.
      ASSERT_EQ(std::holds_alternative<ExpectedIdentity>(result), c.element.has_value());
      if (c.element) {
        EXPECT_EQ(std::get<ExpectedIdentity>(result).element, *c.element);
      }
    });
  }
}

// The refusal comes from intake(), whereas the press reply is built by calling pressReply()
// directly, since intake() itself never presses.
TEST(SafepressIntake, RepliesAreCompactWithoutNewline) {
  TrustOnly platform(true);
  const ToolReply reply = std::get<ToolReply>(intake(platform, {R"({"operation":"nope"})"}));
  EXPECT_EQ(reply.json.find_first_of(" \n"), std::string::npos) << reply.json;
  // The highest window id shows that it is written as an unsigned number; as a signed 32-bit value
  // it would read -1.
  const ToolReply pressed = pressReply(platform::kAXErrorInvalidUIElement, 42, 4294967295u);
  EXPECT_EQ(json::parse(pressed.json), json::parse(R"({"ok":false,"mutationPerformed":false,"errorCode":-25202,)"
                                                   R"("pid":42,"windowId":4294967295})"));
  EXPECT_EQ(pressed.status, kExitPressFailed);
}

// Negative zero is a finite number and passes here, although intake() refuses it as a width or
// height because these must be above 0.
TEST(SafepressIntake, NumAcceptsFiniteNumbersOnly) {
  // NaN and the infinities are built in memory, as JSON text cannot carry them; this exercises the
  // isfinite() test directly.
  const std::vector<std::pair<json, bool>> cases = {
      {1, true},      {-1, true},       {18446744073709551615ULL, true}, {0.5, true},        {-0.0, true},
      {NAN, false},   {INFINITY, false}, {-INFINITY, false},             {true, false},      {false, false},
      {"1", false},   {nullptr, false}, {json::array({1}), false},       {json::object(), false},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(num(value), expected) << value.dump();
}

}  // namespace
}  // namespace vesk::safepress
