#include "platform/unicode.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(UnicodeTest, LowerCaseIsLocaleIndependentAndFull) {
  EXPECT_EQ(lowerCase("SafARI"), "safari");
  EXPECT_EQ(lowerCase("ПРИВЕТ"), "привет");
  // The root locale maps dotted capital I to i + combining dot, not Turkish.
  EXPECT_EQ(lowerCase("I"), "i");
  EXPECT_EQ(lowerCase("\xff"), "\xef\xbf\xbd");
}

TEST(UnicodeTest, EveryBadByteBecomesOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xe2\x80\xa6", "a\xe2\x80\xa6"},
      {"a\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80"},
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},  // U+10FFFF, the last code point
      {"\xed\x9f\xbf", "\xed\x9f\xbf"},              // U+D7FF, just below the surrogates
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      // A read cut inside a character.
      {"caf\xc3", "caf" + r},
      {"a\xe2\x80", "a" + r + r},
      // Stray continuation bytes, bytes that never occur, overlong forms,
      // surrogates and code points past U+10FFFF.
      {"\x80x", r + "x"},
      {"\xff", r},
      {"\xc0\xaf", r + r},
      {"\xe0\x80\xaf", r + r + r},
      {"\xed\xa0\x80", r + r + r},
      {"\xf0\x80\x80\x80", r + r + r + r},
      {"\xf4\x90\x80\x80", r + r + r + r},
      {"a\xc3(b", "a" + r + "(b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(repairUtf8(c.in), c.out);
    // Valid exactly when the repair leaves the text as it is.
    EXPECT_EQ(isValidUtf8(c.in), c.in == c.out);
    EXPECT_TRUE(isValidUtf8(c.out));
  }
}

TEST(UnicodeTest, ShortenGraphemesKeepsClustersWhole) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one cluster
  EXPECT_EQ(graphemeCount(repeat(family, 3)), 3u);
  EXPECT_EQ(shortenGraphemes(repeat("a", 500), 500), repeat("a", 500));
  EXPECT_EQ(shortenGraphemes(repeat("a", 501), 500), repeat("a", 500) + "\u2026");
  EXPECT_EQ(shortenGraphemes(repeat(family, 501), 500), repeat(family, 500) + "\u2026");
  EXPECT_EQ(shortenGraphemes("", 500), "");
}

TEST(UnicodeTest, ShortenUtf16CountsCodeUnits) {
  EXPECT_EQ(shortenUtf16(repeat("a", 500), 500), repeat("a", 500));
  EXPECT_EQ(shortenUtf16(repeat("a", 600), 500), repeat("a", 500) + "\u2026");
  // 250 emoji are 500 code units: kept; 251 are cut after 250.
  EXPECT_EQ(shortenUtf16(repeat("\U0001F600", 250), 500), repeat("\U0001F600", 250));
  EXPECT_EQ(shortenUtf16(repeat("\U0001F600", 251), 500), repeat("\U0001F600", 250) + "\u2026");
}

}  // namespace
}  // namespace vesk::platform
