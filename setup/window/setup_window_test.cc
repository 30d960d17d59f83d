// The window as a whole: its fixed frame, root layout, intro panel, fonts,
// accessibility, further windows and closing while an install runs.
#include <QAccessible>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "setup/window/testing/window_test_support.h"

namespace vesk::setup::testing {
namespace {

using SetupWindowTest = WindowTest;

// Equal minimum and maximum sizes are what stop the user from resizing the window. The root view
// is measured as well, since a window of the right size could still hold a view that does not fill
// it.
TEST_F(SetupWindowTest, WindowHasOneFixedSize) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->minimumSize(), QSize(900, 584));
  EXPECT_EQ(window->maximumSize(), QSize(900, 584));
  EXPECT_EQ(window->size(), QSize(900, 584));
  QQuickItem* view = findItem(window, QStringLiteral("setupView"));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->size(), QSizeF(900, 584));
  EXPECT_EQ(window->title(), QStringLiteral("VESKSetup"));
}

// The layout is checked twice: first as item geometry, then as pixels of the drawn window, because
// items can be placed correctly and still be painted over or left blank.
TEST_F(SetupWindowTest, ColumnsAndDividerShareTheWidth) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  // Maps the item's own rectangle to scene coordinates, so that items nested at different depths
  // compare directly. A missing item gives an empty rectangle, which fails the comparison instead
  // of crashing the test.
  const auto sceneRect = [window](const char* name) {
    QQuickItem* item = findItem(window, QString::fromLatin1(name));
    return item == nullptr ? QRectF() : item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  };
  // The three parts must meet without gap or overlap: 0 + 450 = 450, 450 + 1 = 451, 451 + 449 =
  // 900. The right panel gives up the one pixel the divider takes, so a change to one width has to
  // be balanced in another.
  EXPECT_EQ(sceneRect("introPanel"), QRectF(0, 0, 450, 584));
  EXPECT_EQ(sceneRect("divider"), QRectF(450, 0, 1, 584));
  EXPECT_EQ(sceneRect("connectPanel"), QRectF(451, 0, 449, 584));

  // On screen the divider is the one darker column between the panels.
  const QImage image = window->grabWindow();
  // Rows near the top, in the middle and near the bottom, so that a divider which stops short of
  // either edge fails. Columns 449 and 451 are the last of the left panel and the first of the
  // right one. Item coordinates serve as pixel coordinates here, which holds at a device pixel
  // ratio of 1.
  for (const int y : {5, 292, 578}) {
    const int divider = qGray(image.pixel(450, y));
    EXPECT_LT(divider, qGray(image.pixel(449, y))) << y;
    EXPECT_LT(divider, qGray(image.pixel(451, y))) << y;
  }
}

TEST_F(SetupWindowTest, BackgroundGradientRunsDiagonally) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  const QImage image = window->grabWindow();
  // A blank corner of the intro panel, where the gradient shows unmixed.
  const QColor start = image.pixelColor(2, 2);
  // The tolerance of 0.01 is about two and a half steps of an 8-bit channel: 0.96 is close to 245
  // of 255, so roughly 243 to 247 passes.
  EXPECT_NEAR(start.redF(), 0.96, 0.01);
  EXPECT_NEAR(start.greenF(), 0.97, 0.01);
  EXPECT_NEAR(start.blueF(), 0.99, 0.01);
  // Darker to the right and further down alike.
  EXPECT_LT(image.pixelColor(440, 2).red(), start.red() - 3);
  // Each of the two samples moves along one axis only, (440, 2) across and (2, 570) down, so a
  // purely horizontal or purely vertical gradient fails one of them. Red has to drop by at least 4
  // levels, which keeps a rounding difference from counting as a gradient.
  EXPECT_LT(image.pixelColor(2, 570).red(), start.red() - 3);
}

TEST_F(SetupWindowTest, CurrentStepDiscIsDrawnDarkBlue) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  const QImage image = window->grabWindow();
  // The disc is searched for inside its step, because the steps use the same object name for it.
  // The sample point is given in the disc's own coordinates and mapped to the scene, so it follows
  // the disc if the steps move.
  const auto discSample = [&](int number) {
    QQuickItem* disc = findItem(findItem(window, QStringLiteral("step%1").arg(number)), QStringLiteral("disc"));
    // Below the digit, inside the circle.
    return image.pixelColor(disc->mapToScene(QPointF(16, 27)).toPoint());
  };
  const QColor active = discSample(2);
  // In 8-bit terms about 54, 79 and 145, far from the near-white grey above 240 that the other two
  // discs must show.
  EXPECT_NEAR(active.redF(), 0.21, 0.01);
  EXPECT_NEAR(active.greenF(), 0.31, 0.01);
  EXPECT_NEAR(active.blueF(), 0.57, 0.01);
  for (const int inactive : {1, 3}) {
    // Translucent white over the light gradient.
    EXPECT_GT(qGray(discSample(inactive).rgb()), 240) << inactive;
  }
}

TEST_F(SetupWindowTest, RoundedTextsUseTheRoundedFont) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  // QFontInfo reports the font that was really matched, whereas QFont only repeats what was asked
  // for. A font that failed to load therefore shows up here as another family, even when the QML
  // names the right one.
  const auto familyOf = [window](const char* name) {
    QQuickItem* item = findItem(window, QString::fromLatin1(name));
    return item == nullptr ? QString() : QFontInfo(item->property("font").value<QFont>()).family();
  };
  EXPECT_EQ(familyOf("headline"), QStringLiteral("Comfortaa"));
  EXPECT_EQ(familyOf("wordmark"), QStringLiteral("Comfortaa"));
  // The rounded family has no semibold face; the nearest is its bold one.
  for (const char* name : {"headline", "wordmark"}) {
    const QFontInfo info(findItem(window, QString::fromLatin1(name))->property("font").value<QFont>());
    EXPECT_EQ(info.styleName(), QStringLiteral("Bold")) << name;
  }
  EXPECT_EQ(familyOf("subtitle"), QStringLiteral("Inter"));
  EXPECT_EQ(familyOf("footer"), QStringLiteral("Inter"));

  // Russian rounded texts take the family with upright Cyrillic, which has
  // the semibold face itself and every letter they show.
  stateOf(window)->setRussian(true);
  // The fonts are read only after the switch has settled; the headline item itself stays the same
  // and changes its font property.
  settle(window);
  QQuickItem* headline = findItem(window, QStringLiteral("headline"));
  const QFont font = headline->property("font").value<QFont>();
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Manrope"));
  EXPECT_EQ(QFontInfo(font).styleName(), QStringLiteral("SemiBold"));
  const QFontMetrics metrics(font);
  for (const QChar c : QStringLiteral("Ваш ИИ рядом Подключите этот Вы подключены уже установлен")) {
    EXPECT_TRUE(metrics.inFont(c)) << QString(c).toStdString();
  }
  EXPECT_EQ(familyOf("wordmark"), QStringLiteral("Comfortaa")) << "the wordmark is the same in both languages";
}

// Every accessible node below `iface`, as role and name.
void collectAccessible(QAccessibleInterface* iface, std::vector<std::pair<QAccessible::Role, QString>>& nodes) {
  // Walks depth first and adds a node before its descendants, so the list follows the order of the
  // tree. `iface` itself is not added and must not be null.
  for (int i = 0; i < iface->childCount(); ++i) {
    QAccessibleInterface* child = iface->child(i);
    // child() may return null for an index within childCount(), and such a child has nothing to
    // record or descend into.
    if (child == nullptr) continue;
    nodes.emplace_back(child->role(), child->text(QAccessible::Name));
    collectAccessible(child, nodes);
  }
}

// The steps build on each other: the names are read in English first, then the language is
// switched, the code shown and the install started, each through the accessible action. The names
// expected after the switch are therefore Russian, and the code field checked last is the one in
// clear.
TEST_F(SetupWindowTest, AccessibleNamesAndRoles) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->role(), QAccessible::Window);
  EXPECT_EQ(frame->text(QAccessible::Name), QStringLiteral("VESKSetup"));

  // One expected row per control. The names are UTF-8 literals, some of them Cyrillic, so they are
  // converted with fromUtf8() before comparing.
  struct Control {
    const char* objectName;
    QAccessible::Role role;
    const char* name;
  };
  for (const Control& control : {Control{"languageButton", QAccessible::Button, "Русский"},
                                 Control{"actionButton", QAccessible::Button, "Connect & install"},
                                 Control{"showCodeBox", QAccessible::CheckBox, "Show code"},
                                 Control{"headline", QAccessible::StaticText, "Your AI, right here."}}) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(findItem(window, control.objectName));
    ASSERT_NE(iface, nullptr) << control.objectName;
    EXPECT_EQ(iface->role(), control.role) << control.objectName;
    EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(control.name)) << control.objectName;
  }
  // Masked, the entry is a password field; either way it is named by its
  // caption and described by its placeholder.
  QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(findItem(window, "codeEntry"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->role(), QAccessible::EditableText);
  EXPECT_TRUE(entry->state().passwordEdit);
  EXPECT_EQ(entry->text(QAccessible::Name), QStringLiteral("ONE-TIME CODE"));

  std::vector<std::pair<QAccessible::Role, QString>> nodes;
  collectAccessible(frame, nodes);
  // Tells only that at least one node matches in both role and full name; a text exposed twice
  // passes unnoticed here. AFailureIsReadAsOneText counts matches for that reason.
  const auto has = [&nodes](QAccessible::Role role, const char* name) {
    return std::find(nodes.begin(), nodes.end(), std::pair(role, QString::fromUtf8(name))) != nodes.end();
  };
  for (const char* text : {"VESK", "MAC SETUP", "2", "Connect your account", "LET'S GET STARTED", "Connect this Mac",
                           "ONE-TIME CODE", "No Terminal or Node.js setup required."}) {
    EXPECT_TRUE(has(QAccessible::StaticText, text)) << text;
  }
  EXPECT_TRUE(has(QAccessible::Button, "Русский"));
  EXPECT_TRUE(has(QAccessible::CheckBox, "Show code"));
  for (const auto& [role, name] : nodes) {
    // Symbols are drawn from the icon font's private-use area; none is exposed.
    for (const QChar c : name) EXPECT_FALSE(c.category() == QChar::Other_PrivateUse) << name.toStdString();
  }

  // Pressing the language button the way an assistive tool does.
  QAccessibleInterface* language = QAccessible::queryAccessibleInterface(findItem(window, "languageButton"));
  ASSERT_NE(language->actionInterface(), nullptr);
  language->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  settle(window);
  EXPECT_TRUE(stateOf(window)->russian());
  // The button is named after the language it switches to, so it reads "Русский" in English and
  // "English" in Russian. The interface fetched before the switch is still used, as the button is
  // not replaced.
  EXPECT_EQ(language->text(QAccessible::Name), QStringLiteral("English"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(findItem(window, "actionButton"))->text(QAccessible::Name),
            QStringLiteral("Подключить и установить"));

  QAccessibleInterface* box = QAccessible::queryAccessibleInterface(findItem(window, "showCodeBox"));
  box->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  settle(window);
  EXPECT_TRUE(stateOf(window)->showCode());
  // The field in clear is another object, named and described the same.
  QAccessibleInterface* clear = QAccessible::queryAccessibleInterface(findItem(window, "codeEntry"));
  // `entry` from above belongs to the masked field, so the field has to be looked up again by the
  // same object name after showing the code.
  ASSERT_NE(clear, nullptr);
  EXPECT_FALSE(clear->state().passwordEdit);
  EXPECT_EQ(clear->text(QAccessible::Name), QStringLiteral("ОДНОРАЗОВЫЙ КОД"));
  EXPECT_EQ(clear->text(QAccessible::Description), QStringLiteral("Введите код"));

  // A disabled button ignores presses from assistive tools as well.
  QAccessibleInterface* action = QAccessible::queryAccessibleInterface(findItem(window, "actionButton"));
  // A code made only of blanks counts as no code and leaves the button disabled.
  stateOf(window)->setCode(QStringLiteral("  "));
  action->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  stateOf(window)->setCode(QStringLiteral("AB-12"));
  settle(window);
  // Checked only after a usable code has been set and settled: this shows that the refused press
  // was dropped, not kept back until the button became enabled.
  EXPECT_FALSE(stateOf(window)->busy());
  // The same press on the same interface now works, so the earlier refusal came from the code
  // alone. busy() is read without running the event loop in between, so it has to turn true during
  // the press itself.
  action->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(stateOf(window)->busy());
}

// Null both for a missing item and for an item without an accessible interface; callers assert on
// the result before using it.
QAccessibleInterface* accessibleOf(QQuickWindow* window, const char* objectName) {
  QQuickItem* item = findItem(window, QString::fromLatin1(objectName));
  return item == nullptr ? nullptr : QAccessible::queryAccessibleInterface(item);
}

TEST_F(SetupWindowTest, StatesAndActionsAreTruthful) {
  // The blocked install does not end by itself, so the busy state holds still while the controls
  // are examined. It has to be set before the press that starts the install.
  installer_->outcome = Outcome::kBlock;
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  QAccessibleInterface* action = accessibleOf(window, "actionButton");
  ASSERT_NE(action, nullptr);
  ASSERT_NE(action->actionInterface(), nullptr);

  // Empty code: dimmed, and nothing to do with it.
  EXPECT_TRUE(action->state().disabled);
  EXPECT_FALSE(action->state().focusable);
  EXPECT_EQ(action->actionInterface()->actionNames(), QStringList());
  // A code: enabled, with one press.
  stateOf(window)->setCode(QStringLiteral("AB-12"));
  settle(window);
  EXPECT_FALSE(action->state().disabled);
  // Counted, not just looked up, so that a press offered twice fails too.
  EXPECT_EQ(action->actionInterface()->actionNames().count(QAccessibleActionInterface::pressAction()), 1);
  // Running: dimmed again.
  action->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  settle(window);
  ASSERT_TRUE(stateOf(window)->busy());
  EXPECT_TRUE(action->state().disabled);

  // These two stay usable while the install runs: the language and the visibility of the code can
  // be changed at that time.
  for (const char* name : {"languageButton", "showCodeBox"}) {
    QAccessibleInterface* control = accessibleOf(window, name);
    ASSERT_NE(control, nullptr) << name;
    EXPECT_FALSE(control->state().disabled) << name;
    // A copy that can be changed, since removeDuplicates() edits the list and returns how many
    // entries it removed; 0 means that no action is listed twice.
    QStringList actions = control->actionInterface()->actionNames();
    EXPECT_EQ(actions.count(QAccessibleActionInterface::pressAction()), 1) << name;
    EXPECT_EQ(actions.removeDuplicates(), 0) << name;
  }

  // No text takes the keyboard, so none offers to.
  for (const char* name : {"headline", "subtitle", "footer", "wordmark"}) {
    QAccessibleInterface* text = accessibleOf(window, name);
    ASSERT_NE(text, nullptr) << name;
    EXPECT_FALSE(text->state().focusable) << name;
    // Having no action interface is as good as having one that does not list the focus action,
    // hence the null check inside the condition.
    EXPECT_FALSE(text->actionInterface() != nullptr &&
                 text->actionInterface()->actionNames().contains(QAccessibleActionInterface::setFocusAction()))
        << name;
  }

  // The entry is labelled by its caption.
  QAccessibleInterface* entry = accessibleOf(window, "codeEntry");
  ASSERT_NE(entry, nullptr);
  // Each relation pairs an interface with the kind of relation. The caption must be the one label,
  // and its text must equal the entry's own name, so tools that use either source say the same.
  const auto labels = entry->relations(QAccessible::Label);
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0].first->text(QAccessible::Name), QStringLiteral("ONE-TIME CODE"));
  EXPECT_EQ(entry->text(QAccessible::Name), QStringLiteral("ONE-TIME CODE"));

  // The current step is the selected one.
  for (const auto& [name, current] : {std::pair("step1", false), std::pair("step2", true), std::pair("step3", false)}) {
    QAccessibleInterface* step = accessibleOf(window, name);
    ASSERT_NE(step, nullptr) << name;
    EXPECT_EQ(step->role(), QAccessible::ListItem) << name;
    EXPECT_EQ(step->state().selected, current) << name;
  }
}

TEST_F(SetupWindowTest, AFailureIsReadAsOneText) {
  installer_->outcome = Outcome::kFail;
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  typeIntoCodeEntry(window, QStringLiteral("AB-12"));
  click(findItem(window, QStringLiteral("actionButton")));
  // The result arrives through the event loop after the click, so the test waits for the error
  // text before it reads the accessible tree.
  ASSERT_TRUE(waitUntil([this, window] { return !stateOf(window)->error().isEmpty(); }));
  settle(window);
  std::vector<std::pair<QAccessible::Role, QString>> nodes;
  collectAccessible(QAccessible::queryAccessibleInterface(window), nodes);
  // Counts the nodes that carry the whole message. A message split over several nodes gives 0 and
  // one exposed twice gives 2, so both fail.
  const auto lines = std::count_if(nodes.begin(), nodes.end(), [](const auto& node) {
    return node.first == QAccessible::StaticText && node.second == QString::fromLatin1(kFailureMessage);
  });
  EXPECT_EQ(lines, 1);
  // An alert inside the window is taken for a window of its own.
  EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(),
                          [](const auto& node) { return node.first == QAccessible::AlertMessage; }),
            0);
}

// Assistive tools type through the entry's editing interface; what arrives
// is what the same keystrokes give, masked or shown.
TEST_F(SetupWindowTest, TheCodeEntryTakesEditsFromOutside) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  SetupState* state = stateOf(window);
  QQuickItem* action = findItem(window, QStringLiteral("actionButton"));
  // Masked and shown are different field objects, so the interfaces are fetched anew in each pass,
  // after the switch has settled. Clearing the code makes both passes start from an empty field
  // and a disabled button.
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "shown" : "masked");
    state->setShowCode(shown);
    state->setCode(QString());
    settle(window);
    QAccessibleInterface* entry = accessibleOf(window, "codeEntry");
    ASSERT_NE(entry, nullptr);
    QAccessibleEditableTextInterface* edit = entry->editableTextInterface();
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(action->isEnabled());
    // The field is empty, so this replaces the range 0 to 0 and acts as an insertion. The blanks
    // at both ends reach the state untrimmed. The state is read straight after each edit, while
    // the button is checked only after settling.
    edit->replaceText(0, entry->textInterface()->characterCount(), QStringLiteral(" AB-12 "));
    EXPECT_EQ(state->code(), QStringLiteral(" AB-12 "));
    settle(window);
    EXPECT_TRUE(action->isEnabled());
    edit->deleteText(0, 1);
    EXPECT_EQ(state->code(), QStringLiteral("AB-12 "));
    // Offsets count characters from 0: in "AB-12 " position 2 lies between B and the hyphen, which
    // gives "ABX-12 ".
    edit->insertText(2, QStringLiteral("X"));
    EXPECT_EQ(state->code(), QStringLiteral("ABX-12 "));
    edit->replaceText(0, entry->textInterface()->characterCount(), QString());
    EXPECT_EQ(state->code(), QString());
    settle(window);
    EXPECT_FALSE(action->isEnabled());
  }

  // A limit on the field holds for edits from outside as for typing.
  QQuickItem* field = findItem(window, QStringLiteral("codeEntry"));
  // The loop ended with the code shown and empty, so this limits the field in clear and typing
  // starts from nothing: of "ABCDEF" the first four letters are kept.
  field->setProperty("maximumLength", 4);
  typeIntoCodeEntry(window, QStringLiteral("ABCDEF"));
  EXPECT_EQ(state->code(), QStringLiteral("ABCD"));
  QAccessibleInterface* entry = accessibleOf(window, "codeEntry");
  // The field is already full, so the old four characters have to go before the new text is cut to
  // the limit. Cutting first would leave room for none of it; the expected result is the first
  // four characters, "WXYZ".
  entry->editableTextInterface()->replaceText(0, 4, QStringLiteral("WXYZ-9"));
  EXPECT_EQ(state->code(), QStringLiteral("WXYZ"));

  // Nothing else offers to be edited.
  for (const char* name : {"languageButton", "actionButton", "showCodeBox", "headline"}) {
    QAccessibleInterface* other = accessibleOf(window, name);
    ASSERT_NE(other, nullptr) << name;
    EXPECT_EQ(other->editableTextInterface(), nullptr) << name;
  }
}

TEST_F(SetupWindowTest, NewWindowCommandOpensAnIndependentWindow) {
  QQuickWindow* first = open();
  ASSERT_NE(first, nullptr);
  SetupState* firstState = stateOf(first);
  // Gives the first window a language and a code that differ from a fresh state, so anything
  // shared with the second window would show up there.
  click(findItem(first, QStringLiteral("languageButton")));
  typeIntoCodeEntry(first, QStringLiteral("AB-12"));

  QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([this] { return factory_->windows().size() == 2; }));
  // windows() lists the oldest first, so index 1 is the window just opened.
  QQuickWindow* second = factory_->windows().at(1);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
  settle(second);
  SetupState* secondState = stateOf(second);
  ASSERT_NE(secondState, firstState);
  EXPECT_FALSE(secondState->russian());
  EXPECT_EQ(secondState->code(), QString());
  EXPECT_EQ(second->size(), QSize(900, 584));
  EXPECT_TRUE(visibleTexts(second).contains(QStringLiteral("Your AI, right here.")));

  // The other direction: a change in the second window must not reach the first.
  secondState->setCode(QStringLiteral("XY"));
  EXPECT_TRUE(firstState->russian());
  EXPECT_EQ(firstState->code(), QStringLiteral("AB-12"));
  settle(first);
  EXPECT_TRUE(visibleTexts(first).contains(QString::fromUtf8("Ваш ИИ \u2014 рядом.")));
}

TEST_F(SetupWindowTest, ClosingAnIdleWindowReleasesItsState) {
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  // Becomes null when the state is deleted, which makes the deletion observable. `window` is a
  // plain pointer and must not be used once the window has been closed, because the factory
  // deletes it.
  QPointer<SetupState> state = stateOf(window);
  int released = 0;
  QObject::connect(factory_.get(), &SetupWindowFactory::allReleased, [&released] { ++released; });
  window->close();
  // The deletion is reached through the event loop, so it is waited for rather than expected right
  // after close().
  ASSERT_TRUE(waitUntil([&state] { return state.isNull(); }));
  EXPECT_TRUE(factory_->windows().isEmpty());
  EXPECT_EQ(released, 1);
}

TEST_F(SetupWindowTest, ClosingDuringAnInstallLetsItFinish) {
  installer_->outcome = Outcome::kBlock;
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  QPointer<SetupState> state = stateOf(window);
  bool delivered = false;
  bool deliveredBeforeRelease = false;
  QString error;
  int released = 0;
  // The error is copied while the result is being delivered, because the state is deleted
  // afterwards and can no longer be asked.
  QObject::connect(state, &SetupState::installFinished, [&] {
    delivered = true;
    error = state->error();
  });
  // Stores what `delivered` was at the moment of deletion. Comparing the two events after the fact
  // could not tell which came first.
  QObject::connect(state, &QObject::destroyed, [&] { deliveredBeforeRelease = delivered; });
  QObject::connect(factory_.get(), &SetupWindowFactory::allReleased, [&released] { ++released; });

  typeIntoCodeEntry(window, QStringLiteral("AB-12"));
  click(findItem(window, QStringLiteral("actionButton")));
  ASSERT_TRUE(state->busy());

  QPointer<QQuickWindow> closed = window;
  window->close();
  ASSERT_TRUE(waitUntil([&closed] { return closed.isNull(); }));
  // Leaves the event loop 50 ms more after the window has gone. Without it the next check could
  // pass merely because a wrongly scheduled deletion of the state had not yet been carried out.
  QTest::qWait(50);
  ASSERT_FALSE(state.isNull());
  EXPECT_TRUE(state->busy());
  // No window is left, yet the running install keeps its state counted, and that holds back
  // allReleased().
  EXPECT_EQ(factory_->liveStates(), 1);
  EXPECT_EQ(released, 0);

  // Lets the blocked installer return. It then reports the failure message, which is the error
  // expected below.
  installer_->gate.release();
  ASSERT_TRUE(waitUntil([&state] { return state.isNull(); }));
  EXPECT_TRUE(deliveredBeforeRelease);
  EXPECT_EQ(error, QString::fromUtf8(kFailureMessage));
  EXPECT_EQ(released, 1);
  EXPECT_EQ(factory_->liveStates(), 0);
}

}  // namespace
}  // namespace vesk::setup::testing
