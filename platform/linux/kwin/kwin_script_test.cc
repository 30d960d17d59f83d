/*
 * Checks the generated scripts as text, without running them in KWin: the tests look for fragments
 * that must or must not occur. One callback name and one window UUID are shared by the script
 * tests, and tables of cases cover the limits of what is accepted, for bus names and for frames.
 */
#include "platform/linux/kwin/kwin_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk::platform::kwin {
namespace {

constexpr UniqueName kCallback{1, 23};
// Three of the four words are above 2147483647, so formatting them as signed numbers would show up
// as a minus sign.
constexpr UuidWords kWindow{0x8868fceeu, 0x2d124440u, 0x935cd873u, 0xc0b56328u};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(KWinScript, UniqueNamesAreReadAsTheirTwoNumbers) {
  struct Case {
    const char* name;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> read;
  };
  // The refused names fail at different checks: "1.23" is long enough but has no colon, ":1." and
  // ":.1" are too short, and ":1.2.3" leaves "2.3" as its second number.
  const Case cases[] = {
      {":1.23", std::pair{1u, 23u}},
      {":4294967295.0", std::pair{4294967295u, 0u}},
      {":4294967296.0", std::nullopt},  // beyond 32 bits
      {"1.23", std::nullopt},
      {":1.", std::nullopt},
      {":.1", std::nullopt},
      {":1.2.3", std::nullopt},
      {":01.2", std::nullopt},  // two spellings of one name
      {":1.-2", std::nullopt},
      {":1.2\"", std::nullopt},
      {"org.kde.KWin", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto name = uniqueNameOf(c.name);
    // ASSERT ends the test on a mismatch, so c.read is not dereferenced below when it holds
    // nothing.
    ASSERT_EQ(name.has_value(), c.read.has_value()) << c.name;
    if (name) {
      EXPECT_EQ(name->connection, c.read->first) << c.name;
      EXPECT_EQ(name->serial, c.read->second) << c.name;
    }
  }
}

TEST(KWinScript, ScriptsCallBackWithTheirToken) {
  // 4000000000 doesn't fit a signed 32-bit integer, so this also catches a token formatted as
  // signed. The closing quote and comma make sure that the number ends there.
  const std::string expected = "callDBus(\":1.23\", \"/\", \"org.vesk.KWinScript\", \"Answer\", \"4000000000\", ";
  EXPECT_TRUE(contains(listScript(kCallback, 4000000000u), expected));
  // The requests are listed by hand, so a new WindowRequest has to be added here and in the table
  // of the next test.
  for (WindowRequest what : {WindowRequest::kActivate, WindowRequest::kRaise, WindowRequest::kMinimize,
                             WindowRequest::kRestore, WindowRequest::kClose}) {
    const std::string script = requestScript(kCallback, 4000000000u, kWindow, what);
    EXPECT_TRUE(contains(script, expected)) << script;
    // The window is named by its UUID's four words, in decimal.
    EXPECT_TRUE(contains(script, "[2288581870, 756171840, 2472335475, 3233112872]")) << script;
  }
}

TEST(KWinScript, EachRequestDoesItsOwnThing) {
  struct Case {
    WindowRequest what;
    const char* does;
  };
  const Case cases[] = {
      {WindowRequest::kActivate, "workspace.activeClient = target;"},
      {WindowRequest::kRaise, "workspace.raiseWindow(target);"},
      {WindowRequest::kMinimize, "target.minimized = true;"},
      {WindowRequest::kRestore, "target.minimized = false;"},
      {WindowRequest::kClose, "target.closeWindow();"},
  };
  for (const Case& c : cases) {
    const std::string script = requestScript(kCallback, 7, kWindow, c.what);
    EXPECT_TRUE(contains(script, c.does)) << script;
    for (const Case& other : cases) {
      // The raise script also contains the activation statement, as its fallback where raiseWindow
      // doesn't exist. That one fragment is therefore not required to be absent from the other
      // scripts.
      if (other.what != c.what && std::string(other.does) != "workspace.activeClient = target;") {
        EXPECT_FALSE(contains(script, other.does)) << script;
      }
    }
  }
}

TEST(KWinScript, FramesAreWholePixelsOfTheSigned32BitSpace) {
  struct Case {
    Rect frame;
    const char* written;  // nothing: refused
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The second case sits exactly on the limits, and two later ones are a single pixel beyond them;
  // a double holds all these values exactly. 1e300 is a whole number, so it passes the fraction
  // check and is refused by the range.
  const Case cases[] = {
      {{10, -20, 300, 200}, "target.frameGeometry = {x: 10, y: -20, width: 300, height: 200};"},
      {{-2147483648.0, 2147483647.0, 1, 2147483647.0},
       "{x: -2147483648, y: 2147483647, width: 1, height: 2147483647}"},
      {{10.5, 0, 300, 200}, nullptr},
      {{0, 0, 300.25, 200}, nullptr},
      {{2147483648.0, 0, 300, 200}, nullptr},
      {{0, -2147483649.0, 300, 200}, nullptr},
      {{0, 0, 0, 200}, nullptr},
      {{0, 0, 300, -1}, nullptr},
      {{nan, 0, 300, 200}, nullptr},
      {{0, 0, inf, 200}, nullptr},
      {{1e300, 0, 300, 200}, nullptr},
  };
  for (const Case& c : cases) {
    const auto script = frameScript(kCallback, 7, kWindow, c.frame);
    SCOPED_TRACE(std::to_string(c.frame.x) + "," + std::to_string(c.frame.y) + " " + std::to_string(c.frame.width) +
                 "x" + std::to_string(c.frame.height));
    // Must be an ASSERT: with a script but no expected text, `contains` would build a string from
    // a null pointer.
    ASSERT_EQ(script.has_value(), c.written != nullptr);
    if (script) {
      EXPECT_TRUE(contains(*script, c.written)) << *script;
    }
  }
}

}  // namespace
}  // namespace vesk::platform::kwin
