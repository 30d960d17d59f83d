// Typing text into the window that holds the keyboard focus, with the X
// server's input extension (XTEST), whatever the keyboard layout.
//
// Each character is given a keycode of its own for the time it is typed:
// keycodes the layout leaves empty are mapped to the character's keysym on
// every group and level, so neither the active layout nor Shift or Caps
// Lock changes what arrives, and the layout's own keys are never touched.
// A batch of characters is mapped at once and typed; the next batch is
// mapped only once the caller has seen the batch arrive, so that no
// application reads a key with a mapping meant for a later one. The empty
// keycodes are emptied again afterwards.
//
// Nothing is typed unless, before every batch, the window holds the X
// input focus and no modifier that turns keys into shortcuts (Control,
// Alt, Super) is held: a key typed elsewhere, or as a shortcut, could do
// anything.
#ifndef VESK_PLATFORM_LINUX_X11_X11_KEYBOARD_H_
#define VESK_PLATFORM_LINUX_X11_X11_KEYBOARD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/x11/x11_connection.h"
#include "platform/platform.h"

namespace vesk::platform {

// The keysym that types `c`; nothing for control characters (a newline or
// a tab typed is a key with effects of its own, not text) and for what is
// no Unicode scalar value.
std::optional<std::uint32_t> keysymFor(char32_t c);

// The server's keyboard mapping: `perKeycode` keysyms for each keycode
// from `first` on.
struct KeyboardMapping {
  std::uint8_t first = 8;
  int perKeycode = 0;
  std::vector<std::uint32_t> keysyms;
};

// The keycodes to which the mapping gives no keysym at all.
std::vector<std::uint8_t> emptyKeycodes(const KeyboardMapping& mapping);

// Whether the modifier state (the X core mask) holds a modifier that makes
// keys shortcuts: Control, Mod1 (Alt) or Mod4 (Super).
bool shortcutModifierHeld(std::uint16_t state);

// Types `text` into `window`'s focus. `landed(n)` is asked after each batch
// with the number of characters typed so far; it waits (bounded) until
// they show where they were meant to and answers whether they did.
// kAXErrorSuccess once all are typed and have landed; kAXErrorIllegalArgument
// for text with a character that cannot be typed (nothing is typed);
// kAXErrorCannotComplete when the window does not hold the focus, a
// shortcut modifier is held, the server has no XTEST or no empty keycode,
// or a batch did not land.
AXError typeIntoFocus(X11Connection& connection, XId window, std::u32string_view text,
                      const std::function<bool(std::size_t typed)>& landed);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_X11_X11_KEYBOARD_H_
