// The window with the keyboard alone: where typing goes, the order Tab
// follows, the ring that shows the focused control, and where the keyboard
// is after a click or an outcome.
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "setup/window/testing/window_test_support.h"

namespace vesk::setup::testing {
namespace {

// Drives the window through key events and reads back which item has the focus, by object name.
class KeyboardTest : public WindowTest {
 protected:
  // With no focused item this gives a readable placeholder, so a comparison fails with a message
  // instead of dereferencing null.
  QString focusedName(QQuickWindow* window) {
    QQuickItem* item = window->activeFocusItem();
    return item == nullptr ? QStringLiteral("<none>") : item->objectName();
  }

  // Settles the window after the key, so a test can read focus and state on the next line.
  void key(QQuickWindow* window, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window, k, modifiers);
    settle(window);
  }
};

// Nothing is clicked or focused before typing, so the window itself has to give the entry the
// focus when it opens.
TEST_F(KeyboardTest, TypingGoesToTheCodeEntryFromTheStart) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(focusedName(window), QStringLiteral("codeEntry"));
  typeText(window, QStringLiteral("AB-12"));
  EXPECT_EQ(stateOf(window)->code(), QStringLiteral("AB-12"));
}

// One round trip of the Tab key. The code decides whether the action button is enabled, and so
// whether it belongs in the order.
struct OrderCase {
  const char* name;
  friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
  QString code;
  std::vector<const char*> order;  // from the code entry round to it again
};

// KeyboardTest already derives from the gtest fixture class, so only the parameter interface is
// added; TestWithParam would bring in a second fixture base.
class TabOrderTest : public KeyboardTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(TabOrderTest, ForwardAndBack) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  // Typed before the walk starts, because the code changes which controls Tab stops at.
  typeText(window, GetParam().code);
  settle(window);
  const std::vector<const char*>& order = GetParam().order;
  ASSERT_EQ(focusedName(window), QString::fromLatin1(order.front()));
  // Starts at 1 because the front was checked above. The five names of WithACode take four Tabs,
  // the last of which must wrap round to codeEntry.
  for (std::size_t i = 1; i < order.size(); ++i) {
    key(window, Qt::Key_Tab);
    EXPECT_EQ(focusedName(window), QString::fromLatin1(order[i])) << "Tab " << i;
  }
  // Walks back from where the forward loop ended: with five names, i = 4 expects order[3],
  // languageButton, and i = 1 expects order[0]. Stopping at i > 0 keeps the unsigned index from
  // wrapping.
  for (std::size_t i = order.size() - 1; i > 0; --i) {
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so both are sent.
    key(window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(window), QString::fromLatin1(order[i - 1])) << "Shift+Tab " << i;
  }
}

// The lambda turns each case's name into the test's suffix, so names must be unique and usable in
// an identifier.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, TabOrderTest,
    ::testing::Values(OrderCase{"WithACode", QStringLiteral("AB-12"),
                                {"codeEntry", "showCodeBox", "actionButton", "languageButton", "codeEntry"}},
                      // The disabled action button is passed over.
                      OrderCase{"WithoutACode", QString(), {"codeEntry", "showCodeBox", "languageButton", "codeEntry"}}),
    [](const auto& info) { return info.param.name; });

// The picture of `item` and a margin around it, where a ring would be drawn.
QImage around(QQuickWindow* window, QQuickItem* item) {
  settle(window);
  // The margin is 6 on each side in scene units: an item of 40 by 20 gives a box of 52 by 32.
  const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).adjusted(-6, -6, 6, 6);
  const QImage whole = window->grabWindow();
  // The grabbed image is in device pixels while the box is in logical ones. At a ratio of 2, a box
  // of 52 by 32 becomes a copy of 104 by 64; unscaled, the wrong part would be cut out.
  const qreal scale = whole.devicePixelRatio();
  return whole.copy(QRect((box.topLeft() * scale).toPoint(), (box.size() * scale).toSize()));
}

// Compares two pictures of the same control, one with the focus elsewhere and one with it there,
// so any visible mark passes, whatever its shape or colour.
TEST_F(KeyboardTest, TheFocusedControlIsMarked) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  // The code keeps the action button enabled; without it two Tabs would land on languageButton.
  typeText(window, QStringLiteral("AB-12"));
  // Tabs from the code entry to each control in turn.
  const std::vector<std::pair<const char*, int>> controls = {
      {"showCodeBox", 1}, {"actionButton", 2}, {"languageButton", 3}};
  // Each round starts from the code entry again, so its Tab count does not depend on the round
  // before.
  for (const auto& [name, tabs] : controls) {
    QQuickItem* item = findItem(window, QString::fromLatin1(name));
    ASSERT_NE(item, nullptr) << name;
    findItem(window, QStringLiteral("codeEntry"))->forceActiveFocus(Qt::TabFocusReason);
    const QImage unfocused = around(window, item);
    // Focus arrives by real Tab presses, so the picture shows what a keyboard user sees.
    for (int i = 0; i < tabs; ++i) key(window, Qt::Key_Tab);
    ASSERT_EQ(focusedName(window), QString::fromLatin1(name));
    const QImage focused = around(window, item);
    EXPECT_NE(focused, unfocused) << name << " looks the same with and without focus";
    saveScreenshot(window, QStringLiteral("focus-") + QString::fromLatin1(name));
  }
  // The entry's own border marks it, from the keyboard and from a click.
  QQuickItem* entry = findItem(window, QStringLiteral("codeEntry"));
  // The last round left the focus on languageButton, so this picture shows the entry without it.
  const QImage withEntry = around(window, entry);
  findItem(window, QStringLiteral("codeEntry"))->forceActiveFocus(Qt::TabFocusReason);
  EXPECT_NE(around(window, entry), withEntry);
  saveScreenshot(window, QStringLiteral("focus-codeEntry"));
}

// A click on these leaves typing in the code entry.
class ClickKeepsTypingTest : public KeyboardTest, public ::testing::WithParamInterface<const char*> {};

// The parameter is the object name of the control to click. The letters before and after the click
// show whether typing carried on in the same place.
TEST_P(ClickKeepsTypingTest, NextKeystrokesReachTheEntry) {
  installer_->outcome = Outcome::kBlock;
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  SetupState* state = stateOf(window);
  typeText(window, QStringLiteral("AB"));
  // The click lands between two pieces of typing: "AB" before it and "C" after it must join to
  // "ABC" unless an install emptied the code.
  click(findItem(window, QString::fromLatin1(GetParam())));
  settle(window);
  EXPECT_EQ(focusedName(window), QStringLiteral("codeEntry"));
  typeText(window, QStringLiteral("C"));
  // A press of the action button starts an install, which empties the code.
  EXPECT_EQ(state->code(), state->busy() ? QStringLiteral("C") : QStringLiteral("ABC"));
}

INSTANTIATE_TEST_SUITE_P(Keyboard, ClickKeepsTypingTest,
                         ::testing::Values("showCodeBox", "languageButton", "actionButton"));

// Runs two installs in one window without a click. The second one depends on the failure having
// brought the focus back to the code entry.
TEST_F(KeyboardTest, AnInstallWithTheKeyboardAloneAndFocusAfterAFailure) {
  installer_->outcome = Outcome::kFail;
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  SetupState* state = stateOf(window);
  typeText(window, QStringLiteral("AB-12"));
  // Two Tabs lead from codeEntry past showCodeBox to actionButton.
  key(window, Qt::Key_Tab);
  key(window, Qt::Key_Tab);
  ASSERT_EQ(focusedName(window), QStringLiteral("actionButton"));
  key(window, Qt::Key_Space);
  // The error text is the sign that the run has ended; focus is read only after that and a further
  // settle.
  ASSERT_TRUE(waitUntil([state] { return !state->error().isEmpty(); }));
  settle(window);
  EXPECT_EQ(focusedName(window), QStringLiteral("codeEntry"));

  // Again, now with an install that succeeds.
  installer_->outcome = Outcome::kSucceed;
  typeText(window, QStringLiteral("CD-34"));
  // An exact match also shows that nothing of the first code was left in front of the second.
  EXPECT_EQ(state->code(), QStringLiteral("CD-34"));
  key(window, Qt::Key_Tab);
  key(window, Qt::Key_Tab);
  key(window, Qt::Key_Space);
  EXPECT_TRUE(waitUntil([state] { return state->completed(); }));
  // The list holds one call for each press of Space, in order; a press that started two installs
  // would add an entry.
  EXPECT_EQ(installer_->calls(), (std::vector<std::string>{"AB-12", "CD-34"}));
}

TEST_F(KeyboardTest, TypingDuringARunGoesToTheEntry) {
  installer_->outcome = Outcome::kBlock;
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  SetupState* state = stateOf(window);
  typeText(window, QStringLiteral("AB-12"));
  key(window, Qt::Key_Tab);
  key(window, Qt::Key_Tab);
  key(window, Qt::Key_Space);
  // Checked without waiting: the state must be busy as soon as the key press has been handled.
  ASSERT_TRUE(state->busy());
  // Space was pressed on the action button, so starting the run has to move the focus to the
  // entry.
  EXPECT_EQ(focusedName(window), QStringLiteral("codeEntry"));
  typeText(window, QStringLiteral("X"));
  // "X" alone, not "AB-12X", shows that the start of the run emptied the code.
  EXPECT_EQ(state->code(), QStringLiteral("X"));
}

// Return and Enter activate the focused button, as Space does.
struct ActivateCase {
  const char* name;
  Qt::Key key;
  // Object name of the button; it also decides which effect the test expects.
  const char* button;
  friend void PrintTo(const ActivateCase& c, std::ostream* os) { *os << c.name; }
};

class ActivateTest : public KeyboardTest, public ::testing::WithParamInterface<ActivateCase> {};

TEST_P(ActivateTest, TheFocusedButtonActs) {
  installer_->outcome = Outcome::kBlock;
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  SetupState* state = stateOf(window);
  typeText(window, QStringLiteral("AB-12"));
  // Focus is set directly, so this test depends on the key and not on the Tab order.
  findItem(window, QString::fromLatin1(GetParam().button))->forceActiveFocus(Qt::TabFocusReason);
  ASSERT_EQ(focusedName(window), QString::fromLatin1(GetParam().button));
  key(window, GetParam().key);
  // One flag gives both expectations: languageButton must switch to Russian and start nothing,
  // actionButton must start a run and leave the language alone.
  const bool language = QString::fromLatin1(GetParam().button) == QStringLiteral("languageButton");
  EXPECT_EQ(state->russian(), language);
  EXPECT_EQ(state->busy(), !language);
  if (language) {
    // Once per key: a second press switches back.
    key(window, GetParam().key);
    // A key that acted twice per press would already have failed the first check, having switched
    // to Russian and back.
    EXPECT_FALSE(state->russian());
  }
}

// Return and the keypad's Enter are different Qt keys, so each is tried on both buttons.
INSTANTIATE_TEST_SUITE_P(Keyboard, ActivateTest,
                         ::testing::Values(ActivateCase{"ReturnOnInstall", Qt::Key_Return, "actionButton"},
                                           ActivateCase{"EnterOnInstall", Qt::Key_Enter, "actionButton"},
                                           ActivateCase{"ReturnOnLanguage", Qt::Key_Return, "languageButton"},
                                           ActivateCase{"EnterOnLanguage", Qt::Key_Enter, "languageButton"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vesk::setup::testing
