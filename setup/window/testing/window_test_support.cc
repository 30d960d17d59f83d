/*
 * Builds a window factory whose install step is a lambda that logs the code and then succeeds,
 * fails or blocks as the test chose, and drives the resulting windows with synthetic input. The
 * test thread and the install worker share one ScriptedInstaller: its mutex guards the code list,
 * its semaphore holds a blocked install. Tests set the outcome before they trigger an install,
 * then poll with waitUntil, since results arrive through the event loop.
 */
#include "setup/window/testing/window_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include <cstdlib>

namespace vesk::setup::testing {

std::vector<std::string> ScriptedInstaller::calls() {
  std::lock_guard lock(mutex);
  return codes;
}

void WindowTest::SetUp() {
  // mkdtemp overwrites the six X characters in place, so the buffer must be writable and holds the
  // final path afterwards.
  QByteArray pattern = QDir::tempPath().toUtf8() + "/vesk-window-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  home_ = QString::fromUtf8(pattern);
  // The lambda captures its own shared_ptr rather than the fixture, so a worker still running
  // keeps the installer alive.
  std::shared_ptr<ScriptedInstaller> installer = installer_;
  const std::string home = home_.toStdString();
  factory_ = std::make_unique<SetupWindowFactory>(
      [installer](const std::string& code) {
        {
          // This scope ends before the outcome is acted on: a blocked install must not hold the
          // mutex, or calls() would hang with it.
          std::lock_guard lock(installer->mutex);
          installer->codes.push_back(code);
        }
        switch (installer->outcome) {
          case Outcome::kSucceed:
            return InstallResult{true, "Installed."};
          case Outcome::kFail:
            return InstallResult{false, kFailureMessage};
          case Outcome::kBlock:
            installer->gate.acquire();
            return InstallResult{false, kFailureMessage};
        }
        return InstallResult{};
      },
      [home] { return home; });
}

// The order matters. Permits come first, because a worker stuck in acquire() would keep its state
// from being released; the home folder goes last, once no install can still use it. Each blocked
// install takes one permit, so three of them leave 97.
void WindowTest::TearDown() {
  installer_->gate.release(100);
  factory_->closeAll();
  factory_->waitUntilReleased();
  factory_.reset();
  QDir(home_).removeRecursively();
}

QQuickWindow* WindowTest::open() {
  QQuickWindow* window = factory_->openWindow();
  // Not an ASSERT, which cannot be used in a function that returns a value; callers get null and
  // must check it.
  EXPECT_NE(window, nullptr) << factory_->errors().join('\n').toStdString();
  if (window == nullptr) return nullptr;
  window->requestActivate();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  settle(window);
  return window;
}

void WindowTest::markInstalled() {
  ASSERT_TRUE(QDir(home_).mkpath(QStringLiteral(".vesk/state")));
  QFile file(home_ + QStringLiteral("/.vesk/state/device.json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{}");
}

QQuickItem* findItem(QQuickItem* root, const QString& objectName) {
  if (root == nullptr) return nullptr;
  if (root->objectName() == objectName) return root;
  // Depth first: a match deep inside an earlier sibling wins over a later sibling itself.
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = findItem(child, objectName)) return found;
  }
  return nullptr;
}

QQuickItem* findItem(QQuickWindow* window, const QString& objectName) {
  return findItem(window->contentItem(), objectName);
}

namespace {

void collectTexts(QQuickItem* item, QStringList& texts) {
  // Skips the whole subtree: a child of a fully transparent item still reports its own opacity as
  // 1.
  if (!item->isVisible() || item->opacity() == 0) return;
  if (item->inherits("QQuickText")) texts.append(item->property("text").toString());
  for (QQuickItem* child : item->childItems()) collectTexts(child, texts);
}

}  // namespace

QStringList visibleTexts(QQuickWindow* window) {
  QStringList texts;
  collectTexts(window->contentItem(), texts);
  return texts;
}

void click(QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void typeIntoCodeEntry(QQuickWindow* window, const QString& text) {
  QQuickItem* entry = findItem(window, QStringLiteral("codeEntry"));
  ASSERT_NE(entry, nullptr);
  entry->forceActiveFocus();
  ASSERT_TRUE(entry->hasActiveFocus());
  typeText(window, text);
}

void typeText(QQuickWindow* window, const QString& text) {
  // toLatin1 gives 0 for a character outside Latin-1, such as the euro sign, so such text cannot
  // be typed this way.
  for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

// The scripted installer runs on a worker thread and the window answers
// through the event loop: seconds on a 2-core machine that is also
// compiling. qWaitFor returns as soon as the condition holds.
bool waitUntil(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30000); }

void settle(QQuickWindow* window) {
  QCoreApplication::processEvents();
  // A null or hidden window gets no repaint and no wait, just the event processing.
  if (window != nullptr && window->isVisible()) {
    QMetaObject::invokeMethod(window, &QQuickWindow::update);
    QTest::qWait(30);
  }
  QCoreApplication::processEvents();
}

void saveScreenshot(QQuickWindow* window, const QString& name) {
  const QString dir = QStringLiteral(VESK_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  settle(window);
  const QImage image = window->grabWindow();
  ASSERT_FALSE(image.isNull());
  ASSERT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

}  // namespace vesk::setup::testing
