/*
 * Checks latin1ToUtf8 with plain ASCII, an accented letter and both ends of the two-byte range.
 */
#include "platform/linux/x11/x11_text.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

TEST(TextProperties, Latin1BecomesUtf8) {
  EXPECT_EQ(latin1ToUtf8("abc"), "abc");
  EXPECT_EQ(latin1ToUtf8("caf\xe9"), "caf\xc3\xa9");
  EXPECT_EQ(latin1ToUtf8("\xff\x80"), "\xc3\xbf\xc2\x80");
}

}  // namespace
}  // namespace vesk::platform
