/*
 * Fixes the text form of each scalar kind, and the absence of one for the other kinds, as exact
 * strings.
 */
#include "toolcore/value_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace vesk::toolcore {
namespace {

using platform::Value;

// -9007199254740993 is -(2^53 + 1), which no double can hold, so a detour through double would
// change its last digit. The shorter notation wins for reals: 1e14 becomes "1e+14" rather than
// fifteen digits, while 123456.0 stays "123456".
TEST(ValueText, NumbersInTheirShortestDecimalForm) {
  const std::vector<std::pair<Value, std::string>> cases = {
      {Value(true), "1"},          {Value(false), "0"},
      {Value(1), "1"},             {Value(std::int64_t{-9007199254740993}), "-9007199254740993"},
      {Value(1.0), "1"},           {Value(0.5), "0.5"},
      {Value(-0.0), "-0"},         {Value(0.1 + 0.2), "0.30000000000000004"},
      {Value(1e20), "1e+20"},      {Value(1e14), "1e+14"},
      {Value(123456.0), "123456"}, {Value(std::numeric_limits<double>::quiet_NaN()), "nan"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(textForm(value), text) << text;
}

TEST(ValueText, OnlyTextAndNumbersHaveATextForm) {
  EXPECT_EQ(textForm(Value("Press me")), "Press me");
  // Empty text is still text: the result is "", not std::nullopt.
  EXPECT_EQ(textForm(Value("")), "");
  for (const Value& v : {Value(platform::Element("e")), Value(platform::List{Value("a")}), Value(platform::Point{}),
                         Value(platform::Size{}), Value(platform::Dict{}), Value(platform::Other{"x"})}) {
    EXPECT_EQ(textForm(v), std::nullopt);
  }
}

}  // namespace
}  // namespace vesk::toolcore
