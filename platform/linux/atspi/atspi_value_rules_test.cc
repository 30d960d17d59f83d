/*
 * Checks the value rules with literal inputs, most of them at the edges where an answer flips: the
 * limit of int64, half a step, the ends of a range, a cut UTF-8 sequence. Expected optionals are
 * compared whole, so a refused input (nullopt) is told apart from a parsed zero or a false.
 */
#include "platform/linux/atspi/atspi_value_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk::platform::atspi {
namespace {

TEST(AtspiValueRulesTest, WholeNumbersReadAsIntegers) {
  EXPECT_EQ(numberValue(3.0), Value(std::int64_t{3}));
  EXPECT_EQ(numberValue(-0.0), Value(std::int64_t{0}));
  EXPECT_EQ(numberValue(-42.0), Value(std::int64_t{-42}));
  EXPECT_EQ(numberValue(2.5), Value(2.5));
  EXPECT_EQ(numberValue(1e300), Value(1e300));
  // 2^63 does not fit in an int64.
  EXPECT_EQ(numberValue(9223372036854775808.0), Value(9223372036854775808.0));
  // NaN is unequal even to itself, so the kind of the value is checked instead of its content.
  EXPECT_TRUE(numberValue(std::nan("")).isReal());
  EXPECT_TRUE(numberValue(std::numeric_limits<double>::infinity()).isReal());
}

// Refused texts fail for different reasons: "abc" has no number at all, "0x10" stops after the 0,
// and "nan" parses but is not finite.
TEST(AtspiValueRulesTest, ParsesPlainDecimalNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<double> number;
  } const cases[] = {
      {"42", 42},          {" -3.5\n", -3.5},     {"+7", 7},   {"1e3", 1000}, {"0.25", 0.25},
      {"", std::nullopt},  {"  ", std::nullopt},  {"abc", std::nullopt},      {"1,5", std::nullopt},
      {"12abc", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"+-1", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseNumber(c.text), c.number) << '"' << c.text << '"';
  }
}

TEST(AtspiValueRulesTest, RequestedNumbersAndToggles) {
  EXPECT_EQ(requestedNumber(Value(5)), 5.0);
  EXPECT_EQ(requestedNumber(Value(0.5)), 0.5);
  EXPECT_EQ(requestedNumber(Value("7.5")), 7.5);
  // A boolean is no number, though it is a valid toggle below; a control that takes a number must
  // not read true as 1.
  EXPECT_EQ(requestedNumber(Value(true)), std::nullopt);
  EXPECT_EQ(requestedNumber(Value("seven")), std::nullopt);
  EXPECT_EQ(requestedNumber(Value(Point{1, 2})), std::nullopt);

  EXPECT_EQ(requestedToggle(Value(true)), true);
  EXPECT_EQ(requestedToggle(Value(0)), false);
  EXPECT_EQ(requestedToggle(Value(2.5)), true);
  EXPECT_EQ(requestedToggle(Value("1")), true);
  // The words match in any letter case. Other words, such as "yes", go on to the number parser and
  // are refused there.
  EXPECT_EQ(requestedToggle(Value("FALSE")), false);
  EXPECT_EQ(requestedToggle(Value("yes")), std::nullopt);
  EXPECT_EQ(requestedToggle(Value(List{})), std::nullopt);
}

// `now` is what the control reads back and `want` what was asked. The same pair can go either way
// with the step: 2 for 2.4 is held without a step because 2 is the nearest whole number, while
// 2.35 for 2.345 is not, being neither equal nor whole.
TEST(AtspiValueRulesTest, ANumberIsHeldOnlyAsAskedOrAsTheControlRoundsIt) {
  struct Case {
    const char* what;
    double now, want, step;
    bool held;
  } const cases[] = {
      {"as asked", 42, 42, 0, true},
      {"as asked, a fraction", 0.1 + 0.2, 0.3, 0, true},
      {"unchanged by text that was no number", 15, 99, 1, false},
      {"rounded to the step", 2.5, 2.4, 0.5, true},
      {"more than half a step off", 3, 2.4, 1, false},
      {"clamped to the range", 100, 1000, 1, false},
      {"no step: an integer box rounds", 2, 2.4, 0, true},
      {"no step: a fraction read back must be the one asked", 2.35, 2.345, 0, false},
      {"no step: whole but not the nearest", 3, 2.4, 0, false},
      {"a negative step says nothing", 2, 2.4, -1, true},
      {"NaN is never held", std::nan(""), 1, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numberHeld(c.now, c.want, c.step), c.held) << c.what;
  }
}

TEST(AtspiValueRulesTest, RangesRefuseOnlyWhatTheyCannotHold) {
  EXPECT_FALSE(outOfRange(50, 0, 99));
  // Both ends belong to the range, so 0 and 99 themselves are accepted.
  EXPECT_FALSE(outOfRange(0, 0, 99));
  EXPECT_FALSE(outOfRange(99, 0, 99));
  EXPECT_TRUE(outOfRange(100, 0, 99));
  EXPECT_TRUE(outOfRange(-0.5, 0, 99));
  // A web input without bounds reports 0..0; a reversed range says nothing.
  EXPECT_FALSE(outOfRange(1e6, 0, 0));
  EXPECT_FALSE(outOfRange(-5, 10, 1));
  // A NaN bound makes the range say nothing, just as a reversed one does.
  EXPECT_FALSE(outOfRange(5, std::nan(""), 1));
}

// The EDITABLE state matters only when EditableText is missing: the second row has that interface
// without the state and is still set through it. Typing needs both the Text interface and the
// state, so each is also tried alone.
TEST(AtspiValueRulesTest, TextIsSetThroughEditableTextElseTypedIntoWhatSaysItIsEditable) {
  struct Case {
    const char* name;
    bool editableText, text, saysEditable;
    TextWay want;
  };
  const Case cases[] = {
      {"GTK, Qt, Gecko entry", true, true, true, TextWay::kContents},
      {"EditableText without the state", true, true, false, TextWay::kContents},
      {"Chromium's form input", false, true, true, TextWay::kTyped},
      {"a label or a read-only text", false, true, false, TextWay::kNone},
      {"editable but without any text to read back", false, false, true, TextWay::kNone},
      {"a button", false, false, false, TextWay::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(textWay(c.editableText, c.text, c.saysEditable), c.want) << c.name;
}

TEST(AtspiValueRulesTest, ObjectReplacementTextStandsForAChild) {
  EXPECT_TRUE(standsForAChild("\xEF\xBF\xBC"));
  EXPECT_TRUE(standsForAChild("\xEF\xBF\xBC\xEF\xBF\xBC"));
  EXPECT_FALSE(standsForAChild(""));
  EXPECT_FALSE(standsForAChild("Apple"));
  // One ordinary character is enough to make it real text, even after a replacement character.
  EXPECT_FALSE(standsForAChild("\xEF\xBF\xBC Apple"));
  // A cut replacement character is no replacement character.
  EXPECT_FALSE(standsForAChild("\xEF\xBF"));
}

TEST(AtspiValueRulesTest, NowhereIsTheMinimumCornerWithUnitSize) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  EXPECT_TRUE(isNowhere(kMin, kMin, 1, 1));
  EXPECT_TRUE(isNowhere(kMin, kMin, 0, 0));
  EXPECT_FALSE(isNowhere(0, 0, 1, 1));
  // Both coordinates must be the minimum, and the size at most 1 by 1; the next row keeps the
  // corner but has a real size.
  EXPECT_FALSE(isNowhere(kMin, 5, 1, 1));
  EXPECT_FALSE(isNowhere(kMin, kMin, 200, 30));
  // Gecko's: a negative size wherever it says it is.
  EXPECT_TRUE(isNowhere(-1, -1, -1, -1));
  EXPECT_TRUE(isNowhere(10, 20, -1, 5));
  // The position (-1,-1) alone means nothing; without a negative size the element counts as
  // somewhere.
  EXPECT_FALSE(isNowhere(-1, -1, 0, 0));
}

}  // namespace
}  // namespace vesk::platform::atspi
