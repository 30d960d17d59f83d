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

TEST(UnicodeTest, EqualsIgnoringCase) {
  EXPECT_TRUE(equalsIgnoringCase("TextEdit", "textedit"));
  EXPECT_TRUE(equalsIgnoringCase("Straße", "STRASSE"));
  EXPECT_FALSE(equalsIgnoringCase("TextEdit.app", "TextEdit"));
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
