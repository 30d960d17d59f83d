#include "platform/unicode.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/icu_runtime.h"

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

// The system's ICU, as the tools load it on first use.
TEST(UnicodeTest, IcuLoadsOnFirstUse) {
  const IcuFunctions* icu = icuFunctions();
  ASSERT_NE(icu, nullptr);
  EXPECT_EQ(icuFunctions(), icu);
}

// With ICU and without it: `withIcu` is what the tools answer, `without`
// the coarser answer should the library be missing.
TEST(UnicodeTest, TextOperationsWithAndWithoutIcu) {
  const std::string r = "\xEF\xBF\xBD";
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  struct Case {
    const char* what;
    std::function<std::string(const IcuFunctions*)> run;
    std::string withIcu, without;
  } cases[] = {
      {"lower ASCII", [](auto* icu) { return lowerCase("SafARI", icu); }, "safari", "safari"},
      {"lower Cyrillic", [](auto* icu) { return lowerCase("ПРИВЕТ", icu); }, "привет", "ПРИВЕТ"},
      // Root locale: dotted capital I is i and a combining dot (longer than
      // the input in UTF-16 too), never the Turkish dotless mapping.
      {"lower dotted I", [](auto* icu) { return lowerCase("\u0130STANBUL", icu); }, "i\u0307stanbul",
       "\u0130stanbul"},
      {"lower sharp s", [](auto* icu) { return lowerCase("STRASSE stra\u00DFe", icu); }, "strasse stra\u00DFe",
       "strasse stra\u00DFe"},
      {"lower final sigma", [](auto* icu) { return lowerCase("\u03A3\u0391\u03A3", icu); }, "\u03C3\u03B1\u03C2",
       "\u03A3\u0391\u03A3"},
      // A character cut short is one U+FFFD for ICU, one per byte without.
      {"lower cut character", [](auto* icu) { return lowerCase("A\xE2\x82", icu); }, "a" + r, "a" + r + r},
      {"count clusters", [&](auto* icu) { return std::to_string(graphemeCount(family + "e\u0301", icu)); }, "2",
       "7"},
      {"shorten clusters", [&](auto* icu) { return shortenGraphemes(family + family, 1, icu); }, family + "\u2026",
       "\U0001F468\u2026"},
      {"shorten nothing to cut", [&](auto* icu) { return shortenGraphemes(family, 1, icu); }, family, "\U0001F468\u2026"},
      // A cut through a surrogate pair leaves U+FFFD in its place.
      {"shorten UTF-16 mid pair", [](auto* icu) { return shortenUtf16("a\U0001F600b", 2, icu); }, "a" + r + "\u2026",
       "a" + r + "\u2026"},
      {"shorten UTF-16 after pair", [](auto* icu) { return shortenUtf16("a\U0001F600b", 3, icu); },
       "a\U0001F600\u2026", "a\U0001F600\u2026"},
      {"shorten UTF-16 short enough", [](auto* icu) { return shortenUtf16("\u00E9t\u00E9", 3, icu); },
       "\u00E9t\u00E9", "\u00E9t\u00E9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(icuFunctions()), c.withIcu);
    EXPECT_EQ(c.run(nullptr), c.without);
  }
}

TEST(UnicodeTest, LowerCaseEqualsAgreesWithLowerCase) {
  struct Case {
    std::string text, lowered;
    bool equal;
  } cases[] = {
      {"SafARI", "safari", true},
      {"SafARI", "safar", false},
      {"Safar", "safari", false},
      {"", "", true},
      {"STRASSE", "strasse", true},
      {"STRASSE", "stra\u00DFe", false},
      {"Stra\u00DFe", "strasse", false},
      {"Stra\u00DFe", "stra\u00DFe", true},
      {"\u212Aate", "kate", true},  // Kelvin sign
      {"\u212Aate", "\u212Aate", false},
      {"\u0130ZM\u0130R", "izmir", false},
      {"\u0130ZM\u0130R", "i\u0307zmi\u0307r", true},
      {"IZMIR", "\u0131zm\u0131r", false},
      {"\xff", "\xef\xbf\xbd", true},
      {"a\xff", "a", false},
      {"\xE2\x84", "k", false},  // the Kelvin sign cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.lowered);
    EXPECT_EQ(lowerCase(c.text) == c.lowered, c.equal);
    EXPECT_EQ(lowerCaseEquals(c.text, c.lowered), c.equal);
  }
}

// What lowerCaseEquals relies on, against the ICU the tools load: outside
// ASCII, the Kelvin sign is the only character whose lower case is ASCII.
TEST(UnicodeTest, OnlyTheKelvinSignLowersIntoAscii) {
  const IcuFunctions* icu = icuFunctions();
  ASSERT_NE(icu, nullptr);
  auto utf8 = [](char32_t c) -> std::string {
    if (c < 0x800) return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    if (c < 0x10000) {
      return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    }
    return {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  };
  auto hasAscii = [](const std::string& text) {
    for (char b : text) {
      if (static_cast<unsigned char>(b) < 0x80) return true;
    }
    return false;
  };
  // A block of code points whose lower case holds no ASCII at all needs no
  // closer look (no lower-case mapping is empty); the others are checked
  // one code point at a time.
  constexpr char32_t kBlock = 1024;
  std::vector<char32_t> intoAscii;
  for (char32_t first = 0x80; first <= 0x10FFFF; first += kBlock) {
    std::vector<char32_t> block;
    for (char32_t c = first; c < first + kBlock && c <= 0x10FFFF; ++c) {
      if (c < 0xD800 || c > 0xDFFF) block.push_back(c);
    }
    std::string text;
    for (char32_t c : block) text += utf8(c);
    if (!hasAscii(lowerCase(text, icu))) continue;
    for (char32_t c : block) {
      const std::string lower = lowerCase(utf8(c), icu);
      if (std::all_of(lower.begin(), lower.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; })) {
        intoAscii.push_back(c);
      }
    }
  }
  EXPECT_EQ(intoAscii, std::vector<char32_t>{0x212A});
}

// ASCII text is cut without ICU; the cut must fall where ICU's would, CR LF
// being one cluster. The texts are every string of up to five characters
// from CR, LF, a letter and another control, cut at every limit.
TEST(UnicodeTest, AsciiClustersCutWhereIcuCutsThem) {
  const IcuFunctions* icu = icuFunctions();
  ASSERT_NE(icu, nullptr);
  const char alphabet[] = {'\r', '\n', 'a', '\t'};
  std::vector<std::string> texts = {""};
  for (std::size_t k = 0; k < texts.size() && texts[k].size() < 5; ++k) {
    for (char c : alphabet) texts.push_back(texts[k] + c);
  }
  for (const std::string& text : texts) {
    for (std::size_t limit = 0; limit <= text.size(); ++limit) {
      SCOPED_TRACE(::testing::PrintToString(text) + " limit " + std::to_string(limit));
      const std::string cut = shortenGraphemes(text, limit);
      // The ICU form: the same text with one non-ASCII letter in front (so
      // that no shortcut applies), which adds one cluster.
      const std::string viaIcu = shortenGraphemes("\u00E9" + text, limit + 1, icu);
      EXPECT_EQ("\u00E9" + cut, viaIcu);
    }
  }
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
