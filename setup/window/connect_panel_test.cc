// The connect panel as the user meets it: its texts in both languages in each
// state, the action button, the code entry and the checkbox.
#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "setup/window/testing/window_test_support.h"

namespace vesk::setup::testing {
namespace {

// What the window is doing when its texts are read.
enum class Situation { kReady, kRunning, kFailed, kExisting, kDone };

// The result also becomes part of test names and screenshot names, so keep it to letters and
// digits, as GoogleTest requires of parameter names.
std::string nameOf(Situation situation) {
  switch (situation) {
    case Situation::kReady: return "ready";
    case Situation::kRunning: return "running";
    case Situation::kFailed: return "failed";
    case Situation::kExisting: return "existing";
    case Situation::kDone: return "done";
  }
  // Reached only by a value outside the enumerators; the switch returns for all five.
  return "?";
}

// Fixture for the panel's tests: openIn() drives a fresh window into a situation through the code
// entry and the action button, and pressLanguageButton() toggles the language.
class ConnectPanelTest : public WindowTest {
 protected:
  // Opens a window and brings it into `situation` the way a user would.
  QQuickWindow* openIn(Situation situation) {
    // The preparations come before open() and the press: the existing situation is returned right
    // after opening, and the outcome must be set by the time the install starts.
    if (situation == Situation::kExisting) markInstalled();
    // A blocked install does not finish by itself, so the running state holds while a test looks
    // at it.
    if (situation == Situation::kRunning) installer_->outcome = Outcome::kBlock;
    if (situation == Situation::kFailed) installer_->outcome = Outcome::kFail;
    QQuickWindow* window = open();
    // A null window goes back to the caller, whose ASSERT_NE stops the test. Ready and existing
    // are complete once the window is open and need no press.
    if (window == nullptr || situation == Situation::kReady || situation == Situation::kExisting) return window;
    SetupState* state = stateOf(window);
    typeIntoCodeEntry(window, QStringLiteral("AB-12"));
    click(findItem(window, QStringLiteral("actionButton")));
    // Busy is true as soon as the click returns, so it is checked without waiting. Failure and
    // success arrive later and are polled for through the state.
    switch (situation) {
      case Situation::kRunning:
        EXPECT_TRUE(state->busy());
        break;
      case Situation::kFailed:
        EXPECT_TRUE(waitUntil([state] { return !state->error().isEmpty(); }));
        break;
      case Situation::kDone:
        EXPECT_TRUE(waitUntil([state] { return state->completed(); }));
        break;
      // Ready and existing have already returned above.
      default:
        break;
    }
    settle(window);
    return window;
  }

  // Each call switches to the other language, so two calls bring the first one back.
  void pressLanguageButton(QQuickWindow* window) {
    click(findItem(window, QStringLiteral("languageButton")));
    settle(window);
  }
};

// Which situations show a text.
constexpr unsigned kReady = 1, kRunning = 2, kDone = 4, kExisting = 8;
// 1 | 2 | 4 | 8 = 15. The failed situation has no bit here; StatesTest covers it.
constexpr unsigned kAlways = kReady | kRunning | kDone | kExisting;
// 1 | 2 = 3: the code entry stays on screen while an install runs.
constexpr unsigned kCodeEntry = kReady | kRunning;

// One text in both languages with the set of situations that show it. The strings must match the
// window's exactly, double spaces included, because whole entries are compared.
struct Pair {
  const char* english;
  const char* russian;
  unsigned shownIn;
};

// Every text pair of the window.
const Pair kPairs[] = {
    {"Your AI, right here.", "Ваш ИИ \u2014 рядом.", kAlways},
    {"Connect your Mac to your VESK account in a few simple steps.",
     "Подключите Mac к аккаунту VESK за несколько простых шагов.", kAlways},
    {"Download VESK", "Загрузите VESK", kAlways},
    {"Everything you need is included.", "Всё необходимое уже в комплекте.", kAlways},
    {"Connect your account", "Подключите аккаунт", kAlways},
    {"Enter your one-time pairing code.", "Введите одноразовый код.", kAlways},
    {"Start using VESK", "Начните пользоваться VESK", kAlways},
    {"VESK stays connected in the background.", "VESK поддерживает связь в фоне.", kAlways},
    {"English / Русский  \u2022  Preview 0.14.3", "English / Русский  \u2022  Версия 0.14.3", kAlways},
    {"LET'S GET STARTED", "НАЧНЁМ", kAlways},
    {"You're connected!", "Вы подключены!", kDone},
    {"VESK was installed and the connection check passed.", "VESK установлен, проверка подключения пройдена.",
     kDone},
    {"VESK is already installed", "VESK уже установлен", kExisting},
    {"Your account and current settings are protected. This wizard will not replace them.",
     "Ваш аккаунт и настройки защищены. Мастер их не заменит.", kExisting},
    {"Connect this Mac", "Подключите этот Mac", kCodeEntry},
    {"Get a one-time Mac pairing code from your VESK account, then paste it here.",
     "Получите одноразовый код в аккаунте VESK и вставьте сюда.", kCodeEntry},
    {"ONE-TIME CODE", "ОДНОРАЗОВЫЙ КОД", kCodeEntry},
    // The placeholder shows while the entry is empty, as it is after begin().
    {"Enter code", "Введите код", kCodeEntry},
    {"Show code", "Показать код", kCodeEntry},
    {"Connect & install", "Подключить и установить", kReady},
    {"Connecting securely\u2026", "Подключаем\u2026", kRunning},
    {"No Terminal or Node.js setup required.", "Терминал и установка Node.js не нужны.", kAlways},
    {"Engineering preview \u00b7 Not Apple-notarized yet.", "Инженерная версия \u00b7 Пока без нотарификации Apple.",
     kAlways},
};

// The bit has to belong to the situation: one opens the window, the other selects the expected
// texts from kPairs.
struct TextCase {
  Situation situation;
  unsigned bit;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << nameOf(c.situation); }

class TextsTest : public ConnectPanelTest, public ::testing::WithParamInterface<TextCase> {};

// Checks both presence and absence. With the bit for done (4), "You're connected!" has mask 4 and
// 4 & 4 is nonzero, so it must show; "Enter code" has mask 3 and 3 & 4 is 0, so it must not.
void expectTexts(QQuickWindow* window, unsigned situationBit, bool russian) {
  const QStringList texts = visibleTexts(window);
  for (const Pair& pair : kPairs) {
    const QString shown = QString::fromUtf8(russian ? pair.russian : pair.english);
    const QString other = QString::fromUtf8(russian ? pair.english : pair.russian);
    const bool expected = (pair.shownIn & situationBit) != 0;
    EXPECT_EQ(texts.contains(shown), expected) << shown.toStdString();
    // The other language's text must be missing in every situation, even for pairs that are not
    // shown now; this catches a text that did not follow the switch.
    EXPECT_FALSE(texts.contains(other)) << other.toStdString();
  }
  // These read the same in both languages, so they cannot be in kPairs, where the other language's
  // text must be absent.
  for (const char* same : {"VESK", "MAC SETUP", "1", "2", "3"}) {
    EXPECT_TRUE(texts.contains(QString::fromUtf8(same))) << same;
  }
  // The language button names the language a press switches to.
  EXPECT_TRUE(texts.contains(QString::fromUtf8(russian ? "English" : "Русский")));
  // The footer line contains both language names, but contains() on a list compares whole entries,
  // so only a text that is exactly this name would fail the check.
  EXPECT_FALSE(texts.contains(QString::fromUtf8(russian ? "Русский" : "English")));
}

// Goes to Russian and back on one window, so a text that follows the first switch but not the
// second is caught as well.
TEST_P(TextsTest, EveryTextInBothLanguages) {
  QQuickWindow* window = openIn(GetParam().situation);
  ASSERT_NE(window, nullptr);
  SCOPED_TRACE(nameOf(GetParam().situation));
  expectTexts(window, GetParam().bit, false);
  pressLanguageButton(window);
  EXPECT_TRUE(stateOf(window)->russian());
  expectTexts(window, GetParam().bit, true);
  pressLanguageButton(window);
  expectTexts(window, GetParam().bit, false);
}

INSTANTIATE_TEST_SUITE_P(Situations, TextsTest,
                         ::testing::Values(TextCase{Situation::kReady, kReady},
                                           TextCase{Situation::kRunning, kRunning},
                                           TextCase{Situation::kDone, kDone},
                                           TextCase{Situation::kExisting, kExisting}),
                         [](const auto& info) { return nameOf(info.param.situation); });

// What the panel shows in each state of an install.
struct StateRow {
  // Brings the window into the state; the remaining fields are what the panel must then show, in
  // both languages.
  Situation situation;
  const char* middle;  // object name of the middle content
  bool actionShown;
  // Looked at only when the action button is shown; it also selects which label the button must
  // carry.
  bool spinner;
  const char* errorText;  // nullptr: no error line
  // Counted from 1, as returned by currentStep().
  int currentStep;
};

void PrintTo(const StateRow& row, std::ostream* os) { *os << nameOf(row.situation); }

class StatesTest : public ConnectPanelTest, public ::testing::WithParamInterface<StateRow> {};

// Colours in QML are kept at 8 bits a channel.
bool sameColour(const QColor& a, const QColor& b) {
  // Allows one 8-bit step, about 0.0039. For example 0.21 is stored as 54/255 = 0.2118, which is
  // 0.0018 off and still equal; an exact comparison would fail.
  const auto close = [](float x, float y) { return std::abs(x - y) <= 1.0f / 255; };
  return close(a.redF(), b.redF()) && close(a.greenF(), b.greenF()) && close(a.blueF(), b.blueF()) &&
         close(a.alphaF(), b.alphaF());
}

// The number of the step whose disc is marked current, after checking that
// every disc and digit has one of the two colour schemes.
int currentStep(QQuickWindow* window) {
  const QColor activeDisc = QColor::fromRgbF(0.21f, 0.31f, 0.57f);
  const QColor inactiveDisc = QColor::fromRgbF(1, 1, 1, 0.65f);
  const QColor inactiveDigit = QColor::fromRgbF(0.30f, 0.36f, 0.44f);
  // Stays 0 when no disc is marked, which matches no row of the table.
  int current = 0;
  for (int number = 1; number <= 3; ++number) {
    QQuickItem* step = findItem(window, QStringLiteral("step%1").arg(number));
    // The discs and digits share their object names across the steps, so the search starts at the
    // step and not at the window.
    QQuickItem* disc = findItem(step, QStringLiteral("disc"));
    QQuickItem* digit = findItem(step, QStringLiteral("digit"));
    // No row expects -1, so a missing part fails the caller's comparison instead of crashing here.
    if (disc == nullptr || digit == nullptr) return -1;
    const QColor discColour = disc->property("color").value<QColor>();
    const QColor digitColour = digit->property("color").value<QColor>();
    if (sameColour(discColour, activeDisc)) {
      EXPECT_TRUE(sameColour(digitColour, Qt::white)) << number;
      // Still 0 when the first active disc is met. If discs 2 and 3 were both active, current
      // would already be 2 at the third and this check would fail.
      EXPECT_EQ(current, 0) << "two current steps";
      current = number;
    } else {
      // A disc that is not active must match the inactive scheme exactly, digit included; a third
      // colour is an error, not just "not current".
      EXPECT_TRUE(sameColour(discColour, inactiveDisc)) << number;
      EXPECT_TRUE(sameColour(digitColour, inactiveDigit)) << number;
    }
  }
  return current;
}

TEST_P(StatesTest, PanelFollowsTheState) {
  const StateRow& row = GetParam();
  QQuickWindow* window = openIn(row.situation);
  ASSERT_NE(window, nullptr);
  // Both passes use the same window, so the second one also shows that switching the language
  // leaves the state of the panel alone.
  for (const bool russian : {false, true}) {
    SCOPED_TRACE(russian ? "russian" : "english");
    // The window opens in English, so a single press on the second pass is enough.
    if (russian) pressLanguageButton(window);

    QQuickItem* middle = findItem(window, QStringLiteral("middleContent"));
    ASSERT_NE(middle, nullptr);
    // Read again on each pass, since this property gives the item that fills the middle at the
    // moment.
    QQuickItem* content = middle->property("item").value<QQuickItem*>();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->objectName(), QString::fromLatin1(row.middle));

    QQuickItem* action = findItem(window, QStringLiteral("actionButton"));
    // Absence is seen as a null result: in the existing and done states the button must not be
    // found at all, not merely be dimmed.
    EXPECT_EQ(action != nullptr, row.actionShown);
    if (action != nullptr) {
      // Only Running and Failed leave an empty entry behind; Ready starts
      // empty. The button needs a code in all three, and is off while busy.
      EXPECT_FALSE(action->isEnabled());
      EXPECT_EQ(findItem(window, QStringLiteral("codeEntry"))->property("text").toString(), QString());
      // The spinner has to be found at rest too; what changes between the states is its
      // visibility.
      EXPECT_EQ(findItem(action, QStringLiteral("spinner"))->isVisible(), row.spinner);
      const char* label = row.spinner ? (russian ? "Подключаем\u2026" : "Connecting securely\u2026")
                                      : (russian ? "Подключить и установить" : "Connect & install");
      EXPECT_TRUE(visibleTexts(window).contains(QString::fromUtf8(label))) << label;
    }
    // Switching the language leaves a running install running.
    EXPECT_EQ(stateOf(window)->busy(), row.situation == Situation::kRunning);
    const QStringList texts = visibleTexts(window);
    if (row.errorText != nullptr) {
      // The message is shown verbatim, whatever the window's language.
      EXPECT_TRUE(texts.contains(QString::fromUtf8(row.errorText)));
      // Looked up apart from the text, so that the message must come with its own visible line and
      // not merely appear somewhere in the window.
      QQuickItem* errorLine = findItem(window, QStringLiteral("errorLine"));
      ASSERT_NE(errorLine, nullptr);
      EXPECT_TRUE(errorLine->isVisible());
    } else {
      EXPECT_FALSE(texts.contains(QString::fromUtf8(kFailureMessage)));
    }
    EXPECT_EQ(currentStep(window), row.currentStep);
    // One picture per state and language, for example "state-failed-ru".
    saveScreenshot(window, QStringLiteral("state-%1-%2")
                               .arg(QString::fromStdString(nameOf(row.situation)), russian ? "ru" : "en"));
  }
}

// Done is the one row that moves on to step 3; a failed install stays at step 2 with the entry
// open for another try.
INSTANTIATE_TEST_SUITE_P(
    States, StatesTest,
    ::testing::Values(StateRow{Situation::kReady, "codeContent", true, false, nullptr, 2},
                      StateRow{Situation::kRunning, "codeContent", true, true, nullptr, 2},
                      StateRow{Situation::kFailed, "codeContent", true, false, kFailureMessage, 2},
                      StateRow{Situation::kExisting, "existingContent", false, false, nullptr, 2},
                      StateRow{Situation::kDone, "successContent", false, false, nullptr, 3}),
    [](const auto& info) { return nameOf(info.param.situation); });

// The name becomes the test's name, so it is limited to letters, digits and underscores.
struct CodeCase {
  const char* name;
  QString code;
  bool enabled;
};

QString clusters(int count) {
  // "e" with a combining acute accent: two code units, one character.
  return QString::fromUtf8("e\u0301").repeated(count);
}

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class ActionButtonTest : public ConnectPanelTest, public ::testing::WithParamInterface<CodeCase> {};

// Sets the code on the state directly, so a case can hold tabs and line breaks without sending
// them as key presses.
TEST_P(ActionButtonTest, EnabledByTheTrimmedCode) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  SetupState* state = stateOf(window);
  state->setCode(GetParam().code);
  settle(window);
  QQuickItem* action = findItem(window, QStringLiteral("actionButton"));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->isEnabled(), GetParam().enabled);
}

// Whitespace alone, U+2028 included, does not enable the button. Length does not matter to it: 129
// characters leave it enabled, and PressWithTooLongCodeChangesNothing shows what a press then
// does.
INSTANTIATE_TEST_SUITE_P(Codes, ActionButtonTest,
                         ::testing::Values(CodeCase{"empty", QString(), false},
                                           CodeCase{"blank", QStringLiteral("  \t\n \u2028"), false},
                                           CodeCase{"padded", QStringLiteral("  AB-12 \n"), true},
                                           CodeCase{"long", clusters(129), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectPanelTest, PressInstallsTheTrimmedCode) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  SetupState* state = stateOf(window);
  state->setCode(QStringLiteral("  AB-12 \n"));
  settle(window);
  click(findItem(window, QStringLiteral("actionButton")));
  // The entry is emptied by the press itself, so this holds before the installer's call has been
  // waited for.
  EXPECT_EQ(state->code(), QString());
  // The call reaches the installer asynchronously; reading the list right after the click could
  // find it empty.
  ASSERT_TRUE(waitUntil([this] { return !installer_->calls().empty(); }));
  // Compares the whole list: exactly one call, with "  AB-12 \n" reduced to "AB-12".
  EXPECT_EQ(installer_->calls(), std::vector<std::string>{"AB-12"});
}

TEST_F(ConnectPanelTest, PressWithTooLongCodeChangesNothing) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  SetupState* state = stateOf(window);
  state->setCode(clusters(129));
  settle(window);
  // Taken after settling, so that the only thing between the two pictures is the press. Any
  // visible difference, such as an error line, fails the final comparison.
  const QImage before = window->grabWindow();
  click(findItem(window, QStringLiteral("actionButton")));
  settle(window);
  EXPECT_FALSE(state->busy());
  // Unlike an accepted press, this one leaves the code in place for the user to correct.
  EXPECT_EQ(state->code(), clusters(129));
  EXPECT_TRUE(installer_->calls().empty());
  EXPECT_EQ(window->grabWindow(), before);
}

TEST_F(ConnectPanelTest, ReturnInTheCodeEntryStartsNothing) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  // A usable code, so the button is enabled and a key that acted as its press really would start
  // an install.
  typeIntoCodeEntry(window, QStringLiteral("AB-12"));
  QTest::keyClick(window, Qt::Key_Return);
  // Qt::Key_Return is the main key and Qt::Key_Enter the one on the keypad; both are tried.
  QTest::keyClick(window, Qt::Key_Enter);
  settle(window);
  SetupState* state = stateOf(window);
  EXPECT_FALSE(state->busy());
  EXPECT_EQ(state->code(), QStringLiteral("AB-12"));
  EXPECT_TRUE(installer_->calls().empty());
}

// The state holds the text as typed, outer spaces included: " AB", then " A", then " A-1 ".
// Trimming is left to the press, so an edit must not lose a space the user has just typed.
TEST_F(ConnectPanelTest, EveryEditStoresTheWholeText) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  SetupState* state = stateOf(window);
  typeIntoCodeEntry(window, QStringLiteral(" AB"));
  EXPECT_EQ(state->code(), QStringLiteral(" AB"));
  QTest::keyClick(window, Qt::Key_Backspace);
  EXPECT_EQ(state->code(), QStringLiteral(" A"));
  // Continues in the field that still has the focus and adds to the text already there.
  typeText(window, QStringLiteral("-1 "));
  EXPECT_EQ(state->code(), QStringLiteral(" A-1 "));
}

// Follows one code through masked, clear and masked again, checking at each stage what is drawn,
// what assistive technology can read and that the state keeps the text.
TEST_F(ConnectPanelTest, ShowCodeKeepsTheCode) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  SetupState* state = stateOf(window);
  typeIntoCodeEntry(window, QStringLiteral("AB-12"));
  QQuickItem* box = findItem(window, QStringLiteral("showCodeBox"));
  ASSERT_NE(box, nullptr);
  const int password = 2;  // TextInput.Password
  const int normal = 0;    // TextInput.Normal
  // A screen reader learns an object's role once: the clear field is
  // another object than the masked one, never the same one unmasked.
  QQuickItem* masked = findItem(window, QStringLiteral("codeEntry"));
  ASSERT_NE(masked, nullptr);
  EXPECT_EQ(masked->property("echoMode").toInt(), password);
  EXPECT_NE(masked->property("displayText").toString(), QStringLiteral("AB-12"));
  QAccessibleInterface* secret = QAccessible::queryAccessibleInterface(masked);
  EXPECT_TRUE(secret->state().passwordEdit);
  int maskedStart = -1, maskedEnd = -1;
  // Offset 5 is the end of "AB-12", where the cursor stands after typing. The accessible line must
  // be masked just as the drawn text is.
  const QString maskedLine = secret->textInterface()->textAtOffset(5, QAccessible::LineBoundary, &maskedStart, &maskedEnd);
  // Looks for the first two letters rather than the whole code, so that a partly masked line fails
  // too.
  EXPECT_FALSE(maskedLine.contains(QStringLiteral("AB"))) << maskedLine.toStdString();

  click(box);
  settle(window);
  // The box and the state must agree; a box that only drew itself as checked would pass the next
  // check alone.
  EXPECT_TRUE(state->showCode());
  EXPECT_TRUE(box->property("checked").toBool());
  // Looked up anew, because the replacement carries the same object name as the field it replaces.
  QQuickItem* shown = findItem(window, QStringLiteral("codeEntry"));
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(shown, masked);
  EXPECT_EQ(shown->property("echoMode").toInt(), normal);
  EXPECT_EQ(shown->property("displayText").toString(), QStringLiteral("AB-12"));
  QAccessibleInterface* clear = QAccessible::queryAccessibleInterface(shown);
  EXPECT_EQ(clear->role(), QAccessible::EditableText);
  EXPECT_FALSE(clear->state().passwordEdit);
  // A screen reader reads a focused field by its line.
  int start = -1, end = -1;
  // Offset 5 is one past the last character, yet the line must still be found there; a reader asks
  // at the cursor, which is often at the end.
  EXPECT_EQ(clear->textInterface()->textAtOffset(5, QAccessible::LineBoundary, &start, &end), QStringLiteral("AB-12"));
  // The end is exclusive: 0 to 5 covers all five characters.
  EXPECT_EQ(std::pair(start, end), std::pair(0, 5));
  EXPECT_EQ(clear->textInterface()->textAtOffset(2, QAccessible::LineBoundary, &start, &end), QStringLiteral("AB-12"));
  // ...split into the runs its attributes give.
  clear->textInterface()->attributes(2, &start, &end);
  // A single run over the whole text, so a reader does not speak the code in pieces.
  EXPECT_EQ(std::pair(start, end), std::pair(0, 5));
  EXPECT_EQ(clear->text(QAccessible::Name), QStringLiteral("ONE-TIME CODE"));
  saveScreenshot(window, QStringLiteral("code-shown"));

  // Typing goes on in the field that took the place of the focused one.
  shown->forceActiveFocus();
  // Changed on the state and not by a click on the box, so no mouse press takes the focus away
  // before the fields are swapped.
  state->setShowCode(false);
  settle(window);
  QQuickItem* again = findItem(window, QStringLiteral("codeEntry"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->property("echoMode").toInt(), password);
  EXPECT_TRUE(again->hasActiveFocus());
  typeText(window, QStringLiteral("3"));
  // "3" lands after "AB-12", which shows that the new field has the cursor at the end and not at
  // the start.
  EXPECT_EQ(state->code(), QStringLiteral("AB-123"));
  EXPECT_EQ(again->property("text").toString(), QStringLiteral("AB-123"));
  saveScreenshot(window, QStringLiteral("code-masked"));
}

TEST_F(ConnectPanelTest, EntryStaysEditableWhileAnInstallRuns) {
  installer_->outcome = Outcome::kBlock;
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  SetupState* state = stateOf(window);
  typeIntoCodeEntry(window, QStringLiteral("AB-12"));
  click(findItem(window, QStringLiteral("actionButton")));
  ASSERT_TRUE(state->busy());
  // The press emptied the entry, so this is a fresh code typed during the install, and it must
  // reach the state as usual.
  typeIntoCodeEntry(window, QStringLiteral("CD-34"));
  EXPECT_EQ(state->code(), QStringLiteral("CD-34"));
  // The entry now holds a usable code, so being busy is the one reason left for the button to be
  // off.
  EXPECT_FALSE(findItem(window, QStringLiteral("actionButton"))->isEnabled());
}

TEST_F(ConnectPanelTest, NextPressAfterAFailureHidesTheErrorLine) {
  installer_->outcome = Outcome::kFail;
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  SetupState* state = stateOf(window);
  typeIntoCodeEntry(window, QStringLiteral("AB-12"));
  click(findItem(window, QStringLiteral("actionButton")));
  ASSERT_TRUE(waitUntil([state] { return !state->error().isEmpty(); }));
  settle(window);
  QQuickItem* action = findItem(window, QStringLiteral("actionButton"));
  // Off because the press emptied the entry, not because of the error: typing a new code below
  // enables it again.
  EXPECT_FALSE(action->isEnabled());
  EXPECT_TRUE(findItem(window, QStringLiteral("errorLine"))->isVisible());

  // Blocks the second install so that it can neither succeed nor fail before the checks; the error
  // must vanish through the press itself.
  installer_->outcome = Outcome::kBlock;
  typeIntoCodeEntry(window, QStringLiteral("CD-34"));
  EXPECT_TRUE(action->isEnabled());
  click(action);
  settle(window);
  EXPECT_TRUE(state->busy());
  EXPECT_FALSE(visibleTexts(window).contains(QString::fromUtf8(kFailureMessage)));
}

// The window opens without an installation, which is marked afterwards. The typed character is the
// edit after which the panel must have noticed it and swapped its middle content.
TEST_F(ConnectPanelTest, InstallationAppearingWhileOpenReplacesTheCodeEntry) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  QQuickItem* middle = findItem(window, QStringLiteral("middleContent"));
  EXPECT_EQ(middle->property("item").value<QQuickItem*>()->objectName(), QStringLiteral("codeContent"));
  markInstalled();
  typeIntoCodeEntry(window, QStringLiteral("A"));
  settle(window);
  EXPECT_EQ(middle->property("item").value<QQuickItem*>()->objectName(), QStringLiteral("existingContent"));
}

// WCAG relative luminance of an sRGB colour.
double luminance(QColor c) {
  // Undoes the sRGB transfer curve: linear near black, a power curve above 0.04045. Averaging the
  // stored values directly would misjudge dark colours.
  const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  // The weights add up to 1, so black gives 0 and white gives 1.
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// The order of the arguments does not matter. Equal colours give 1; black on white gives (1 +
// 0.05) / (0 + 0.05) = 21, the highest value.
double contrast(QColor a, QColor b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// While an install runs, the button's label is the only progress text: it
// must be readable, on a button that still looks unlike the one at rest.
TEST_F(ConnectPanelTest, TheBusyLabelIsReadable) {
  QQuickWindow* window = openIn(Situation::kReady);
  ASSERT_NE(window, nullptr);
  QQuickItem* action = findItem(window, QStringLiteral("actionButton"));
  const auto picture = [window, action] {
    settle(window);
    const QImage whole = window->grabWindow();
    const qreal scale = whole.devicePixelRatio();
    // The button's box is in scene units while the grabbed image is in device pixels, hence the
    // factor: at a ratio of 2, a corner at (10, 20) is cut at (20, 40).
    const QRectF box = action->mapRectToScene(QRectF(0, 0, action->width(), action->height()));
    return whole.copy(QRect((box.topLeft() * scale).toPoint(), (box.size() * scale).toSize()));
  };
  // The fill, left of the label, away from the rounded corners.
  const auto fill = [](const QImage& image) { return image.pixelColor(4, image.height() / 2); };
  // The label's strokes: the lightest pixels of the middle row band.
  const auto label = [](const QImage& image) {
    // Starts from black, so the first lighter pixel replaces it.
    QColor lightest = Qt::black;
    // Searches the middle third in both directions: in an image 48 pixels high, rows 16 to 31.
    // This keeps the button's edges and corners out of the result.
    for (int y = image.height() / 3; y < image.height() * 2 / 3; ++y) {
      for (int x = image.width() / 3; x < image.width() * 2 / 3; ++x) {
        if (luminance(image.pixelColor(x, y)) > luminance(lightest)) lightest = image.pixelColor(x, y);
      }
    }
    return lightest;
  };
  // Typed before the first picture, so that "at rest" means an enabled button; with an empty entry
  // it would be the dimmed one.
  typeIntoCodeEntry(window, QStringLiteral("AB-12"));
  const QImage atRest = picture();
  // Must precede the click, so that the install is still running when the second picture is taken.
  installer_->outcome = Outcome::kBlock;
  click(action);
  ASSERT_TRUE(stateOf(window)->busy());
  const QImage busy = picture();
  // 4.5 to 1 is the WCAG AA minimum for text of normal size.
  EXPECT_GE(contrast(label(busy), fill(busy)), 4.5);
  EXPECT_GE(contrast(label(atRest), fill(atRest)), 4.5);
  // Paler than at rest: it does not look ready for another press.
  EXPECT_GT(luminance(fill(busy)), luminance(fill(atRest)) + 0.03);
}

}  // namespace
}  // namespace vesk::setup::testing
