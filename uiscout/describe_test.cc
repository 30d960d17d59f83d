/*
 * Checks how each kind of attribute value, and each failed read, shows up in the JSON description
 * or is left out of it. The fixture sets up a fake platform with one application, one window and
 * one check box; a test changes the box's attributes, describes it again and compares single
 * members or the whole dumped object. Where reads are counted, the counters are reset just before
 * the measured call, so that the setup stays out of the numbers.
 */
#include "uiscout/describe.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "platform/unicode.h"

namespace vesk::uiscout {
namespace {

using platform::FakeApp;
using platform::FakeNode;
using platform::FakePlatform;
using platform::List;
using platform::Point;
using platform::Size;
using platform::Value;

class DescribeTest : public ::testing::Test {
 protected:
  FakePlatform p;
  // Each of these references is initialised from a member above it, so the declarations must keep
  // this order: p, app, window, node.
  FakeApp& app = p.addApp(10, "Editor");
  FakeNode& window = app.addWindow("Main");
  FakeNode& node = window.addChild("AXCheckBox");

  // The box is the window's first child, so {0, 3} isn't its real position. Seeing it in the
  // output shows that info() copies the path it's given.
  Json describe() { return info(p, node.element(), {0, 3}); }
};

TEST_F(DescribeTest, ValueReadsTextAndNumbersOnly) {
  struct Case {
    Value raw;
    std::optional<std::string> expected;
  };
  // The whole double 3.0 becomes "3" without a fraction, while 0.5 keeps its own. The last four
  // kinds have no text form, so the member must be absent, not null or empty.
  const Case cases[] = {
      {Value("text"), "text"},
      {Value(true), "1"},
      {Value(false), "0"},
      {Value(std::int64_t{-42}), "-42"},
      {Value(0.5), "0.5"},
      {Value(3.0), "3"},
      {Value(node.element()), std::nullopt},
      {Value(List{Value("a")}), std::nullopt},
      {Value(Point{1, 2}), std::nullopt},
      {Value(platform::Other{"date"}), std::nullopt},
  };
  for (const Case& c : cases) {
    node.set("AXValue", c.raw);
    Json d = describe();
    if (c.expected) {
      // The default turns a missing member into a readable mismatch, since no expected text equals
      // it.
      EXPECT_EQ(d.value("value", "<absent>"), *c.expected);
    } else {
      EXPECT_FALSE(d.contains("value")) << d.dump();
    }
  }
}

TEST_F(DescribeTest, BooleanReadersAcceptNumbersOnly) {
  node.set("AXEnabled", Value(std::int64_t{2})).set("AXFocused", Value(false));
  Json d = describe();
  EXPECT_EQ(d["enabled"], true);
  EXPECT_EQ(d["focused"], false);
  // The text "1" isn't taken for a number, so the member disappears, although the value 2 before
  // it was readable. A double counts as a number, and 0.0 reads as false.
  node.set("AXEnabled", Value("1")).set("AXFocused", Value(0.0));
  d = describe();
  EXPECT_FALSE(d.contains("enabled"));
  EXPECT_EQ(d["focused"], false);
}

TEST_F(DescribeTest, PointsAndSizesAreNotInterchangeable) {
  node.set("AXPosition", Value(Point{10, 20.5})).set("AXSize", Value(Size{30, 40}));
  Json d = describe();
  // Compared as dumped text because JSON numbers compare equal across integer and floating types;
  // only the dump shows that 10 is reported as 10.0.
  EXPECT_EQ(d["position"].dump(), "[10.0,20.5]");
  EXPECT_EQ(d["size"].dump(), "[30.0,40.0]");
  node.set("AXPosition", Value(Size{1, 2})).set("AXSize", Value(Point{3, 4}));
  d = describe();
  EXPECT_FALSE(d.contains("position"));
  EXPECT_FALSE(d.contains("size"));
}

TEST_F(DescribeTest, FullDescriptionAndItsCost) {
  node.set("AXSubrole", Value("AXSwitch"))
      .set("AXTitle", Value("Wrap"))
      .set("AXDescription", Value("wrap lines"))
      .set("AXHelp", Value("Wraps long lines"))
      .set("AXValue", Value(true))
      .set("AXEnabled", Value(true))
      .actions({"AXPress", "AXShowMenu"});
  p.resetCalls();
  Json d = describe();
  // The dump lists members in alphabetical order, not in the order they're read. Position and
  // focused were never set and are missing here, yet their attempted reads still count towards the
  // ten below.
  EXPECT_EQ(d.dump(),
            R"({"actions":["AXPress","AXShowMenu"],"description":"wrap lines","enabled":true,)"
            R"("help":"Wraps long lines","path":[0,3],"role":"AXCheckBox","subrole":"AXSwitch",)"
            R"("title":"Wrap","value":"1"})");
  EXPECT_EQ(p.calls("copyAttributeValue"), 10);
  EXPECT_EQ(p.calls("copyActionNames"), 1);
  EXPECT_EQ(p.calls("copyAttributeValue:AXChildren"), 0);
}

TEST_F(DescribeTest, FailedReadsLeaveMembersOut) {
  node.set("AXTitle", Value("Wrap")).actions({"AXPress"});
  // Both attributes are given failures with different codes, and the result is the same for both:
  // the code never reaches the description.
  node.failRead("AXTitle", platform::kAXErrorCannotComplete).failRead("AXRole", platform::kAXErrorNoValue);
  node.failActionNames(platform::kAXErrorFailure);
  EXPECT_EQ(describe().dump(), R"({"actions":[],"path":[0,3]})");
}

TEST_F(DescribeTest, GoneElementKeepsPathAndActionsOnly) {
  node.set("AXTitle", Value("Wrap")).actions({"AXPress"});
  // The handle is copied before recreate(), after which reads through it yield nothing. describe()
  // won't do here, because it asks the node for its element again.
  Element gone = node.element();
  node.recreate();
  EXPECT_EQ(info(p, gone, {0, 3}).dump(), R"({"actions":[],"path":[0,3]})");
}

std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST_F(DescribeTest, TextsAreShortenedByUserPerceivedCharacters) {
  const std::string thumb = "\U0001F44D\U0001F3FD";                // thumbs up, medium skin tone
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one cluster, five code points
  // The title sits exactly at the limit and the description one over it. Each thumb is two code
  // points but one cluster, so 501 of them are cut to 500; the value is "x" plus 499 families,
  // again exactly 500.
  node.set("AXTitle", Value(repeat("a", 500)))
      .set("AXDescription", Value(repeat("a", 501)))
      .set("AXHelp", Value(repeat(thumb, 501)))
      .set("AXValue", Value("x" + repeat(family, 499)))
      .set("AXRole", Value(repeat("r", 700)));
  Json d = describe();
  EXPECT_EQ(d["title"], repeat("a", 500));
  EXPECT_EQ(d["description"], repeat("a", 500) + "\u2026");
  EXPECT_EQ(d["help"], repeat(thumb, 500) + "\u2026");
  EXPECT_EQ(platform::graphemeCount(d["help"].get<std::string>()), 501u);
  EXPECT_EQ(d["value"], "x" + repeat(family, 499));
  // The role is passed through uncut, unlike the four texts around it.
  EXPECT_EQ(d["role"], repeat("r", 700));
  node.set("AXValue", Value("x" + repeat(family, 500)));
  EXPECT_EQ(describe()["value"], "x" + repeat(family, 499) + "\u2026");
}

TEST(ShortTextTest, ShortTextsReadLikeLongOnes) {
  // Short texts skip the cluster count; invalid UTF-8 must still come out
  // exactly as the cluster-counting path gives it.
  for (std::string text : {std::string("plain"), std::string("Gr\u00FC\u00DFe \U0001F44D\U0001F3FD"), std::string("a\xff" "b"),
                           std::string("\xc0\xaf"), std::string("\xed\xa0\x80"), std::string("\xe2\x82"),
                           std::string("\xf4\x90\x80\x80"), std::string("\xe0\x80\x80"), std::string("\x80")}) {
    EXPECT_EQ(shortText(text), platform::shortenGraphemes(text, kShortLimit)) << ::testing::PrintToString(text);
  }
  // The invalid byte takes the text past the limit, so it's cut to 500 letters plus the three
  // UTF-8 bytes of "…".
  EXPECT_EQ(shortText(std::string(500, 'a') + "\xff").size(), 500u + 3u);
}

TEST_F(DescribeTest, ChildrenNeedAListOfElements) {
  window.addChild("AXButton");
  EXPECT_EQ(children(p, window.element()).size(), 2u);
  // One entry that isn't an element empties the whole list; the valid one beside it isn't kept.
  window.set("AXChildren", Value(List{Value(node.element()), Value("x")}));
  EXPECT_TRUE(children(p, window.element()).empty());
  window.set("AXChildren", Value(node.element()));
  EXPECT_TRUE(children(p, window.element()).empty());
  window.unset("AXChildren").failRead("AXChildren", platform::kAXErrorFailure);
  EXPECT_TRUE(children(p, window.element()).empty());
}

}  // namespace
}  // namespace vesk::uiscout
