// What a screen reader is told as the connect panel changes by itself: each
// change is said once, in the window's language, by an object of the role a
// screen reader speaks when it appears, and only after any move of the
// keyboard focus that the change brings (a move cuts short what is said).
#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "setup/window/testing/window_test_support.h"

namespace vesk::setup::testing {
namespace {

// One message as a screen reader finds it when the announcer appears.
struct Said {
  QString message;
  QString focus;  // object name of the item with the keyboard at that moment
  friend bool operator==(const Said&, const Said&) = default;
  friend void PrintTo(const Said& s, std::ostream* os) {
    *os << "\"" << s.message.toStdString() << "\" (focus " << s.focus.toStdString() << ")";
  }
};

enum class Start { kCode, kInstalled };
enum class Then { kNothing, kSucceed, kFail, kInstallationAppears };

struct AnnouncementCase {
  const char* name;
  bool russian;  // the language button is pressed first
  Start start;
  Then then;
  const char* atStart;  // what the window says as it opens, if anything
  std::vector<Said> said;
  friend void PrintTo(const AnnouncementCase& c, std::ostream* os) { *os << c.name; }
};

class AnnouncementsTest : public WindowTest, public ::testing::WithParamInterface<AnnouncementCase> {
 protected:
  // The window's announcer and what it has said last.
  static QQuickItem* announcerOf(QQuickWindow* window) { return findItem(window, QStringLiteral("announcer")); }

  // Records every appearance of an announcement from now on.
  void listen(QQuickWindow* window) {
    QQuickItem* announcer = announcerOf(window);
    ASSERT_NE(announcer, nullptr);
    ASSERT_EQ(announcer->childItems().size(), 2);
    for (QQuickItem* announcement : announcer->childItems()) {
      QObject::connect(announcement, &QQuickItem::visibleChanged, announcement, [this, window, announcement] {
        if (!announcement->isVisible()) return;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(announcement);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Notification);
        QQuickItem* focus = window->activeFocusItem();
        said_.push_back({iface->text(QAccessible::Name),
                         focus == nullptr ? QStringLiteral("<none>") : focus->objectName()});
      });
    }
  }

  std::vector<Said> said_;
};

TEST_P(AnnouncementsTest, EachChangeIsSaidOnceAfterTheFocusMoves) {
  const AnnouncementCase& c = GetParam();
  if (c.start == Start::kInstalled) markInstalled();
  installer_->outcome = c.then == Then::kFail ? Outcome::kFail : Outcome::kSucceed;
  QQuickWindow* window = open();
  ASSERT_NE(window, nullptr);
  settle(window);
  // What was said while the window opened is still there to read.
  QQuickItem* announcer = announcerOf(window);
  ASSERT_NE(announcer, nullptr);
  EXPECT_EQ(announcer->property("message").toString(), QString::fromUtf8(c.atStart == nullptr ? "" : c.atStart));
  if (c.atStart != nullptr) {
    EXPECT_EQ(window->activeFocusItem(), findItem(window, QStringLiteral("languageButton")));
  }
  listen(window);
  SetupState* state = stateOf(window);
  if (c.russian) {
    click(findItem(window, QStringLiteral("languageButton")));
    settle(window);
  }
  switch (c.then) {
    case Then::kSucceed:
    case Then::kFail:
      typeIntoCodeEntry(window, QStringLiteral("AB-12"));
      // From the keyboard: the button goes dim under the focus.
      findItem(window, QStringLiteral("actionButton"))->forceActiveFocus(Qt::TabFocusReason);
      QTest::keyClick(window, Qt::Key_Space);
      ASSERT_TRUE(waitUntil([state] { return !state->busy(); }));
      break;
    case Then::kInstallationAppears:
      markInstalled();
      typeIntoCodeEntry(window, QStringLiteral("A"));
      break;
    case Then::kNothing:
      break;
  }
  settle(window);
  settle(window);
  EXPECT_EQ(said_, c.said);
}

const char kConnectedEn[] = "You're connected! VESK was installed and the connection check passed.";
const char kConnectedRu[] = "Вы подключены! VESK установлен, проверка подключения пройдена.";
const char kInstalledEn[] =
    "VESK is already installed. Your account and current settings are protected. This wizard will not replace them.";
const char kInstalledRu[] = "VESK уже установлен. Ваш аккаунт и настройки защищены. Мастер их не заменит.";

Said said(const char* message, const char* focus) { return {QString::fromUtf8(message), QString::fromLatin1(focus)}; }

INSTANTIATE_TEST_SUITE_P(
    Panel, AnnouncementsTest,
    ::testing::Values(
        AnnouncementCase{"FailureEnglish", false, Start::kCode, Then::kFail, nullptr,
                         {said("Connecting securely…", "codeEntry"), said(kFailureMessage, "codeEntry")}},
        // The engine's message stays English; the rest follows the window.
        AnnouncementCase{"FailureRussian", true, Start::kCode, Then::kFail, nullptr,
                         {said("Русский", "codeEntry"), said("Подключаем…", "codeEntry"),
                          said(kFailureMessage, "codeEntry")}},
        AnnouncementCase{"SuccessEnglish", false, Start::kCode, Then::kSucceed, nullptr,
                         {said("Connecting securely…", "codeEntry"), said(kConnectedEn, "languageButton")}},
        AnnouncementCase{"SuccessRussian", true, Start::kCode, Then::kSucceed, nullptr,
                         {said("Русский", "codeEntry"), said("Подключаем…", "codeEntry"),
                          said(kConnectedRu, "languageButton")}},
        // The language switch is said also on the notice.
        AnnouncementCase{"InstalledAtStart", true, Start::kInstalled, Then::kNothing, kInstalledEn,
                         {said("Русский", "languageButton")}},
        AnnouncementCase{"InstallationAppearsRussian", true, Start::kCode, Then::kInstallationAppears, nullptr,
                         {said("Русский", "codeEntry"), said(kInstalledRu, "languageButton")}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vesk::setup::testing
