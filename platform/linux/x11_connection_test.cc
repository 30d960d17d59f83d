#include "platform/linux/x11_connection.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

TEST(TextProperties, Latin1BecomesUtf8) {
  EXPECT_EQ(latin1ToUtf8("abc"), "abc");
  EXPECT_EQ(latin1ToUtf8("caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(latin1ToUtf8("\xff\x80"), "\xc3\xbf\xc2\x80");
}

TEST(TextProperties, EveryBadByteBecomesOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xe2\x80\xa6", "a\xe2\x80\xa6"},
      {"a\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80"},
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},       // U+10FFFF, the last code point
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
      {"\xf4\x90\x80\x80", r + r + r + r},
      {"a\xc3(b", "a" + r + "(b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(validUtf8(c.in), c.out);
  }
}

}  // namespace
}  // namespace vesk::platform
