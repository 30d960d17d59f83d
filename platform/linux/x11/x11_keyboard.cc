/*
 * Types text into the focused X11 window by lending unused keycodes to the characters it needs and
 * faking key presses on them through XTEST. Text is first turned into keysyms; the server's
 * keyboard mapping then shows which keycodes are empty. Characters go out in batches, each one
 * checking modifiers and focus, mapping its keycodes, tapping them, and asking the caller whether
 * the text landed before the same keycodes are mapped again. The borrowed keycodes are emptied on
 * each way out.
 */
#include "platform/linux/x11/x11_keyboard.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace vesk::platform {
namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// More keys in flight than this before a check that they landed would
// leave a slow application reading keys with a mapping already changed.
constexpr std::size_t kMaxBatch = 16;
// A window tree deeper than this is no real one.
constexpr int kMaxDepth = 64;

// The range includes both ends, hence the + 1: keycodes 8 to 255 make 248. The keysyms come back
// as one flat array, perKeycode entries for each keycode.
std::optional<KeyboardMapping> readMapping(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const std::uint8_t first = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  Reply<xcb_get_keyboard_mapping_reply_t> reply(
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, static_cast<std::uint8_t>(count)), nullptr));
  if (!reply) return std::nullopt;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
  const int n = xcb_get_keyboard_mapping_keysyms_length(reply.get());
  KeyboardMapping m;
  m.first = first;
  m.perKeycode = reply->keysyms_per_keycode;
  // Copied because syms points into the reply, which is freed on return.
  m.keysyms.assign(syms, syms + n);
  return m;
}

// Whether the X input focus lies in `window` or one of its descendants.
bool holdsFocus(xcb_connection_t* c, XId window, XId root) {
  // Climbs from the focused window towards the root, one round trip per level, so focus in a
  // nested child still counts for its ancestor.
  Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  if (!focus) return false;
  XId w = focus->focus;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    if (w == window) return true;
    if (w == XCB_NONE || w == XCB_INPUT_FOCUS_POINTER_ROOT || w == root) return false;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, static_cast<xcb_window_t>(w)), nullptr));
    if (!tree) return false;
    w = tree->parent;
  }
  return false;
}

std::optional<std::uint16_t> modifierState(xcb_connection_t* c, XId root) {
  Reply<xcb_query_pointer_reply_t> p(
      xcb_query_pointer_reply(c, xcb_query_pointer(c, static_cast<xcb_window_t>(root)), nullptr));
  if (!p) return std::nullopt;
  return p->mask;
}

bool hasXTest(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_test_id);
  return ext != nullptr && ext->present;
}

void mapKeycode(xcb_connection_t* c, std::uint8_t keycode, int perKeycode, xcb_keysym_t keysym) {
  // Fills all levels with the same keysym, so a held Shift or another group still finds the same
  // character.
  const std::vector<xcb_keysym_t> syms(static_cast<std::size_t>(perKeycode), keysym);
  xcb_change_keyboard_mapping(c, 1, keycode, static_cast<std::uint8_t>(perKeycode), syms.data());
}

void tap(xcb_connection_t* c, std::uint8_t keycode) {
  // Both events are only queued here; the round trip that ends the batch sends them out.
  xcb_test_fake_input(c, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

// Empties the keycodes borrowed, whatever way typing ends.
class BorrowedKeycodes {
 public:
  BorrowedKeycodes(xcb_connection_t* c, int perKeycode) : c_(c), perKeycode_(perKeycode) {}
  ~BorrowedKeycodes() {
    for (std::uint8_t k : used_) mapKeycode(c_, k, perKeycode_, XCB_NO_SYMBOL);
    // A round trip: the server has emptied them before the tool ends.
    Reply<xcb_get_input_focus_reply_t> done(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  BorrowedKeycodes(const BorrowedKeycodes&) = delete;
  BorrowedKeycodes& operator=(const BorrowedKeycodes&) = delete;
  void use(std::uint8_t k) {
    // Later batches reuse the same keycodes, so each is kept once and emptied once.
    if (std::find(used_.begin(), used_.end(), k) == used_.end()) used_.push_back(k);
  }

 private:
  xcb_connection_t* c_;
  int perKeycode_;
  std::vector<std::uint8_t> used_;
};

}  // namespace

std::optional<std::uint32_t> keysymFor(char32_t c) {
  // Control characters are refused, newline and tab among them.
  if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return std::nullopt;
  if ((c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff) return std::nullopt;
  // Latin-1 keysyms are the characters themselves; every other character
  // has the Unicode keysym the server and toolkits know.
  if (c <= 0xff) return static_cast<std::uint32_t>(c);
  // For example, U+20AC becomes 0x010020AC, while U+00E9 was returned above as plain 0xE9.
  return 0x01000000u | static_cast<std::uint32_t>(c);
}

std::vector<std::uint8_t> emptyKeycodes(const KeyboardMapping& m) {
  std::vector<std::uint8_t> out;
  if (m.perKeycode <= 0) return out;
  const std::size_t per = static_cast<std::size_t>(m.perKeycode);
  // Row i covers keysyms i * per up to (i + 1) * per - 1. With first 8 and per 7, row 2 is entries
  // 14 to 20 and stands for keycode 10. An incomplete last row is ignored.
  for (std::size_t i = 0; (i + 1) * per <= m.keysyms.size(); ++i) {
    const auto begin = m.keysyms.begin() + static_cast<std::ptrdiff_t>(i * per);
    if (std::all_of(begin, begin + static_cast<std::ptrdiff_t>(per), [](std::uint32_t s) { return s == 0; })) {
      const std::size_t keycode = m.first + i;
      if (keycode <= 255) out.push_back(static_cast<std::uint8_t>(keycode));
    }
  }
  return out;
}

bool shortcutModifierHeld(std::uint16_t state) {
  // Shift and the lock keys do not count as shortcut modifiers.
  return (state & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4)) != 0;
}

AXError typeIntoFocus(X11Connection& connection, XId window, std::u32string_view text,
                      const std::function<bool(std::size_t typed)>& landed) {
  std::vector<xcb_keysym_t> keysyms;
  // The whole text is converted before anything is sent, so one unsupported character means
  // nothing is typed.
  for (char32_t ch : text) {
    std::optional<std::uint32_t> k = keysymFor(ch);
    if (!k) return kAXErrorIllegalArgument;
    keysyms.push_back(*k);
  }
  xcb_connection_t* c = connection.xcb();
  if (c == nullptr || !hasXTest(c)) return kAXErrorCannotComplete;
  const XId root = connection.root();
  std::optional<KeyboardMapping> mapping = readMapping(c);
  if (!mapping) return kAXErrorCannotComplete;
  const std::vector<std::uint8_t> spare = emptyKeycodes(*mapping);
  if (spare.empty()) return kAXErrorCannotComplete;
  // At least 1, since spare is not empty, so the loop advances. With 30 spare keycodes, 40
  // characters go as 16, 16 and 8.
  const std::size_t batch = std::min(spare.size(), kMaxBatch);

  // Created before the first mapping change, so each return below empties what was borrowed.
  BorrowedKeycodes borrowed(c, mapping->perKeycode);
  for (std::size_t at = 0; at < keysyms.size(); at += batch) {
    std::optional<std::uint16_t> state = modifierState(c, root);
    // Asked again for each batch, as focus or modifiers can change in between. A failure here
    // leaves earlier batches typed.
    if (!state || shortcutModifierHeld(*state) || !holdsFocus(c, window, root)) return kAXErrorCannotComplete;
    const std::size_t end = std::min(keysyms.size(), at + batch);
    // One keycode per distinct character of the batch: a character typed
    // twice reuses its key.
    std::vector<std::pair<xcb_keysym_t, std::uint8_t>> keys;
    for (std::size_t i = at; i < end; ++i) {
      auto known = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == keysyms[i]; });
      if (known != keys.end()) continue;
      // In range because a batch has no more characters than there are spare keycodes. "hello"
      // takes four of them, the second l finding the first one's.
      const std::uint8_t keycode = spare[keys.size()];
      keys.emplace_back(keysyms[i], keycode);
      borrowed.use(keycode);
      mapKeycode(c, keycode, mapping->perKeycode, keysyms[i]);
    }
    for (std::size_t i = at; i < end; ++i) {
      auto key = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == keysyms[i]; });
      tap(c, key->second);
    }
    // The server handles a client's requests in order, so this reply means it has processed the
    // mappings and taps, not that the application has read them. That is left to landed, which
    // gets the total typed so far.
    Reply<xcb_get_input_focus_reply_t> sent(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!sent || !landed(end)) return kAXErrorCannotComplete;
  }
  return kAXErrorSuccess;
}

}  // namespace vesk::platform
