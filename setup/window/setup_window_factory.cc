/*
 * Opens setup windows from one QML component, pairs each with its own SetupState, and reports when
 * the last state is gone. openWindow() hands the state to the new window; hiding that window
 * queues closeWindow(), which deletes it and then lets the state go. A state may outlive its
 * window, so liveStates_ counts states, not windows, and allReleased() follows when it drops to
 * zero. waitUntilReleased() closes nothing itself, so closeAll() has to come first.
 */
#include "setup/window/setup_window_factory.h"

#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlError>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>

#include <utility>

// Generated with this library's QML module. Referring to it keeps the module's
// type registration in a static link, where nothing else names that object.
void qml_register_types_Vesk_Setup();

namespace vesk::setup {
namespace {

constexpr char kImportPath[] = "qrc:/qt/qml";
constexpr char kWindowUrl[] = "qrc:/qt/qml/Vesk/Setup/SetupWindow.qml";

QStringList messagesOf(const QList<QQmlError>& errors) {
  QStringList messages;
  for (const QQmlError& error : errors) messages.append(error.toString());
  return messages;
}

}  // namespace

SetupWindowFactory::SetupWindowFactory(QObject* parent) : QObject(parent) {
  // The volatile variable keeps the compiler from dropping the otherwise unused reference.
  volatile auto registration = &qml_register_types_Vesk_Setup;
  (void)registration;
  engine_.addImportPath(QString::fromLatin1(kImportPath));
  // A load error is not reported here; it stays in the component until openWindow() reads it.
  component_ = std::make_unique<QQmlComponent>(&engine_, QUrl(QString::fromLatin1(kWindowUrl)));
}

SetupWindowFactory::SetupWindowFactory(SetupState::Installer installer, SetupState::HomeProvider home,
                                       QObject* parent)
    : SetupWindowFactory(parent) {
  installer_ = std::move(installer);
  home_ = std::move(home);
  // makeState() goes by this flag, not by whether the functions are empty.
  injected_ = true;
}

SetupWindowFactory::~SetupWindowFactory() { closeAll(); }

SetupState* SetupWindowFactory::makeState() {
  auto* state = injected_ ? new SetupState(installer_, home_) : new SetupState();
  // Keeps the QML engine's garbage collector from deleting a state that C++ releases.
  QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
  ++liveStates_;
  connect(state, &QObject::destroyed, this, &SetupWindowFactory::stateDestroyed);
  return state;
}

QQuickWindow* SetupWindowFactory::openWindow() {
  errors_.clear();
  if (component_->isError()) {
    errors_ = messagesOf(component_->errors());
    return nullptr;
  }
  SetupState* state = makeState();
  // Initial properties are set before creation completes, so the window's bindings start with a
  // state in place.
  QObject* object = component_->createWithInitialProperties(
      {{QStringLiteral("setupState"), QVariant::fromValue<QObject*>(state)},
       {QStringLiteral("windows"), QVariant::fromValue<QObject*>(this)}});
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (window == nullptr) {
    errors_ = messagesOf(component_->errors());
    // Covers a failed creation, where deleting null does nothing, and a root object that is not a
    // window. It goes before the state it may read.
    delete object;
    state->releaseWhenIdle();
    return nullptr;
  }
  QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
  // Recorded before show(), so a later hide finds the entry.
  entries_.push_back({window, state});
  // Closing hides the window (nothing else hides one). It is deleted outside
  // its own close handling, once that is over.
  connect(window, &QWindow::visibleChanged, this, [this, guarded = QPointer<QQuickWindow>(window)](bool visible) {
    if (visible) return;
    QMetaObject::invokeMethod(
        this,
        [this, guarded] {
          if (guarded) closeWindow(guarded);
        },
        Qt::QueuedConnection);
  });
  window->show();
  return window;
}

void SetupWindowFactory::newWindow() { openWindow(); }

QList<QQuickWindow*> SetupWindowFactory::windows() const {
  QList<QQuickWindow*> open;
  for (const Entry& entry : entries_) {
    if (entry.window) open.append(entry.window);
  }
  return open;
}

SetupState* SetupWindowFactory::stateOf(const QQuickWindow* window) const {
  for (const Entry& entry : entries_) {
    if (entry.window == window) return entry.state;
  }
  return nullptr;
}

void SetupWindowFactory::closeWindow(QQuickWindow* window) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->window != window) continue;
    SetupState* state = it->state;
    // Taken out before the delete, so nothing triggered by it finds the entry; a repeated call for
    // this window does nothing.
    entries_.erase(it);
    // The window's bindings read the state until the window is gone.
    delete window;
    state->releaseWhenIdle();
    return;
  }
}

void SetupWindowFactory::closeAll() {
  // Empties the member first, so code run by the deletions sees no windows and a second closeAll()
  // has nothing to do.
  std::vector<Entry> entries = std::exchange(entries_, {});
  for (Entry& entry : entries) {
    delete entry.window.data();
    entry.state->releaseWhenIdle();
  }
}

void SetupWindowFactory::waitUntilReleased() {
  // With no live state no further signal would come, and the loop would never end.
  if (liveStates_ == 0) return;
  QEventLoop loop;
  connect(this, &SetupWindowFactory::allReleased, &loop, &QEventLoop::quit);
  loop.exec();
}

void SetupWindowFactory::stateDestroyed() {
  // Going from 2 to 1 is silent; going from 1 to 0 emits.
  if (--liveStates_ == 0) emit allReleased();
}

}  // namespace vesk::setup
