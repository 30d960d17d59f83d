// SetupWindowFactory: opens setup windows, each with its own SetupState.
//
// Every window gets a fresh state object (English, empty code) created here
// without a parent and owned from C++; windows share nothing but the QML
// engine. Ctrl+N in any window asks the factory for another window.
//
// Closing a window deletes it and then calls releaseWhenIdle() on its state:
// a state whose install is still running lives on until the result has been
// delivered. An open window always has a live state, so allReleased(), emitted
// when the last state created here is deleted, means that no window is open
// and no install is running: the application may end without cutting one off.
//
// Lives on the GUI thread and needs a QGuiApplication.
#ifndef VESK_SETUP_WINDOW_SETUP_WINDOW_FACTORY_H_
#define VESK_SETUP_WINDOW_SETUP_WINDOW_FACTORY_H_

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

#include "setup/state/setup_state.h"

class QQmlComponent;
class QQuickWindow;

namespace vesk::setup {

class SetupWindowFactory : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Windows are opened by the application's one factory.")

 public:
  // Windows whose states run the real installer in the user's home folder.
  explicit SetupWindowFactory(QObject* parent = nullptr);
  // Windows whose states run `installer` and look for an existing
  // installation in the folder `home` returns.
  SetupWindowFactory(SetupState::Installer installer, SetupState::HomeProvider home, QObject* parent = nullptr);
  // Closes every open window (see closeAll()). A state whose install still
  // runs outlives the factory until its result arrives; call
  // waitUntilReleased() first to let it finish.
  ~SetupWindowFactory() override;

  // Creates and shows one window with a fresh state. nullptr when the window's
  // QML cannot be loaded (see errors()).
  QQuickWindow* openWindow();

  // The new-window command of every window.
  Q_INVOKABLE void newWindow();

  // The open windows, oldest first.
  QList<QQuickWindow*> windows() const;
  // The state object shown by `window`; nullptr for a window not opened here
  // or already closed.
  SetupState* stateOf(const QQuickWindow* window) const;
  // States created here and not yet deleted.
  int liveStates() const { return liveStates_; }

  // Deletes every open window and releases its state, as if each had been
  // closed by the user.
  void closeAll();

  // Runs the event loop until every state created here has been deleted;
  // returns at once when none is left. Waits for the open windows to be
  // closed too, so call closeAll() first when nobody is there to close them.
  void waitUntilReleased();

  // Messages of the last failed load of the window's QML.
  QStringList errors() const { return errors_; }

  QQmlEngine* engine() { return &engine_; }

 signals:
  void allReleased();

 private:
  struct Entry {
    QPointer<QQuickWindow> window;
    SetupState* state = nullptr;
  };

  SetupState* makeState();
  void closeWindow(QQuickWindow* window);
  void stateDestroyed();

  SetupState::Installer installer_;
  SetupState::HomeProvider home_;
  bool injected_ = false;
  QQmlEngine engine_;
  std::unique_ptr<QQmlComponent> component_;
  std::vector<Entry> entries_;
  int liveStates_ = 0;
  QStringList errors_;
};

}  // namespace vesk::setup

#endif  // VESK_SETUP_WINDOW_SETUP_WINDOW_FACTORY_H_
