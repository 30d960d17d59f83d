/*
 * Runs SetupState against a scripted installer and a throw-away home folder, checking what it
 * emits, when it refuses an install and how long it lives. A fake installer runs on the thread
 * pool and its result comes back as a queued call, so each test has to turn the event loop,
 * through a signal spy or drain(), before an outcome becomes visible. A gate in the fake holds an
 * install open while a test inspects the busy state. A recorder turns signals into a list of
 * strings, so order and values are compared together. The parameterized suites cover trimming,
 * refusal and the length limit; the single tests cover notification order, repeated installs and
 * deletion.
 */
#include "setup/state/setup_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <mutex>

#include "setup/engine/testing/scratch.h"

namespace vesk::setup {
namespace {

using testing::ScratchFolder;
using testing::writeFile;

// Keeps one QCoreApplication alive for the whole run, since queued calls, deferred deletion and
// the signal spies need its event dispatcher.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  // QCoreApplication takes argc by reference and goes on using argc and argv, so both are members
  // that live as long as app_ instead of locals of SetUp().
  int argc_ = 1;
  char name_[16] = "setup_state";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};
// The initializer registers the environment before main() runs the tests. GoogleTest takes
// ownership of the pointer, so nothing here deletes it.
[[maybe_unused]] auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Every notification in order, with the value of the field at that moment.
class Recorder {
 public:
  // The lambdas run directly inside the emit, so a field read there has the value just assigned.
  // The connections have no receiver object and hold this recorder's address, so it must stay
  // alive as long as the state can still emit.
  explicit Recorder(SetupState& s) {
    QObject::connect(&s, &SetupState::russianChanged, [this, &s] { add("russian=" + flag(s.russian())); });
    QObject::connect(&s, &SetupState::codeChanged, [this, &s] { add("code=" + s.code().toStdString()); });
    QObject::connect(&s, &SetupState::busyChanged, [this, &s] { add("busy=" + flag(s.busy())); });
    QObject::connect(&s, &SetupState::completedChanged, [this, &s] { add("completed=" + flag(s.completed())); });
    QObject::connect(&s, &SetupState::errorChanged, [this, &s] { add("error=" + s.error().toStdString()); });
    QObject::connect(&s, &SetupState::showCodeChanged, [this, &s] { add("showCode=" + flag(s.showCode())); });
    QObject::connect(&s, &SetupState::changed, [this] { add("changed"); });
    QObject::connect(&s, &SetupState::installFinished, [this] { add("finished"); });
  }
  // Leaves the list empty, so the next call returns just what was emitted since this one.
  std::vector<std::string> take() { return std::exchange(events_, {}); }

 private:
  static std::string flag(bool b) { return b ? "true" : "false"; }
  void add(std::string e) { events_.push_back(std::move(e)); }
  std::vector<std::string> events_;
};

// An installer that records the codes it got and, when gated, waits for the
// test to let it finish (at most ten seconds, so a fault cannot hang).
class FakeInstaller {
 public:
  explicit FakeInstaller(InstallResult result, bool gated = false) : result_(std::move(result)), gated_(gated) {}
  ~FakeInstaller() { open(); }

  // The returned function holds a pointer to this fake, so the fake must outlive every call of it.
  // The calls come from a pool thread, which is why the records are kept under the mutex.
  SetupState::Installer installer() {
    return [this](const std::string& code) {
      {
        std::lock_guard lock(mutex_);
        codes_.push_back(code);
        // Once true it stays true, so one call on the main thread is enough to show up after
        // several runs.
        onMainThread_ = onMainThread_ || QThread::currentThread() == QCoreApplication::instance()->thread();
      }
      // Waits outside the lock, so the test can call codes() while an install is held here.
      if (gated_) gate_.tryAcquire(1, 10000);
      return result_;
    };
  }
  // One run takes one permit, so a hundred let the held run and later ones through without opening
  // the gate again.
  void open() { gate_.release(100); }
  std::vector<std::string> codes() {
    std::lock_guard lock(mutex_);
    return codes_;
  }
  bool ranOnMainThread() {
    std::lock_guard lock(mutex_);
    return onMainThread_;
  }

 private:
  InstallResult result_;
  bool gated_;
  QSemaphore gate_;
  std::mutex mutex_;
  std::vector<std::string> codes_;
  bool onMainThread_ = false;
};

// The install runs real programs (the checksum tool, the installer
// script) on a worker thread: seconds on a loaded 2-core machine. The spy
// returns as soon as the signal arrives.
bool waitForFinish(SetupState& state) {
  // Creating the spy after begin() misses nothing: the result is a queued call on this thread and
  // cannot be delivered before wait() turns the event loop. Gives false when the time runs out.
  QSignalSpy finished(&state, &SetupState::installFinished);
  return finished.wait(30000);
}

// Lets every work item end and every posted delivery and deferred deletion
// happen, so nothing outlives the test.
void drain() {
  // The order matters. Workers must end first so that their results are posted, and
  // processEvents() then delivers them, which schedules the deletion of each relay.
  QThreadPool::globalInstance()->waitForDone(30000);
  QCoreApplication::processEvents();
  // Outside a running event loop processEvents() leaves deferred deletions pending, so they are
  // sent explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

const InstallResult kSuccess{true, "VESK is installed and the pairing completed"};
const InstallResult kRejected{false, "The pairing code was rejected or expired. Get a fresh code and try again."};

// TearDown() drains before the fixture's members go, so the home folder is still there while late
// deliveries run.
class SetupStateTest : public ::testing::Test {
 protected:
  void TearDown() override { drain(); }

  // Counts each lookup. SetupState calls this once per alreadyInstalled(), on the test's own
  // thread, so the counter needs no lock.
  SetupState::HomeProvider home() {
    return [this] {
      ++homeReads_;
      return home_.path();
    };
  }

  ScratchFolder home_;
  int homeReads_ = 0;
};

struct TrimCase {
  const char* name;
  // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
  // bytes of the struct.
  friend void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }
  QString input;
  QString trimmed;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesSeparatorsAndLineBreaksAtBothEndsOnly) {
  EXPECT_EQ(SetupState::trimmedCode(GetParam().input).toStdU16String(), GetParam().trimmed.toStdU16String());
}

// In the first case the input has 9 units: the start moves from 0 to 2 and the end from 9 to 7,
// which leaves the 5 units of AB-12. The case ending in U+0000 builds its expected value with an
// explicit length of 4, so the final NUL counts as content. The emoji is two surrogates, neither
// of which is a separator, so looking at single units stops at it correctly.
INSTANTIATE_TEST_SUITE_P(
    SetupState, TrimTest,
    ::testing::Values(
        TrimCase{"BlanksAndLineFeed", u"  AB-12 \n"_qs, u"AB-12"_qs},
        TrimCase{"ControlsNineToThirteenAndNel", u"\t\v\f\r\nAB\u0085"_qs, u"AB"_qs},
        TrimCase{"CategoryZ", u"\u00A0\u2000\u3000\u2028AB\u2029\u202F\u205F"_qs, u"AB"_qs},
        TrimCase{"InsideKept", u" A B\tC\u2028D "_qs, u"A B\tC\u2028D"_qs},
        // Format characters and other controls are not white space.
        TrimCase{"ZeroWidthSpaceKept", u"\u200BAB\uFEFF"_qs, u"\u200BAB\uFEFF"_qs},
        TrimCase{"OtherControlsKept", u"\u001CAB\u0000"_qs, QString::fromUtf16(u"\u001CAB\0", 4)},
        TrimCase{"SupplementaryKept", u" \U0001F600 "_qs, u"\U0001F600"_qs},
        TrimCase{"OnlyBlanks", u" \n\u3000\r\n"_qs, u""_qs},
        TrimCase{"Empty", u""_qs, u""_qs}),
    [](const auto& info) { return info.param.name; });

struct RefusalCase {
  const char* name;
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
  std::function<void(SetupState&, const std::string& home)> arrange;
  // Whether alreadyInstalled had to be read to refuse: the conditions are
  // tested in order, and busy and completed come before it.
  bool readsHome;
};

// SetupStateTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RefusalTest : public SetupStateTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RefusedBeginChangesNothing) {
  FakeInstaller fake(kSuccess);
  SetupState state(fake.installer(), home());
  state.setCode(u" AB-12 "_qs);
  GetParam().arrange(state, home_.path());
  const QString code = state.code();
  const bool busy = state.busy();
  const bool completed = state.completed();
  // Connected after the arranging, so the assignments that set up the case are not recorded.
  Recorder recorder(state);
  homeReads_ = 0;

  state.begin();
  // If begin() had wrongly started an install, this gives it time to run and leave its code in the
  // fake.
  drain();

  EXPECT_EQ(recorder.take(), std::vector<std::string>{});
  EXPECT_EQ(state.code(), code);
  EXPECT_EQ(state.busy(), busy);
  EXPECT_EQ(state.completed(), completed);
  EXPECT_EQ(fake.codes(), std::vector<std::string>{});
  // begin() evaluates busy, completed and alreadyInstalled() with short-circuit, so the first two
  // refuse without a home lookup, while the checks on the code come after it.
  EXPECT_EQ(homeReads_ > 0, GetParam().readsHome);
}

QString repeated(const QString& cluster, int times) { return cluster.repeated(times); }

INSTANTIATE_TEST_SUITE_P(
    SetupState, RefusalTest,
    ::testing::Values(
        RefusalCase{"Busy", [](SetupState& s, auto&) { s.setBusy(true); }, false},
        RefusalCase{"Completed", [](SetupState& s, auto&) { s.setCompleted(true); }, false},
        RefusalCase{"DeviceFileExists",
                    [](SetupState&, auto& home) { writeFile(home + "/.vesk/state/device.json", "{}"); }, true},
        RefusalCase{"BridgeFolderExists",
                    [](SetupState&, auto& home) {
                      // Writing a file inside makes browser-bridge itself a folder, which shows
                      // that a folder counts as well as a file.
                      writeFile(home + "/.vesk/runtime/v1/browser-bridge/socket", "");
                    },
                    true},
        RefusalCase{"EmptyCode", [](SetupState& s, auto&) { s.setCode(u""_qs); }, true},
        RefusalCase{"BlanksOnly", [](SetupState& s, auto&) { s.setCode(u"  \n\t\u3000 "_qs); }, true},
        RefusalCase{"Ascii129", [](SetupState& s, auto&) { s.setCode(repeated(u"a"_qs, 129)); }, true},
        RefusalCase{"Families129",
                    [](SetupState& s, auto&) {
                      s.setCode(repeated(u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs, 129));
                    },
                    true}),
    [](const auto& info) { return info.param.name; });

struct LengthCase {
  const char* name;
  friend void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }
  QString code;
  bool accepted;
};

class LengthTest : public SetupStateTest, public ::testing::WithParamInterface<LengthCase> {};

// Refusal is decided inside begin(), so the refused branch can check at once, without waiting. An
// accepted code must reach the installer trimmed and otherwise unchanged after the trip through
// UTF-8.
TEST_P(LengthTest, CountsUserPerceivedCharacters) {
  FakeInstaller fake(kSuccess);
  SetupState state(fake.installer(), home());
  state.setCode(GetParam().code);
  state.begin();
  if (GetParam().accepted) {
    ASSERT_TRUE(waitForFinish(state));
    ASSERT_EQ(fake.codes().size(), 1u);
    EXPECT_EQ(QString::fromStdString(fake.codes()[0]), SetupState::trimmedCode(GetParam().code));
  } else {
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(state.code(), GetParam().code);
  }
}

const QString kFamily = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_qs;  // 8 UTF-16 units, 1 cluster
const QString kFlag = u"\U0001F1F7\U0001F1FA"_qs;                           // 2 regional indicators
const QString kAccented = u"e\u0301"_qs;                                     // letter + combining mark

// The limit is 128 clusters, whatever their size: 128 families are 1024 UTF-16 units and pass,
// while the 129th cluster takes the count over the limit. Flags in a row are one long run of
// regional indicators, which pair up from the left, so 256 of them make 128 clusters. The last
// case has 132 units before trimming and 128 after.
INSTANTIATE_TEST_SUITE_P(
    SetupState, LengthTest,
    ::testing::Values(LengthCase{"Ascii128", repeated(u"a"_qs, 128), true},
                      LengthCase{"Ascii129", repeated(u"a"_qs, 129), false},
                      LengthCase{"Families128", repeated(kFamily, 128), true},
                      LengthCase{"Families129", repeated(kFamily, 129), false},
                      LengthCase{"Flags128", repeated(kFlag, 128), true},
                      LengthCase{"Flags129", repeated(kFlag, 129), false},
                      LengthCase{"Combining128", repeated(kAccented, 128), true},
                      LengthCase{"Combining129", repeated(kAccented, 129), false},
                      LengthCase{"TrimmedBeforeCounting", u"  "_qs + repeated(u"a"_qs, 128) + u" \n"_qs, true}),
    [](const auto& info) { return info.param.name; });

// russian is already false, error already empty and the second code equals the first, yet five
// assignments must give ten entries.
TEST_F(SetupStateTest, SettersNotifyEveryAssignmentThenChanged) {
  SetupState state(FakeInstaller(kSuccess).installer(), home());
  Recorder recorder(state);
  state.setRussian(false);
  state.setCode(u"x"_qs);
  state.setCode(u"x"_qs);
  state.setShowCode(true);
  state.setError(u""_qs);
  EXPECT_EQ(recorder.take(), (std::vector<std::string>{"russian=false", "changed", "code=x", "changed", "code=x",
                                                      "changed", "showCode=true", "changed", "error=",
                                                      "changed"}));
}

TEST_F(SetupStateTest, AcceptedBeginThenSuccess) {
  FakeInstaller fake(kSuccess, /*gated=*/true);
  SetupState state(fake.installer(), home());
  state.setCode(u"  AB-12 \n"_qs);
  Recorder recorder(state);

  state.begin();
  // Before the install has finished.
  EXPECT_EQ(recorder.take(),
            (std::vector<std::string>{"busy=true", "changed", "error=", "changed", "code=", "changed"}));
  EXPECT_EQ(state.code(), u""_qs);

  fake.open();
  ASSERT_TRUE(waitForFinish(state));
  // Success assigns no error, so there is no error entry between completed and finished.
  EXPECT_EQ(recorder.take(), (std::vector<std::string>{"busy=false", "changed", "completed=true", "changed",
                                                      "finished"}));
  EXPECT_EQ(fake.codes(), std::vector<std::string>{"AB-12"});
  EXPECT_FALSE(fake.ranOnMainThread());
  EXPECT_EQ(state.error(), u""_qs);

  // Done is final.
  state.setCode(u"CD-34"_qs);
  // completed refuses before the code is looked at, so the newly typed code stays in the field.
  state.begin();
  drain();
  EXPECT_EQ(fake.codes().size(), 1u);
  EXPECT_EQ(state.code(), u"CD-34"_qs);
}

TEST_F(SetupStateTest, FailureReportsTheMessageAndTheNextBeginEmptiesIt) {
  FakeInstaller fake(kRejected);
  SetupState state(fake.installer(), home());
  Recorder recorder(state);
  state.setCode(u"AB-12"_qs);
  state.begin();
  ASSERT_TRUE(waitForFinish(state));
  const std::string message = "error=" + kRejected.message;
  // The fake is not gated and may end at once, but its result waits for the event loop, so the
  // entries of begin() still come first. completed is assigned false although it already was.
  EXPECT_EQ(recorder.take(),
            (std::vector<std::string>{"code=AB-12", "changed", "busy=true", "changed", "error=", "changed", "code=",
                                      "changed", "busy=false", "changed", "completed=false", "changed", message,
                                      "changed", "finished"}));
  EXPECT_FALSE(state.completed());

  state.setCode(u"AB 13"_qs);
  // Throws away the entries of setCode(), so the next comparison starts at begin().
  recorder.take();
  state.begin();
  EXPECT_EQ(recorder.take(),
            (std::vector<std::string>{"busy=true", "changed", "error=", "changed", "code=", "changed"}));
  ASSERT_TRUE(waitForFinish(state));
  EXPECT_EQ(fake.codes(), (std::vector<std::string>{"AB-12", "AB 13"}));
}

TEST_F(SetupStateTest, OnlyOneInstallAtATime) {
  FakeInstaller fake(kRejected, /*gated=*/true);
  SetupState state(fake.installer(), home());
  state.setCode(u"first"_qs);
  state.begin();
  for (int i = 0; i < 50; ++i) {
    state.setCode(QString::number(i));
    state.begin();
    // Would deliver a result if one had been posted; with the gate shut the state has to stay busy
    // through all 50 attempts.
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(state.busy());
  EXPECT_EQ(state.code(), u"49"_qs) << "a refused begin keeps the typed code";
  fake.open();
  ASSERT_TRUE(waitForFinish(state));
  // Lets any second install that was wrongly queued run before the codes are compared.
  drain();
  EXPECT_EQ(fake.codes(), std::vector<std::string>{"first"});
}

TEST_F(SetupStateTest, AlreadyInstalledLooksAtTheHomeFolderEveryTime) {
  SetupState state(FakeInstaller(kSuccess).installer(), home());
  EXPECT_FALSE(state.alreadyInstalled());
  ::mkdir((home_ / ".vesk").c_str(), 0700);
  ::mkdir((home_ / ".vesk/state").c_str(), 0700);
  EXPECT_FALSE(state.alreadyInstalled()) << "the folder alone is no install";
  ::mkdir((home_ / ".vesk/state/device.json").c_str(), 0700);
  EXPECT_TRUE(state.alreadyInstalled()) << "any entry counts, a folder too";
  ::rmdir((home_ / ".vesk/state/device.json").c_str());
  // The answer goes back to false once the entry is gone, so it is not cached. With device.json
  // removed, the true result further down can come only from the bridge path.
  EXPECT_FALSE(state.alreadyInstalled());
  writeFile(home_ / ".vesk/runtime/v1/browser-bridge", "");
  EXPECT_TRUE(state.alreadyInstalled());
}

TEST_F(SetupStateTest, ReleaseWhileBusyWaitsForTheResult) {
  FakeInstaller fake(kSuccess, /*gated=*/true);
  // The QPointer turns null when the object is deleted, which lets the test observe a deletion it
  // does not make itself.
  QPointer<SetupState> state = new SetupState(fake.installer(), home());
  bool finished = false;
  QObject::connect(state, &SetupState::installFinished, [&finished, &state] {
    finished = true;
    EXPECT_FALSE(state.isNull()) << "the result is delivered to a live object";
  });
  state->setCode(u"AB-12"_qs);
  state->begin();
  // An install is running, so this just notes the request; the deletion follows after the result
  // is delivered.
  state->releaseWhenIdle();
  QCoreApplication::processEvents();
  ASSERT_FALSE(state.isNull());

  fake.open();
  // Created after the gate opens, yet early enough: both the delivery and the deletion happen on
  // this thread, inside wait().
  QSignalSpy destroyed(state.data(), &QObject::destroyed);
  ASSERT_TRUE(destroyed.wait(30000));
  EXPECT_TRUE(finished);
  EXPECT_TRUE(state.isNull());
}

TEST_F(SetupStateTest, ReleaseWhenIdleDeletesAtOnce) {
  QPointer<SetupState> state = new SetupState(FakeInstaller(kSuccess).installer(), home());
  state->releaseWhenIdle();
  // With nothing running the deletion happens inside the call, so no event loop is needed.
  EXPECT_TRUE(state.isNull());
}

TEST_F(SetupStateTest, DeletedByItsParentMidInstallDropsTheResult) {
  FakeInstaller fake(kSuccess, /*gated=*/true);
  auto* parent = new QObject;
  auto* state = new SetupState(fake.installer(), home(), parent);
  state->setCode(u"AB-12"_qs);
  state->begin();
  // Deletes the state as a child while its install is pending. The work item has its own copy of
  // the installer and a relay without a parent, so it can still finish; the guard is null by then
  // and the delivery is skipped.
  delete parent;
  fake.open();
  drain();  // the sanitizer build would catch a delivery to the dead object
  // The install itself is not cancelled; it runs to its end and just its result is dropped.
  EXPECT_EQ(fake.codes(), std::vector<std::string>{"AB-12"});
}

}  // namespace
}  // namespace vesk::setup
