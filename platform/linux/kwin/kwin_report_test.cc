/*
 * Checks the path from a KWin script's JSON report to a list of windows: uuidWords reads the UUID,
 * windowIdOf hashes it to a number, and readReport validates, maps, sorts and filters the entries.
 * reported builds one complete entry, which the tests change key by key. read sends it through
 * text, so the parser is exercised as well. The tests separate values that mean "none", such as an
 * empty caption, from entries of the wrong shape, which make the whole report unreadable.
 */
#include "platform/linux/kwin/kwin_report.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "platform/linux/x11/x11_window_kind.h"

namespace vesk::platform::kwin {
namespace {

using nlohmann::json;

constexpr const char* kUuidA = "{8868fcee-2d12-4440-935c-d873c0b56328}";
constexpr const char* kUuidB = "{0b0c2f1e-77aa-4d2b-9e51-1f2e3d4c5b6a}";

// A window as the list script writes it: a GTK window with client-side
// decorations (its buffer holds shadows around the frame), unless changed.
json reported(const char* uuid = kUuidA) {
  // readReport refuses an entry that lacks any of these keys, so a key it newly requires must be
  // added here too. The buffer spans 74 to 926 across and 27 to 679 down, the frame 100 to 900 and
  // 50 to 650, which leaves shadows of 26 px at the sides, 23 above and 29 below.
  return {{"id", uuid},
          {"caption", "Widget Factory"},
          {"pid", 4242},
          {"resourceClass", "gtk3-widget-factory"},
          {"resourceName", "gtk3-widget-factory"},
          {"x11", false},
          {"frame", {100, 50, 800, 600}},
          {"buffer", {74, 27, 852, 652}},
          {"minimized", false},
          {"active", true},
          {"hidden", false},
          {"onCurrentDesktop", true},
          {"stacking", 3},
          {"types", json::array({"normalWindow"})}};
}

// dump throws on a string that is not valid UTF-8, so broken texts cannot go through here and are
// given to readReport directly.
std::optional<std::vector<ReportedWindow>> read(const json& report) { return readReport(report.dump()); }

TEST(KWinUuid, ReadsKWinsSpellingAndNothingElse) {
  struct Case {
    const char* text;
    bool read;
  };
  // Only lengths 36 and 38 get past the size checks. A missing digit or an unclosed brace leaves
  // 37 characters, and the form without dashes has 32. The parentheses, the "g" and the "+" keep
  // the length at 38 and are caught by the brace, digit and dash checks instead.
  const Case cases[] = {
      {"{8868fcee-2d12-4440-935c-d873c0b56328}", true},
      {"8868FCEE-2D12-4440-935C-D873C0B56328", true},
      {"{8868fcee-2d12-4440-935c-d873c0b5632}", false},    // a digit short
      {"{8868fcee-2d12-4440-935c-d873c0b56328", false},    // brace unclosed
      {"(8868fcee-2d12-4440-935c-d873c0b56328)", false},
      {"8868fcee2d124440935cd873c0b56328", false},         // no dashes
      {"{8868fcee-2d12-4440-935c-d873c0b5632g}", false},
      {"{8868fcee+2d12-4440-935c-d873c0b56328}", false},
      {"{00000000-0000-0000-0000-000000000000}", true},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uuidWords(c.text).has_value(), c.read) << c.text;
  }
  // Words are filled eight digits at a time, regardless of dashes: the second joins "2d12" and
  // "4440", the third "935c" and the "d873" that begins the last group.
  EXPECT_EQ(uuidWords(kUuidA), (UuidWords{0x8868fceeu, 0x2d124440u, 0x935cd873u, 0xc0b56328u}));
  // Braces and case do not change the window.
  EXPECT_EQ(uuidWords("8868FCEE-2D12-4440-935C-D873C0B56328"), uuidWords(kUuidA));
}

TEST(KWinUuid, NumbersAreFnv1aOfTheSixteenBytes) {
  // Reference values computed apart from this code (Python, FNV-1a 32).
  EXPECT_EQ(windowIdOf(UuidWords{0, 0, 0, 0}), 0x69691905u);
  // This value also pins the byte order, which four zero words cannot show: 0x8868fcee enters the
  // hash as 88, 68, fc, ee.
  EXPECT_EQ(windowIdOf(*uuidWords(kUuidA)), 0xd06a65a2u);
  // One changed bit anywhere changes the number.
  const UuidWords a = *uuidWords(kUuidA);
  // Flips the lowest bit of each word in turn. The difference cannot cancel out, because XOR with
  // equal bytes and multiplication by an odd number modulo 2^32 both keep unequal values unequal.
  for (size_t word = 0; word < 4; ++word) {
    UuidWords b = a;
    b[word] ^= 1u;
    EXPECT_NE(windowIdOf(a), windowIdOf(b)) << word;
  }
}

TEST(KWinReport, ReadsWhatTheCompositorKeeps) {
  auto windows = read(json::array({reported()}));
  ASSERT_TRUE(windows.has_value());
  ASSERT_EQ(windows->size(), 1u);
  const CompositorWindow& w = (*windows)[0].window;
  EXPECT_EQ(w.id, windowIdOf(*uuidWords(kUuidA)));
  EXPECT_EQ((*windows)[0].uuid, *uuidWords(kUuidA));
  EXPECT_EQ(w.pid, 4242);
  EXPECT_EQ(w.title, "Widget Factory");
  EXPECT_EQ(w.appId, "gtk3-widget-factory");
  EXPECT_FALSE(w.windowClass.has_value());
  EXPECT_FALSE(w.xwayland);
  EXPECT_EQ(w.frame, (Rect{100, 50, 800, 600}));
  // The content is the overlap of frame and buffer. The buffer encloses the frame on all sides
  // here, so the overlap is the frame itself and the shadows drop out.
  EXPECT_EQ(w.content, (Rect{100, 50, 800, 600}));
  EXPECT_EQ(w.surface, w.content);
  EXPECT_EQ(w.layer, kLayerNormal);
  EXPECT_TRUE(w.focused);
  // Not a reported key but a result: the window is neither minimized nor hidden and is on the
  // current desktop. Three cases in the next test each break one of these conditions.
  EXPECT_TRUE(w.onScreen);
  EXPECT_FALSE(w.minimized);
  EXPECT_FALSE(w.popUp);
}

TEST(KWinReport, EachFieldMapsAsTheCompositorMeantIt) {
  // The changes replace whole keys of the standard entry, and the check sees the single window
  // that comes out.
  struct Case {
    const char* name;
    json changes;
    std::function<void(const CompositorWindow&)> check;
  };
  const Case cases[] = {
      {"a server-side decoration lies outside the buffer",
       {{"frame", {100, 50, 804, 630}}, {"buffer", {102, 78, 800, 600}}},
       [](const CompositorWindow& w) {
         // The frame covers 100 to 904 by 50 to 680 and the buffer 102 to 902 by 78 to 678, so the
         // overlap is the buffer. The decoration taken off is 28 px above and 2 px on the other
         // sides.
         EXPECT_EQ(w.content, (Rect{102, 78, 800, 600}));
         EXPECT_EQ(w.surface, (Rect{102, 78, 800, 600}));
         EXPECT_EQ(w.frame, (Rect{100, 50, 804, 630}));
       }},
      {"an X11 window gives its class, no app id",
       {{"x11", true}, {"resourceName", "xterm"}, {"resourceClass", "XTerm"}},
       [](const CompositorWindow& w) {
         EXPECT_TRUE(w.xwayland);
         // The resource name comes first and the class second; the two differ in case here, so
         // swapping them would show.
         EXPECT_EQ(w.windowClass, (std::vector<std::string>{"xterm", "XTerm"}));
         EXPECT_FALSE(w.appId.has_value());
       }},
      {"no app id, no caption, no pid", {{"resourceClass", ""}, {"caption", ""}, {"pid", 0}},
       [](const CompositorWindow& w) {
         // Empty texts and a pid of 0 are valid values that mean "none". The keys themselves must
         // still be present, or the report is refused.
         EXPECT_FALSE(w.appId.has_value());
         EXPECT_FALSE(w.title.has_value());
         EXPECT_FALSE(w.pid.has_value());
       }},
      {"minimised", {{"minimized", true}},
       [](const CompositorWindow& w) {
         EXPECT_TRUE(w.minimized);
         EXPECT_FALSE(w.onScreen);
       }},
      {"on another desktop", {{"onCurrentDesktop", false}}, [](const CompositorWindow& w) { EXPECT_FALSE(w.onScreen); }},
      {"hidden", {{"hidden", true}}, [](const CompositorWindow& w) { EXPECT_FALSE(w.onScreen); }},
      {"not active", {{"active", false}}, [](const CompositorWindow& w) { EXPECT_FALSE(w.focused); }},
      {"a dock", {{"types", {"dock"}}},
       [](const CompositorWindow& w) {
         EXPECT_EQ(w.layer, kLayerDock);
         EXPECT_FALSE(w.popUp);
       }},
      {"a desktop", {{"types", {"desktopWindow"}}}, [](const CompositorWindow& w) { EXPECT_EQ(w.layer, kLayerDesktop); }},
      {"a pop-up menu", {{"types", {"popupMenu", "popupWindow"}}},
       [](const CompositorWindow& w) {
         // The first known type sets the layer, so "popupMenu" gives kLayerMenu although
         // "popupWindow" alone would give kLayerPopUp. The pop-up flag is set if any known type
         // carries it.
         EXPECT_EQ(w.layer, kLayerMenu);
         EXPECT_TRUE(w.popUp);
       }},
      {"a client's popup surface", {{"types", {"popupWindow"}}},
       [](const CompositorWindow& w) {
         EXPECT_EQ(w.layer, kLayerPopUp);
         EXPECT_TRUE(w.popUp);
       }},
      {"a tooltip", {{"types", {"tooltip"}}},
       [](const CompositorWindow& w) {
         EXPECT_EQ(w.layer, kLayerPopUp);
         EXPECT_TRUE(w.popUp);
       }},
      {"a notification", {{"types", {"notification"}}},
       [](const CompositorWindow& w) { EXPECT_EQ(w.layer, kLayerNotification); }},
      {"a utility window", {{"types", {"utility"}}}, [](const CompositorWindow& w) { EXPECT_EQ(w.layer, kLayerUtility); }},
      {"a dialog is a normal window", {{"types", {"dialog"}}},
       [](const CompositorWindow& w) {
         // "dialog" is not in the table of kinds, so the defaults stand, just as for
         // "normalWindow".
         EXPECT_EQ(w.layer, kLayerNormal);
         EXPECT_FALSE(w.popUp);
       }},
      {"types of later versions are passed over", {{"types", {"someNewType", "dock"}}},
       [](const CompositorWindow& w) { EXPECT_EQ(w.layer, kLayerDock); }},
      {"fractional geometry of a scaled output", {{"frame", {10.5, 20.25, 300.5, 200}}, {"buffer", {10.5, 20.25, 300.5, 200}}},
       [](const CompositorWindow& w) { EXPECT_EQ(w.content, (Rect{10.5, 20.25, 300.5, 200})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json w = reported();
    // Replaces top-level keys as a whole, so a new frame array takes the place of the old one and
    // nothing is merged inside it.
    w.update(c.changes);
    auto windows = read(json::array({w}));
    ASSERT_TRUE(windows.has_value());
    ASSERT_EQ(windows->size(), 1u);
    c.check((*windows)[0].window);
  }
}

TEST(KWinReport, WindowsComeFrontToBack) {
  json a = reported(kUuidA), b = reported(kUuidB), c = reported("{11111111-2222-3333-4444-555555555555}");
  // Higher numbers are nearer the front: 7, 2, 0 gives b, a, c. That is neither the input order
  // nor its reverse, so only a real sort passes.
  a["stacking"] = 2;
  b["stacking"] = 7;
  c["stacking"] = 0;
  auto windows = read(json::array({a, b, c}));
  ASSERT_TRUE(windows.has_value());
  std::vector<UuidWords> order;
  for (const ReportedWindow& r : *windows) order.push_back(r.uuid);
  EXPECT_EQ(order, (std::vector<UuidWords>{*uuidWords(kUuidB), *uuidWords(kUuidA),
                                           *uuidWords("{11111111-2222-3333-4444-555555555555}")}));
  EXPECT_EQ(read(json::array())->size(), 0u) << "no windows is a report too";
}

TEST(KWinReport, WindowsWhoseNumbersCollideAreLeftOut) {
  // The same UUID twice stands for any two UUIDs with one hash.
  json other = reported(kUuidB);
  // The number of the first UUID is counted twice, so both of its windows go, not just the later
  // one, while the window between them stays.
  auto windows = read(json::array({reported(kUuidA), other, reported(kUuidA)}));
  ASSERT_TRUE(windows.has_value());
  ASSERT_EQ(windows->size(), 1u);
  EXPECT_EQ((*windows)[0].uuid, *uuidWords(kUuidB));
}

TEST(KWinReport, AnythingButTheScriptsShapeIsNoReport) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Puts a single entry with one changed value into a list, so a refusal can only come from that
  // value.
  auto with = [](const char* key, json value) {
    json w = reported();
    w[key] = std::move(value);
    return json::array({w}).dump();
  };
  auto without = [](const char* key) {
    json w = reported();
    w.erase(key);
    return json::array({w}).dump();
  };
  // The numbers each break one rule: 42.5 is not whole, 1e12 and 4e9 exceed 2147483647, and -5 is
  // refused because it is a width; a negative x or y would pass. A complete entry outside a list
  // is refused as well, since the report itself must be an array.
  const Case cases[] = {
      {"not JSON", "[{\"id\": "},
      {"an object", reported().dump()},
      {"a string", "\"[]\""},
      {"a window that is no object", "[1]"},
      {"trailing garbage", json::array({reported()}).dump() + "x"},
      {"invalid UTF-8", "[{\"caption\": \"\xff\"}]"},
      {"no id", without("id")},
      {"no frame", without("frame")},
      {"no types", without("types")},
      {"an id that is no UUID", with("id", "42")},
      {"an id that is a number", with("id", 42)},
      {"a caption that is no text", with("caption", json::array())},
      {"a pid in quotes", with("pid", "4242")},
      {"a fractional pid", with("pid", 42.5)},
      {"a pid beyond 32 bits", with("pid", 1e12)},
      {"a flag as a number", with("minimized", 1)},
      {"a frame of three", with("frame", {1, 2, 3})},
      {"a frame of texts", with("frame", {"1", "2", "3", "4"})},
      {"a negative width", with("frame", {0, 0, -5, 10})},
      {"a position beyond 32 bits", with("buffer", {4e9, 0, 10, 10})},
      {"a stacking order in quotes", with("stacking", "1")},
      {"types that are not texts", with("types", {1})},
      {"types not a list", with("types", "dock")},
  };
  for (const Case& c : cases) {
    // An unreadable report gives no value at all, unlike an empty list, which is a report with no
    // windows.
    EXPECT_FALSE(readReport(c.text).has_value()) << c.name;
  }
}

}  // namespace
}  // namespace vesk::platform::kwin
