/*
 * Checks the decoding of compound text and the trimming of UTF-8 that was cut off, with tables of
 * input and expected bytes. Both functions work on plain strings, so no display is needed. A
 * failing row does not stop the rows after it, and its name or text is printed with the failure.
 */
#include "platform/linux/x11/x11_text.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

TEST(CompoundText, DecodesEachKnownSetAndKeepsGoingPastUnknownOnes) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ASCII", "Terminal", "Terminal"},
      {"Latin-1 right half by default", "caf\xe9", "caf\xc3\xa9"},
      {"ISO 8859-2 right half", "\x1b-B\xb3\xf3" "d\xbc", "\xc5\x82\xc3\xb3" "d\xc5\xba"},
      {"ISO 8859-5 then back to Latin-1", "\x1b-L\xbf\x1b-A\xe9", "\xd0\x9f\xc3\xa9"},
      {"JIS X 0208 in the right half", "\x1b$)B\xc6\xfc\xcb\xdc", "\xe6\x97\xa5\xe6\x9c\xac"},
      {"JIS X 0208 in the left half", "\x1b$(BF|K\\\x1b(Bx", "\xe6\x97\xa5\xe6\x9c\xac" "x"},
      {"UTF-8 segment", "a\x1b%G\xe2\x82\xac\x1b%@b", "a\xe2\x82\xac" "b"},
      {"UTF-8 segment to the end", "\x1b%G\xc3\xa4", "\xc3\xa4"},
      {"invalid UTF-8 in a segment is repaired", "\x1b%G\xff", "\xef\xbf\xbd"},
      {"direction marks dropped", "\x9b" "2]abc\x9b]", "abc"},
      {"unknown 96-set, then ASCII goes on", "\x1b-Z\xa1x", "\xef\xbf\xbd" "x"},
      {"byte the set does not define", "\x1b-H\xa1" "z", "\xef\xbf\xbd" "z"},
      {"two-byte character cut short", "\x1b$)B\xc6", "\xef\xbf\xbd"},
      {"extended segment skipped whole", "a\x1b%/1\x80\x84xyz\x02" "b", "a\xef\xbf\xbd" "b"},
      {"controls other than tab and newline dropped", "a\tb\nc\x01\x85", "a\tb\nc"},
      {"escape cut short at the end", "ab\x1b$", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(compoundTextToUtf8(c.in), c.out) << c.name;
}

TEST(CutText, DropsOnlyACharacterTheCutFellInside) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  const std::string cuts[][2] = {
      {"ab" + euro, "ab" + euro},
      {"ab" + euro.substr(0, 2), "ab"},
      {"ab" + euro.substr(0, 1), "ab"},
      {"ab\xF0\x9F\x98", "ab"},
      {"ab\xF0\x9F\x98\x80", "ab\xF0\x9F\x98\x80"},
      {"", ""},
      {"abc", "abc"},
      // Not UTF-8 at all: left for the repair that follows.
      {"ab\x80\x80\x80\x80", "ab\x80\x80\x80\x80"},
  };
  for (const auto& [text, want] : cuts) EXPECT_EQ(withoutCutCharacter(text), want) << text;
}

}  // namespace
}  // namespace vesk::platform
