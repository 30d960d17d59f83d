// Test support for the setup window: a factory whose windows install with a
// scripted installer in a throw-away home folder, and helpers to find, press
// and photograph what a window shows. Offscreen, software rendering.
#ifndef VESK_SETUP_WINDOW_TESTING_WINDOW_TEST_SUPPORT_H_
#define VESK_SETUP_WINDOW_TESTING_WINDOW_TEST_SUPPORT_H_

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSemaphore>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "setup/state/setup_state.h"
#include "setup/window/setup_window_factory.h"

namespace vesk::setup::testing {

// How the scripted installer ends an install.
enum class Outcome { kSucceed, kFail, kBlock };

inline constexpr char kFailureMessage[] = "Installer failed with exit status 3.";

// The installer handed to the windows' states. Runs on a pool thread.
struct ScriptedInstaller {
  Outcome outcome = Outcome::kSucceed;
  // kBlock waits here for a release before it fails.
  QSemaphore gate;
  std::mutex mutex;
  std::vector<std::string> codes;

  std::vector<std::string> calls();
};

// A window fixture: a factory with a scripted installer and a fresh home
// folder under /tmp, removed afterwards. TearDown lets any blocked install
// finish and waits until every state has been released.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens a window and waits until it is exposed and active.
  QQuickWindow* open();
  SetupState* stateOf(QQuickWindow* window) { return factory_->stateOf(window); }

  // Creates <home>/.vesk/state/device.json.
  void markInstalled();

  std::shared_ptr<ScriptedInstaller> installer_ = std::make_shared<ScriptedInstaller>();
  std::unique_ptr<SetupWindowFactory> factory_;
  QString home_;
};

// The first item below `root` (itself included) with that object name.
QQuickItem* findItem(QQuickItem* root, const QString& objectName);
QQuickItem* findItem(QQuickWindow* window, const QString& objectName);

// The texts of every visible text item of the window, placeholders included.
QStringList visibleTexts(QQuickWindow* window);

// Presses and releases the left button at the centre of `item`.
void click(QQuickItem* item);

// Gives the code entry focus and types `text` into it.
void typeIntoCodeEntry(QQuickWindow* window, const QString& text);

// Types ASCII `text` into whatever has the window's focus.
void typeText(QQuickWindow* window, const QString& text);

// Runs the event loop until `condition` holds; false after 30 seconds.
bool waitUntil(const std::function<bool()>& condition);

// Lets queued work and a few frames go by.
void settle(QQuickWindow* window);

// Saves the window's picture as <build>/screenshots/<name>.png.
void saveScreenshot(QQuickWindow* window, const QString& name);

}  // namespace vesk::setup::testing

#endif  // VESK_SETUP_WINDOW_TESTING_WINDOW_TEST_SUPPORT_H_
