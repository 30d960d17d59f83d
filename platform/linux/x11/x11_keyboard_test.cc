#include "platform/linux/x11/x11_keyboard.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

TEST(X11KeyboardTest, EveryPrintableCharacterHasAKeysymAndNoControlCharacterHasOne) {
  struct Case {
    char32_t c;
    std::optional<std::uint32_t> keysym;
  } cases[] = {
      {U'a', 0x61},          {U' ', 0x20},         {U'~', 0x7e},
      {U'é', 0xe9},          {U'\u00a0', 0xa0},    {U'Ж', 0x01000416},
      {U'€', 0x010020ac},    {U'😀', 0x0101f600},  {U'\n', std::nullopt},
      {U'\t', std::nullopt}, {U'\r', std::nullopt}, {U'\x7f', std::nullopt},
      {U'\x85', std::nullopt}, {char32_t(0xd800), std::nullopt}, {char32_t(0x110000), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keysymFor(c.c), c.keysym) << std::hex << static_cast<std::uint32_t>(c.c);
  }
}

TEST(X11KeyboardTest, OnlyKeycodesWithoutAnyKeysymAreBorrowed) {
  // Keycodes 8..12, two keysyms each: 9 is empty, 11 has a keysym only on
  // its second level.
  const KeyboardMapping m{8, 2, {0xff1b, 0, 0, 0, 0x31, 0x21, 0, 0x40, 0, 0}};
  EXPECT_EQ(emptyKeycodes(m), (std::vector<std::uint8_t>{9, 12}));
  EXPECT_TRUE(emptyKeycodes(KeyboardMapping{8, 0, {}}).empty());
  // A mapping cut short keeps its last keycode out.
  EXPECT_EQ(emptyKeycodes(KeyboardMapping{8, 2, {0, 0, 0}}), (std::vector<std::uint8_t>{8}));
}

TEST(X11KeyboardTest, ShortcutModifiersStopTypingButShiftAndLocksDoNot) {
  EXPECT_TRUE(shortcutModifierHeld(1u << 2));          // Control
  EXPECT_TRUE(shortcutModifierHeld(1u << 3));          // Mod1, Alt
  EXPECT_TRUE(shortcutModifierHeld(1u << 6));          // Mod4, Super
  EXPECT_FALSE(shortcutModifierHeld(1u << 0));         // Shift
  EXPECT_FALSE(shortcutModifierHeld(1u << 1));         // Caps Lock
  EXPECT_FALSE(shortcutModifierHeld((1u << 4) | 0x100));  // Num Lock, a button
}

}  // namespace
}  // namespace vesk::platform
