/*
 * Runs paneroll against a fake platform whose window list is set by hand, and compares the parsed
 * reply with the windows expected. The helpers start from one complete entry and its matching JSON
 * window, and change a copy of each in a single place. A table covers filters, defaults and order;
 * two further tests cover the form of the text and replies that cannot be written.
 */
#include "paneroll/paneroll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace vesk::paneroll {
namespace {

using nlohmann::json;
using platform::Dict;
using platform::List;
using platform::Value;

// A complete window-server entry: id 5, pid 42, 300 x 200 at (10, 20).
Dict fullEntry() {
  // The dictionary is returned as a copy, so a test can change its own without touching another's.
  return *platform::FakePlatform::windowEntry({.number = 5,
                                               .pid = 42,
                                               .owner = "Fixture",
                                               .name = "Main",
                                               .layer = 0,
                                               .alpha = 1.0,
                                               .bounds = {10, 20, 300, 200}})
              .asDict();
}

// The JSON that fullEntry must produce; the two have to be changed together, since most expected
// values below are built from this one.
json fullWindow() {
  return json::parse(R"({"windowId":5,"owner":"Fixture","pid":42,"title":"Main","layer":0,"alpha":1.0,
                         "bounds":{"x":10.0,"y":20.0,"width":300.0,"height":200.0}})");
}

// Takes the dictionary by value, so the caller's entry stays as it was; the same holds for
// withoutKey.
Dict withKey(Dict d, const std::string& key, Value v) {
  d[key] = std::move(v);
  return d;
}
Dict withoutKey(Dict d, const std::string& key) {
  d.erase(key);
  return d;
}
// Changes one member inside the bounds of a full entry. No value means that the key is erased,
// which is how the cases with a missing Height or X are made.
Dict withBound(const std::string& key, std::optional<Value> v) {
  Dict d = fullEntry();
  // This is a copy of the inner dictionary, so it has to be stored back into the entry below.
  Dict b = *d[platform::kWindowBounds].asDict();
  if (v) b[key] = *v;
  else b.erase(key);
  d[platform::kWindowBounds] = b;
  return d;
}
// The JSON pointer reaches nested members too: "/bounds/width" replaces only the width and keeps
// the other three bounds.
json windowWith(const std::string& pointer, json v) {
  json w = fullWindow();
  w[json::json_pointer(pointer)] = std::move(v);
  return w;
}

// A case with no list stands for a query without an answer, which differs from an empty list
// although both expect no windows.
struct Case {
  const char* name;
  std::optional<List> list;     // the window server's answer
  std::vector<json> expected;   // the windows listed
};

TEST(Paneroll, ListsWindowsWithDefaultsAndFilters) {
  using platform::kWindowAlpha, platform::kWindowBounds, platform::kWindowLayer, platform::kWindowName,
      platform::kWindowNumber, platform::kWindowOwnerName, platform::kWindowOwnerPID;
  // From the size filter to alpha, each row alters one key of the full entry. An empty expectation
  // means the window is dropped, otherwise one member differs or the full window is unchanged. For
  // example, pid 1e19 and 2^63 do not fit 64 bits and give 0, while -2^63 just fits and is kept.
  // 9007199254740993 is 2^53 + 1, which no double holds, so that alpha falls back to 0.0.
  const std::vector<Case> cases = {
      {"no list", std::nullopt, {}},
      {"empty list", List{}, {}},
      {"one full entry", List{fullEntry()}, {fullWindow()}},
      {"a list holding a non-dictionary", List{fullEntry(), Value("window")}, {}},
      // Size filter: strictly more than 1.
      {"1 wide", List{withBound("Width", 1.0)}, {}},
      {"1 high", List{withBound("Height", 1)}, {}},
      {"1.5 wide", List{withBound("Width", 1.5)}, {windowWith("/bounds/width", 1.5)}},
      {"0 wide", List{withBound("Width", 0)}, {}},
      {"integer bounds", List{withBound("Width", 7)}, {windowWith("/bounds/width", 7.0)}},
      {"Height missing", List{withBound("Height", std::nullopt)}, {}},
      {"Height a string", List{withBound("Height", "200")}, {}},
      {"Width a boolean", List{withBound("Width", true)}, {}},
      {"bounds missing", List{withoutKey(fullEntry(), kWindowBounds)}, {}},
      {"bounds not a dictionary", List{withKey(fullEntry(), kWindowBounds, List{10, 20, 300, 200})}, {}},
      {"X missing", List{withBound("X", std::nullopt)}, {windowWith("/bounds/x", 0.0)}},
      {"Y a string", List{withBound("Y", "20")}, {windowWith("/bounds/y", 0.0)}},
      {"X negative, fractional", List{withBound("X", -800.5)}, {windowWith("/bounds/x", -800.5)}},
      // Window id.
      {"id 0", List{withKey(fullEntry(), kWindowNumber, 0)}, {}},
      {"id missing", List{withoutKey(fullEntry(), kWindowNumber)}, {}},
      {"id negative", List{withKey(fullEntry(), kWindowNumber, -5)}, {}},
      {"id a boolean", List{withKey(fullEntry(), kWindowNumber, true)}, {}},
      {"id a fraction", List{withKey(fullEntry(), kWindowNumber, 5.5)}, {}},
      {"id a string", List{withKey(fullEntry(), kWindowNumber, "5")}, {}},
      {"id a whole real", List{withKey(fullEntry(), kWindowNumber, 5.0)}, {fullWindow()}},
      {"id 4294967295", List{withKey(fullEntry(), kWindowNumber, std::int64_t{4294967295})},
       {windowWith("/windowId", 4294967295LL)}},
      // Texts.
      {"no title", List{withoutKey(fullEntry(), kWindowName)}, {windowWith("/title", "")}},
      {"title a number", List{withKey(fullEntry(), kWindowName, 3)}, {windowWith("/title", "")}},
      {"no owner", List{withoutKey(fullEntry(), kWindowOwnerName)}, {windowWith("/owner", "")}},
      // Integers.
      {"pid missing", List{withoutKey(fullEntry(), kWindowOwnerPID)}, {windowWith("/pid", 0)}},
      {"pid a whole real", List{withKey(fullEntry(), kWindowOwnerPID, 42.0)}, {fullWindow()}},
      {"pid a boolean", List{withKey(fullEntry(), kWindowOwnerPID, true)}, {windowWith("/pid", 0)}},
      {"pid beyond 64 bits", List{withKey(fullEntry(), kWindowOwnerPID, 1e19)}, {windowWith("/pid", 0)}},
      {"pid 2^63", List{withKey(fullEntry(), kWindowOwnerPID, 9223372036854775808.0)}, {windowWith("/pid", 0)}},
      {"pid -2^63", List{withKey(fullEntry(), kWindowOwnerPID, -9223372036854775808.0)},
       {windowWith("/pid", INT64_MIN)}},
      {"layer of a menu", List{withKey(fullEntry(), kWindowLayer, 24)}, {windowWith("/layer", 24)}},
      {"layer a fraction", List{withKey(fullEntry(), kWindowLayer, 2.5)}, {windowWith("/layer", 0)}},
      {"layer a boolean", List{withKey(fullEntry(), kWindowLayer, true)}, {windowWith("/layer", 0)}},
      // Alpha.
      {"fully transparent", List{withKey(fullEntry(), kWindowAlpha, 0.0)}, {windowWith("/alpha", 0.0)}},
      {"alpha an integer", List{withKey(fullEntry(), kWindowAlpha, 1)}, {fullWindow()}},
      {"alpha an integer no double holds",
       List{withKey(fullEntry(), kWindowAlpha, std::int64_t{9007199254740993})}, {windowWith("/alpha", 0.0)}},
      {"alpha NaN", List{withKey(fullEntry(), kWindowAlpha, NAN)}, {windowWith("/alpha", 0.0)}},
      {"alpha a boolean", List{withKey(fullEntry(), kWindowAlpha, false)}, {windowWith("/alpha", 0.0)}},
      {"alpha missing", List{withoutKey(fullEntry(), kWindowAlpha)}, {windowWith("/alpha", 0.0)}},
      // Order as received, nothing merged.
      {"order and duplicates",
       List{withKey(fullEntry(), kWindowNumber, 9), withBound("Width", 1), fullEntry(), fullEntry()},
       {windowWith("/windowId", 9), fullWindow(), fullWindow()}},
  };
  for (const Case& c : cases) {
    // Adds the name of the row to a failure message; without it the rows could not be told apart.
    SCOPED_TRACE(c.name);
    platform::FakePlatform fake;
    fake.setWindowList(c.list);
    const ToolReply reply = runPaneroll(fake);
    // Has to be an ASSERT: an unwritten reply has empty text, and parsing that would throw.
    ASSERT_EQ(reply.status, 0);
    const json parsed = json::parse(reply.json);
    // Comparing the whole reply also catches an extra member, a merged duplicate or a changed
    // order.
    EXPECT_EQ(parsed, json({{"ok", true}, {"windows", c.expected}})) << reply.json;
    for (const json& w : parsed["windows"]) {
      // The comparison above treats 5 and 5.0 as equal, so the integer type is checked separately.
      // Without this, an id written as 5.0 would go unnoticed.
      for (const char* key : {"windowId", "pid", "layer"}) EXPECT_TRUE(w[key].is_number_integer()) << key;
    }
    // 17 is the two options of runPaneroll combined. Comparing with a vector of one element also
    // proves that the list was asked for exactly once.
    EXPECT_EQ(fake.windowListOptions(), std::vector<std::uint32_t>{17});
  }
}

TEST(Paneroll, ReplyIsOneCompactLine) {
  platform::FakePlatform fake;
  // The line break inside the title must come out as an escape sequence, so the search for a raw
  // one finds nothing.
  fake.setWindowList(List{withKey(fullEntry(), platform::kWindowName, "Title with spaces\nand a line")});
  const ToolReply reply = runPaneroll(fake);
  EXPECT_EQ(reply.json.find('\n'), std::string::npos) << reply.json;
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  // "ok" comes first because nlohmann::json sorts its keys by default.
  EXPECT_EQ(reply.json.rfind("{\"ok\":true,", 0), 0u) << reply.json;
  EXPECT_NE(reply.json.back(), '\n');
}

// A value JSON cannot hold: nothing is written and the status says so.
TEST(Paneroll, UnwritableReplyIsNotWritten) {
  // Each of these values gets past the readers and the size filter: X takes any number, an
  // infinite width is above 1, and alpha refuses only NaN. A NaN width would not do here, since
  // its window is skipped and the reply stays writable.
  for (const Dict& entry : {withBound("X", NAN), withBound("Width", INFINITY),
                            withKey(fullEntry(), platform::kWindowAlpha, INFINITY)}) {
    platform::FakePlatform fake;
    // The sound entry comes first to show that one bad number holds back the whole reply, not just
    // its own window.
    fake.setWindowList(List{fullEntry(), entry});
    const ToolReply reply = runPaneroll(fake);
    EXPECT_NE(reply.status, 0);
    EXPECT_EQ(reply.json, "");
  }
}

}  // namespace
}  // namespace vesk::paneroll
