// SetupState: the one object behind a setup window.
//
// The window's controls read and write its six published fields; begin()
// starts one install on the shared thread pool and publishes the outcome back
// on the thread that owns the object (the GUI thread).
//
// Every assignment to a published field emits its NOTIFY signal and then
// changed(), also when the stored value does not change: the window redraws
// from the new values on every assignment. alreadyInstalled is computed
// afresh on every read and notifies with changed(), so a binding on it is
// re-evaluated whenever any published field is assigned.
//
// Thread safety: the object belongs to the thread that created it; all reads,
// assignments and begin() happen there. The background work item touches no
// field; it only runs the installer and posts the result back.
//
// Lifetime: a running install keeps the object alive until its result has
// been delivered. A window that goes away calls releaseWhenIdle() instead of
// deleting the object.
#ifndef VESK_SETUP_STATE_SETUP_STATE_H_
#define VESK_SETUP_STATE_SETUP_STATE_H_

#include <QObject>
#include <QString>

#include <functional>

#include "setup/engine/install_result.h"

namespace vesk::setup {

class SetupState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool russian READ russian WRITE setRussian NOTIFY russianChanged)
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
  Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
  Q_PROPERTY(bool completed READ completed WRITE setCompleted NOTIFY completedChanged)
  Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
  Q_PROPERTY(bool showCode READ showCode WRITE setShowCode NOTIFY showCodeChanged)
  Q_PROPERTY(bool alreadyInstalled READ alreadyInstalled NOTIFY changed)

 public:
  // Runs one install with the trimmed code; called on a pool thread.
  using Installer = std::function<InstallResult(const std::string& code)>;
  // The current user's home folder.
  using HomeProvider = std::function<std::string()>;

  // The real installer (Engine::install without a test home) and the home
  // folder from the user database (not $HOME).
  explicit SetupState(QObject* parent = nullptr);
  // For tests: an injected installer and home folder.
  SetupState(Installer installer, HomeProvider home, QObject* parent = nullptr);
  ~SetupState() override;

  bool russian() const { return russian_; }
  QString code() const { return code_; }
  bool busy() const { return busy_; }
  bool completed() const { return completed_; }
  QString error() const { return error_; }
  bool showCode() const { return showCode_; }

  void setRussian(bool value);
  void setCode(const QString& value);
  void setBusy(bool value);
  void setCompleted(bool value);
  void setError(const QString& value);
  void setShowCode(bool value);

  // True when <home>/.vesk/state/device.json exists, or failing that
  // <home>/.vesk/runtime/v1/browser-bridge (file or folder). Not cached.
  bool alreadyInstalled() const;

  // Starts an install, or does nothing at all (see the refusal rules in the
  // implementation).
  Q_INVOKABLE void begin();

  // The code with white space and line breaks removed from both ends: general
  // category Z, U+0009..U+000D and U+0085.
  Q_INVOKABLE static QString trimmedCode(const QString& code);

  // Deletes the object now when no install runs, otherwise right after the
  // running install's result has been delivered.
  Q_INVOKABLE void releaseWhenIdle();

 signals:
  void russianChanged();
  void codeChanged();
  void busyChanged();
  void completedChanged();
  void errorChanged();
  void showCodeChanged();
  // Emitted after every assignment of any published field.
  void changed();
  // Emitted on the owning thread after an install's result has been applied.
  void installFinished();

 private:
  void deliver(const InstallResult& result);

  Installer installer_;
  HomeProvider home_;
  bool russian_ = false;
  QString code_;
  bool busy_ = false;
  bool completed_ = false;
  QString error_;
  bool showCode_ = false;
  bool releaseRequested_ = false;
};

}  // namespace vesk::setup

#endif  // VESK_SETUP_STATE_SETUP_STATE_H_
