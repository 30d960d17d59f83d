#include "setup/state/setup_state.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QChar>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <vector>

#include "setup/engine/install.h"
#include "setup/engine/preflight.h"

namespace vesk::setup {
namespace {

constexpr int kMaxCodeCharacters = 128;

bool isTrimmed(QChar c) {
  const char16_t u = c.unicode();
  if ((u >= 0x0009 && u <= 0x000D) || u == 0x0085) return true;
  switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      return false;
  }
}

// True when `text` has more than `limit` extended grapheme clusters. Stops
// counting once past the limit, so a pasted novel costs no more than a code.
bool longerThan(const QString& text, int limit) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without break rules, UTF-16 code units are an upper bound on clusters.
  if (U_FAILURE(status) || !clusters) return text.size() > limit;
  const icu::UnicodeString unicode(reinterpret_cast<const UChar*>(text.utf16()),
                                   static_cast<int32_t>(text.size()));
  clusters->setText(unicode);
  int count = 0;
  clusters->first();
  while (clusters->next() != icu::BreakIterator::DONE) {
    if (++count > limit) return true;
  }
  return false;
}

std::string homeFromUserDatabase() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  struct passwd entry;
  struct passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr) return {};
  return found->pw_dir;
}

}  // namespace

SetupState::SetupState(QObject* parent)
    : SetupState([](const std::string& code) { return Engine::install(code); }, homeFromUserDatabase, parent) {}

SetupState::SetupState(Installer installer, HomeProvider home, QObject* parent)
    : QObject(parent), installer_(std::move(installer)), home_(std::move(home)) {}

SetupState::~SetupState() = default;

void SetupState::setRussian(bool value) {
  russian_ = value;
  emit russianChanged();
  emit changed();
}

void SetupState::setCode(const QString& value) {
  code_ = value;
  emit codeChanged();
  emit changed();
}

void SetupState::setBusy(bool value) {
  busy_ = value;
  emit busyChanged();
  emit changed();
}

void SetupState::setCompleted(bool value) {
  completed_ = value;
  emit completedChanged();
  emit changed();
}

void SetupState::setError(const QString& value) {
  error_ = value;
  emit errorChanged();
  emit changed();
}

void SetupState::setShowCode(bool value) {
  showCode_ = value;
  emit showCodeChanged();
  emit changed();
}

bool SetupState::alreadyInstalled() const {
  const std::string home = home_ ? home_() : std::string();
  return Engine::entryExists(home + "/.vesk/state/device.json") ||
         Engine::entryExists(home + "/.vesk/runtime/v1/browser-bridge");
}

QString SetupState::trimmedCode(const QString& code) {
  qsizetype begin = 0;
  qsizetype end = code.size();
  // Every character to trim lies in the Basic Multilingual Plane, so looking
  // at single UTF-16 units is exact.
  while (begin < end && isTrimmed(code[begin])) ++begin;
  while (end > begin && isTrimmed(code[end - 1])) --end;
  return code.mid(begin, end - begin);
}

void SetupState::begin() {
  // busy is tested and set here, on the owning thread, before the work item
  // exists; that alone keeps installs to one at a time.
  if (busy_ || completed_ || alreadyInstalled()) return;
  const QString trimmed = trimmedCode(code_);
  if (trimmed.isEmpty() || longerThan(trimmed, kMaxCodeCharacters)) return;

  setBusy(true);
  setError(QString());
  setCode(QString());

  // The relay lives on this thread and is deleted only after it has handed
  // the result over, so the work item always posts to a live object. Through
  // the guard the delivery also copes with this object having been deleted
  // by its parent meanwhile, against the contract.
  auto* relay = new QObject;
  QPointer<SetupState> guard(this);
  Installer installer = installer_;
  std::string code = trimmed.toStdString();
  QThreadPool::globalInstance()->start(
      [relay, guard = std::move(guard), installer = std::move(installer), code = std::move(code)]() mutable {
        const InstallResult result = installer(code);
        QMetaObject::invokeMethod(
            relay,
            [relay, guard = std::move(guard), result]() {
              if (guard) {
                guard->deliver(result);
                if (guard && guard->releaseRequested_) delete guard.data();
              }
              relay->deleteLater();
            },
            Qt::QueuedConnection);
      });
}

void SetupState::deliver(const InstallResult& result) {
  setBusy(false);
  setCompleted(result.success);
  if (!result.success) setError(QString::fromStdString(result.message));
  emit installFinished();
}

void SetupState::releaseWhenIdle() {
  releaseRequested_ = true;
  if (!busy_) delete this;
}

}  // namespace vesk::setup
