/*
 * Checks the running-application record against a made-up /proc folder and one desktop entry, both
 * in a temporary folder. Tests call process() to lay out a pid's files, then build a record from
 * them with different hints. The test of termination changes those files afterwards and asks again
 * with the old record, and the sorting test needs no files at all.
 */
#include "platform/linux/proc/proc_running_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

// A /proc-like folder and a data folder with desktop entries.
class RunningAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vesk-running-app.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    proc_ = root_ + "/proc";
    fs::create_directories(root_ + "/data/applications");
    // The entry's id, org.example.Viewer, differs from its program, viewer. A process that runs
    // /usr/bin/viewer can therefore reach it only through the Exec line.
    std::ofstream(root_ + "/data/applications/org.example.Viewer.desktop")
        << "[Desktop Entry]\nType=Application\nExec=viewer %f\n";
    entries_ = DesktopEntries::load({root_ + "/data"});
  }
  void TearDown() override { fs::remove_all(root_); }

  // Lays out the stat and comm files of one process, and its exe link when a target is given.
  // Without a target the link is missing, which reads like an executable that may not be seen.
  void process(pid_t pid, const std::string& comm, char state, unsigned long long start,
               const std::string& exe = "") {
    fs::path dir = fs::path(proc_) / std::to_string(pid);
    fs::create_directories(dir);
    // The start time has to land in field 22. The state is field 3 and the 18 numbers after it are
    // fields 4 to 21, so `start` comes next.
    std::ofstream(dir / "stat") << pid << " (" << comm << ") " << state
                                << " 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " << start << " 0 0\n";
    std::ofstream(dir / "comm") << comm << "\n";
    // The target need not exist, because only the text of the link is read.
    if (!exe.empty()) fs::create_symlink(exe, dir / "exe");
  }

  std::string root_, proc_;
  DesktopEntries entries_;
};

TEST_F(RunningAppTest, NamePrefersTheAccessibleNameThenTheWindowClassThenComm) {
  // The name in comm is "viewer" and the class is "Viewer", so the case of the first letter tells
  // which source gave the name.
  process(10, "viewer", 'S', 500, "/usr/bin/viewer");
  struct Case {
    const char* what;
    RunningAppHints hints;
    std::string name;
  } cases[] = {
      {"accessible name", {"Image Viewer", {"viewer", "Viewer"}, std::nullopt}, "Image Viewer"},
      {"empty accessible name", {"", {"viewer", "Viewer"}, std::nullopt}, "Viewer"},
      {"window class", {std::nullopt, {"viewer", "Viewer"}, std::nullopt}, "Viewer"},
      {"comm", {std::nullopt, {}, std::nullopt}, "viewer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto app = makeRunningApp(10, c.hints, entries_, proc_);
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->localizedName, c.name);
    // The function that gives the name alone must agree with the full record for the same hints.
    EXPECT_EQ(localizedAppName(10, c.hints, proc_), c.name);
  }
}

TEST_F(RunningAppTest, BundleFieldsComeFromTheApplicationIdAndTheDesktopEntry) {
  process(10, "viewer", 'S', 500, "/usr/bin/viewer");
  process(11, "tool", 'S', 501, "/usr/bin/tool");
  std::string entry = root_ + "/data/applications/org.example.Viewer.desktop";

  // With no hints, the name of the executable is the one thing that can lead to the entry.
  auto byExe = makeRunningApp(10, {}, entries_, proc_);
  ASSERT_TRUE(byExe.has_value());
  EXPECT_EQ(byExe->pid, 10);
  EXPECT_EQ(byExe->startTime, 500u);
  EXPECT_EQ(byExe->executableURL, "/usr/bin/viewer");
  EXPECT_EQ(byExe->bundleIdentifier, "org.example.Viewer");
  EXPECT_EQ(byExe->bundleURL, entry);

  // The toolkit's id wins for the identifier; the entry still gives the URL.
  auto withId = makeRunningApp(10, {std::nullopt, {}, "org.example.ViewerApp"}, entries_, proc_);
  EXPECT_EQ(withId->bundleIdentifier, "org.example.ViewerApp");
  // No entry has the id org.example.ViewerApp, so the lookup went on to the executable's name and
  // found the file that way.
  EXPECT_EQ(withId->bundleURL, entry);

  // Pid 11 runs a program that no entry names. It is still an application, only without the two
  // bundle fields.
  auto unknown = makeRunningApp(11, {}, entries_, proc_);
  ASSERT_TRUE(unknown.has_value());
  EXPECT_FALSE(unknown->bundleIdentifier.has_value());
  EXPECT_FALSE(unknown->bundleURL.has_value());
}

TEST_F(RunningAppTest, GoneAndZombieProcessesAreNoApplications) {
  process(12, "dead", 'Z', 600);
  EXPECT_FALSE(makeRunningApp(12, {}, entries_, proc_).has_value());
  // Pid 13 was never laid out, so it has no folder to read.
  EXPECT_FALSE(makeRunningApp(13, {}, entries_, proc_).has_value());
  // No /proc/PID/exe (another user's process): the rest is still known.
  process(14, "other", 'S', 700);
  auto app = makeRunningApp(14, {}, entries_, proc_);
  ASSERT_TRUE(app.has_value());
  EXPECT_FALSE(app->executableURL.has_value());
}

TEST_F(RunningAppTest, TerminatedWhenGoneAZombieOrThePidIsReused) {
  process(20, "app", 'S', 1000);
  RunningApp app = *makeRunningApp(20, {}, entries_, proc_);
  EXPECT_FALSE(hasTerminated(app, proc_));

  RunningApp reused = app;
  reused.startTime = 999;  // the record of an earlier process with this pid
  EXPECT_TRUE(hasTerminated(reused, proc_));

  fs::remove_all(fs::path(proc_) / "20");
  // The start time is the same as before, so only the zombie state can make the answer true.
  process(20, "app", 'Z', 1000);
  EXPECT_TRUE(hasTerminated(app, proc_));

  fs::remove_all(fs::path(proc_) / "20");
  EXPECT_TRUE(hasTerminated(app, proc_));
}

TEST(SortByLaunch, ByStartTimeThenPid) {
  // The expected order follows from start times 1, 5, 9 and 9: pid 50, then 40, then the tied pair
  // with 30 before 35.
  std::vector<RunningApp> apps(4);
  apps[0].pid = 30, apps[0].startTime = 9;
  apps[1].pid = 40, apps[1].startTime = 5;
  apps[2].pid = 35, apps[2].startTime = 9;
  apps[3].pid = 50, apps[3].startTime = 1;
  sortByLaunch(apps);
  std::vector<pid_t> order;
  for (const RunningApp& a : apps) order.push_back(a.pid);
  EXPECT_EQ(order, (std::vector<pid_t>{50, 40, 30, 35}));
}

}  // namespace
}  // namespace vesk::platform
