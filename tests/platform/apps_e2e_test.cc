// The running applications of LinuxPlatform against real Qt 6 and GTK 3
// applications: the list and its order, lookup by pid, pid reuse,
// activation and polite termination. Runs on the private desktop of
// tests/desktop/run-in-desktop.sh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/linux/linux_platform.h"
#include "platform/linux/proc/proc_stat.h"
#include "tests/desktop/desktop_apps.h"

namespace vesk::platform {
namespace {

using testing::LaunchedApp;

// Formats a window id the way it is handed to xprop and wmctrl below: 4194311 becomes "0x400007".
// The buffer has room to spare, since a 64-bit id needs at most 19 bytes with prefix and
// terminator.
std::string hex(unsigned long id) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%lx", id);
  return buffer;
}

// Returns a copy, not a pointer into the list, so callers may pass the temporary that
// runningApplications() returns and keep the result.
std::optional<RunningApp> findPid(const std::vector<RunningApp>& apps, pid_t pid) {
  for (const RunningApp& app : apps) {
    if (app.pid == pid) return app;
  }
  return std::nullopt;
}

// Ready means three things in turn: the fixture has printed its own pid, a client window exists,
// and its accessible object can be found. If one of them fails, the result is null and the
// unique_ptr lets go of the half-started application, so callers need only one check.
std::unique_ptr<LaunchedApp> startReadyFixture(const std::string& title) {
  auto app = testing::startFixture({"--title", title});
  if (!app || !app->waitForLine("ready " + std::to_string(app->pid()))) return nullptr;
  if (testing::waitForClientWindows(app->pid(), 1).empty() || !testing::waitForAccessible(app->pid())) return nullptr;
  return app;
}

// No "ready" line is awaited here; the window and the accessible object alone decide.
std::unique_ptr<LaunchedApp> startReadyWidgetFactory() {
  auto app = LaunchedApp::start({"gtk3-widget-factory"});
  if (!app || testing::waitForClientWindows(app->pid(), 1).empty() || !testing::waitForAccessible(app->pid())) {
    return nullptr;
  }
  return app;
}

// A process that is no application: no window, not registered.
std::unique_ptr<LaunchedApp> startPlainProcess() { return LaunchedApp::start({"sleep", "300"}); }

// Builds a record by hand from the pid and start time, leaving the other fields at their defaults.
// Tests can thus hand the platform a process that runningApplicationWithPid() would not return.
// The process must still exist, because the result of readProcStat() is dereferenced unchecked.
RunningApp recordOf(pid_t pid) {
  RunningApp app;
  app.pid = pid;
  app.startTime = readProcStat(pid)->startTime;
  return app;
}

// Launched one after the other, each ready before the next starts, so that
// their launch order is known.
class RunningApps : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests share these three applications and must leave them
  // running. A test that needs other windows or ends an application starts its own.
  static void SetUpTestSuite() {
    first_ = startReadyFixture("VESK Fixture First");
    ASSERT_TRUE(first_);
    gtk_ = startReadyWidgetFactory();
    ASSERT_TRUE(gtk_);
    last_ = startReadyFixture("VESK Fixture Last");
    ASSERT_TRUE(last_);
  }
  static void TearDownTestSuite() {
    // Static members outlive the suite; ownership is dropped here so that it does not last until
    // the test program exits.
    first_.reset();
    gtk_.reset();
    last_.reset();
  }
  static std::unique_ptr<LaunchedApp> first_, gtk_, last_;
};

std::unique_ptr<LaunchedApp> RunningApps::first_;
std::unique_ptr<LaunchedApp> RunningApps::gtk_;
std::unique_ptr<LaunchedApp> RunningApps::last_;

TEST_F(RunningApps, ListsTheApplicationsInLaunchOrderWithTheirNames) {
  LinuxPlatform platform;
  std::vector<RunningApp> apps = platform.runningApplications();
  std::vector<pid_t> order;
  for (const RunningApp& app : apps) {
    // Other applications on the desktop are skipped, but the platform's order is kept, so the
    // comparison below checks order as well as presence.
    if (app.pid == first_->pid() || app.pid == gtk_->pid() || app.pid == last_->pid()) order.push_back(app.pid);
  }
  EXPECT_EQ(order, (std::vector<pid_t>{first_->pid(), gtk_->pid(), last_->pid()}));
  // Launch order holds for the whole list.
  EXPECT_TRUE(std::is_sorted(apps.begin(), apps.end(), [](const RunningApp& a, const RunningApp& b) {
    // Equal start times fall back to the pid: pids 20 and 31 that both started at 500 must come as
    // 20, 31. The reverse order fails.
    return a.startTime < b.startTime || (a.startTime == b.startTime && a.pid < b.pid);
  }));

  auto fixture = findPid(apps, first_->pid());
  ASSERT_TRUE(fixture.has_value());
  EXPECT_EQ(fixture->localizedName, "vesk-fixture");
  // canonical() resolves symbolic links, so the expected path names the real executable even if
  // the configured path goes through a link.
  EXPECT_EQ(fixture->executableURL, std::filesystem::canonical(VESK_FIXTURE_PATH).string());
  EXPECT_FALSE(fixture->bundleIdentifier.has_value());
  EXPECT_FALSE(fixture->bundleURL.has_value());

  auto gtk = findPid(apps, gtk_->pid());
  ASSERT_TRUE(gtk.has_value());
  EXPECT_EQ(gtk->localizedName, "gtk3-widget-factory");
  EXPECT_EQ(gtk->executableURL, std::filesystem::canonical("/usr/bin/gtk3-widget-factory").string());
  // The expected identifier is read from the window itself, not written into the test. With
  // -notype xprop leaves out the property's type, so its whole output can be compared, final
  // newline included.
  auto appId = testing::runCommand(
      {"xprop", "-id", hex(testing::mappedClientWindowsOf(gtk_->pid()).front()), "-notype", "_GTK_APPLICATION_ID"});
  EXPECT_EQ(appId, "_GTK_APPLICATION_ID = \"" + gtk->bundleIdentifier.value_or("") + "\"\n");
  EXPECT_EQ(gtk->bundleURL, "/usr/share/applications/gtk3-widget-factory.desktop");
}

TEST_F(RunningApps, FindsAnApplicationByPidAndNothingElse) {
  LinuxPlatform platform;
  auto listed = findPid(platform.runningApplications(), gtk_->pid());
  ASSERT_TRUE(listed.has_value());
  // Compares the complete records: lookup by pid must agree with the list in more than the pid.
  EXPECT_EQ(platform.runningApplicationWithPid(gtk_->pid()), listed);

  auto plain = startPlainProcess();
  ASSERT_TRUE(plain);
  EXPECT_FALSE(platform.runningApplicationWithPid(plain->pid()).has_value());
  // The test process is alive but is no listed application, so being a running process is not
  // enough.
  EXPECT_FALSE(platform.runningApplicationWithPid(getpid()).has_value());
  EXPECT_FALSE(platform.runningApplicationWithPid(0).has_value());
  EXPECT_FALSE(findPid(platform.runningApplications(), plain->pid()).has_value());
}

TEST_F(RunningApps, ARecordOfAnEarlierProcessWithTheSamePidIsTerminated) {
  LinuxPlatform platform;
  auto app = platform.runningApplicationWithPid(first_->pid());
  ASSERT_TRUE(app.has_value());
  EXPECT_FALSE(platform.isTerminated(*app));
  RunningApp earlier = *app;
  // Imitates pid reuse without having to provoke it: the pid is still alive, so only the differing
  // start time can show that this record belongs to another process.
  earlier.startTime -= 1;
  EXPECT_TRUE(platform.isTerminated(earlier));
}

TEST_F(RunningApps, ActivationBringsTheApplicationToTheFront) {
  LinuxPlatform platform;
  // The first application comes round again at the end, which also covers returning to one that
  // has been in front before.
  for (LaunchedApp* target : {first_.get(), gtk_.get(), last_.get(), first_.get()}) {
    SCOPED_TRACE(target->pid());
    auto app = platform.runningApplicationWithPid(target->pid());
    ASSERT_TRUE(app.has_value());
    ASSERT_TRUE(platform.activate(*app, kActivateAllWindows | kActivateIgnoringOtherApps));
    // Read once, without polling: the activation must have taken effect when activate() returns.
    // Comparing the one active window with the full list of mapped windows works because each of
    // these applications shows a single window.
    EXPECT_EQ(testing::xRootWindows("_NET_ACTIVE_WINDOW"), testing::mappedClientWindowsOf(target->pid()));
    auto front = platform.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, target->pid());
  }
}

TEST_F(RunningApps, ActivatingBringsEveryWindowForwardWithTheFrontOneActive) {
  auto twoWindows = testing::startFixture({"--title", "VESK Fixture Two", "--open-second"});
  ASSERT_TRUE(twoWindows);
  auto windows = testing::waitForClientWindows(twoWindows->pid(), 2);
  ASSERT_EQ(windows.size(), 2u);
  // Another application in front of both. wmctrl only asks: until the
  // window manager has done it, the fixture may still be active, and the
  // activation below would find its work done before it starts.
  const unsigned long other = testing::mappedClientWindowsOf(gtk_->pid()).front();
  testing::runCommand({"wmctrl", "-i", "-a", hex(other)});
  ASSERT_TRUE(testing::pollUntil(
      [&] { return testing::xRootWindows("_NET_ACTIVE_WINDOW") == std::vector<unsigned long>{other}; }, 10));

  LinuxPlatform platform;
  ASSERT_TRUE(platform.activate(recordOf(twoWindows->pid()), kActivateAllWindows | kActivateIgnoringOtherApps));
  std::vector<unsigned long> stacking = testing::xRootWindows("_NET_CLIENT_LIST_STACKING");
  ASSERT_GE(stacking.size(), 2u);
  // The window manager lists stacking from bottom to top, so the last two entries are the
  // frontmost windows. Which of the two is higher is left open, hence both lists are sorted: a
  // stack ending in 9, 7 matches windows 7 and 9, and the next check then requires 7 to be active.
  std::vector<unsigned long> topTwo(stacking.end() - 2, stacking.end());
  std::sort(topTwo.begin(), topTwo.end());
  std::sort(windows.begin(), windows.end());
  EXPECT_EQ(topTwo, windows);
  EXPECT_EQ(testing::xRootWindows("_NET_ACTIVE_WINDOW").front(), stacking.back());
}

TEST(Activation, AProcessWithoutWindowsCannotBeActivatedOrTerminated) {
  auto plain = startPlainProcess();
  ASSERT_TRUE(plain);
  LinuxPlatform platform;
  // The record is made by hand because looking up a process without windows finds nothing.
  EXPECT_FALSE(platform.activate(recordOf(plain->pid()), kActivateAllWindows | kActivateIgnoringOtherApps));
  EXPECT_FALSE(platform.terminate(recordOf(plain->pid())));
  // A polite request only: the process is left running.
  EXPECT_TRUE(plain->running());
}

TEST(Termination, AskingTheFixtureToQuitEndsIt) {
  auto fixture = startReadyFixture("VESK Fixture Quit");
  ASSERT_TRUE(fixture);
  LinuxPlatform platform;
  auto app = platform.runningApplicationWithPid(fixture->pid());
  ASSERT_TRUE(app.has_value());
  ASSERT_TRUE(platform.terminate(*app));
  // The fixture's own "quit" line shows that it handled the request itself and was not simply
  // killed.
  EXPECT_TRUE(fixture->waitForLine("quit"));
  EXPECT_TRUE(fixture->waitForExit());
  // Checked only after the exit has been seen, since the application acts on the request in its
  // own time. The record taken beforehand must now count as terminated, and a second request on it
  // must fail.
  EXPECT_TRUE(platform.isTerminated(*app));
  EXPECT_FALSE(platform.terminate(*app));
}

TEST(Termination, AskingTheWidgetFactoryToQuitClosesItsWindow) {
  auto gtk = startReadyWidgetFactory();
  ASSERT_TRUE(gtk);
  // Noted before the request, because afterwards the window may no longer be there to ask for.
  unsigned long window = testing::mappedClientWindowsOf(gtk->pid()).front();
  LinuxPlatform platform;
  auto app = platform.runningApplicationWithPid(gtk->pid());
  ASSERT_TRUE(app.has_value());
  ASSERT_TRUE(platform.terminate(*app));
  EXPECT_TRUE(testing::pollUntil([&] {
    auto clients = testing::xRootWindows("_NET_CLIENT_LIST");
    // Holds once the window manager has dropped this window from its list; other clients may stay.
    // The process must then exit as well.
    return std::find(clients.begin(), clients.end(), window) == clients.end();
  }));
  EXPECT_TRUE(gtk->waitForExit());
}

}  // namespace
}  // namespace vesk::platform
