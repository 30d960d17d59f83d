// The Linux platform's window half over a window system held in memory: the
// window list, the frontmost application, activate and terminate, with no
// accessibility bus to reach. The windows belong to this test's own
// process, so that /proc has a live owner to describe.
#include "platform/linux/linux_platform.h"
#include "platform/linux/window_system_choice.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/windows/testing/memory_window_system.h"

namespace vesk::platform {
namespace {

using Window = MemoryWindowSystem::Window;

// Points every variable through which the platform could reach a bus or a
// home folder at an empty folder of the test's own, and puts them back.
class IsolatedEnvironment {
 public:
  // Saves the six variables before changing them, so that the destructor can undo the change. The
  // object has to exist before the code under test reads the environment, and has to outlive that
  // code.
  IsolatedEnvironment() {
    // mkdtemp writes the chosen suffix over the X's, so the template has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/vesk-linux-platform-XXXXXX";
    folder_ = mkdtemp(pattern);
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XDG_RUNTIME_DIR", "HOME",
                             "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      // A later setenv or unsetenv may invalidate getenv's pointer, so the value is copied. A
      // missing variable is kept as nullopt, apart from one that is set but empty.
      const char* value = getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("AT_SPI_BUS_ADDRESS");
    // XDG_DATA_DIRS is pointed at the folder and not unset: xdgDataDirs falls back to
    // /usr/local/share:/usr/share when it is missing or empty, and the entries installed on the
    // machine could then change the names the tests see.
    for (const char* name : {"XDG_RUNTIME_DIR", "HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      setenv(name, folder_.c_str(), 1);
    }
  }
  ~IsolatedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the test process.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Gives each test a fresh LinuxPlatform over a MemoryWindowSystem. A test describes the desktop by
// filling windows_->stack, front window first, then calls platform_ and compares its answer, or
// the log in windows_->requests, with what it expects.
class LinuxPlatformWindowsTest : public ::testing::Test {
 protected:
  LinuxPlatformWindowsTest() {
    auto windows = std::make_unique<MemoryWindowSystem>();
    // The raw pointer is taken before the move, because `windows` is null afterwards.
    windows_ = windows.get();
    platform_ = std::make_unique<LinuxPlatform>(std::move(windows));
  }

  // windowClass holds the instance and then the class; the tests expect the second, "Editor", as
  // the application's name.
  Window ours(WindowId id, Rect bounds, bool minimized = false) {
    Window w;
    w.id = id;
    w.pid = getpid();
    w.title = "Window " + std::to_string(id);
    w.bounds = bounds;
    w.minimized = minimized;
    w.windowClass = {"editor", "Editor"};
    return w;
  }

  // ASSERT_TRUE cannot be used in a function that returns a value, so a failed lookup is recorded
  // and an empty RunningApp is returned in place of reading an empty optional.
  RunningApp self() {
    std::optional<RunningApp> app = platform_->runningApplicationWithPid(getpid());
    EXPECT_TRUE(app.has_value());
    return app.value_or(RunningApp{});
  }

  // Declared before platform_ so that it is destroyed after it: the variables come back once the
  // platform is gone.
  IsolatedEnvironment environment_;
  // Not owned: platform_ holds the window system, and this pointer is valid for as long as
  // platform_ keeps it.
  MemoryWindowSystem* windows_ = nullptr;
  std::unique_ptr<LinuxPlatform> platform_;
};

// Both pointers are dereferenced unchecked, so callers first assert that the list exists and how
// long it is.
const Dict& entry(const Value& list, std::size_t i) { return *list.asList()->at(i).asDict(); }

TEST_F(LinuxPlatformWindowsTest, WindowListGivesEveryWindowFrontToBackWithItsOwner) {
  Window popUp = ours(9, {40, 50, 120, 30});
  popUp.popUp = true;
  popUp.layer = kLayerPopUp;
  // pid is left unset, which stands for a window whose owner is not known.
  Window stranger;
  stranger.id = 4;
  stranger.title = "No owner";
  stranger.bounds = {0, 0, 10, 10};
  windows_->stack = {popUp, ours(1, {10, 20, 300, 200}), stranger, ours(2, {5, 6, 70, 80}, true)};

  // Options 0 filter nothing, so all four windows come back in stack order: 9, 1, 4, 2, the
  // minimised one included.
  std::optional<Value> all = platform_->copyWindowList(0, 0);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->asList()->size(), 4u);
  const Dict& front = entry(*all, 0);
  EXPECT_EQ(front.at(kWindowNumber), Value(std::int64_t{9}));
  EXPECT_EQ(front.at(kWindowLayer), Value(kLayerPopUp));
  const Dict& main = entry(*all, 1);
  EXPECT_EQ(main.at(kWindowNumber), Value(std::int64_t{1}));
  EXPECT_EQ(main.at(kWindowOwnerPID), Value(std::int64_t{getpid()}));
  EXPECT_EQ(main.at(kWindowName), Value("Window 1"));
  EXPECT_EQ(main.at(kWindowLayer), Value(kLayerNormal));
  EXPECT_EQ(main.at(kWindowAlpha), Value(1.0));
  EXPECT_EQ(main.at(kWindowBounds), Value(dictFromRect({10, 20, 300, 200})));
  // No accessibility bus answers: the owner is named by its windows' class.
  EXPECT_EQ(main.at(kWindowOwnerName), Value("Editor"));
  // A missing owner shows as missing keys, not as a pid of 0 or an empty name.
  const Dict& unowned = entry(*all, 2);
  EXPECT_EQ(unowned.count(kWindowOwnerPID), 0u);
  EXPECT_EQ(unowned.count(kWindowOwnerName), 0u);

  std::optional<Value> onScreen = platform_->copyWindowList(kWindowListOnScreenOnly, 0);
  ASSERT_TRUE(onScreen);
  EXPECT_EQ(onScreen->asList()->size(), 3u) << "the minimised window is not on screen";

  // The two flags filter together: of 9, 1, 4 and 2, the minimised 2 and the pop-up 9 drop out,
  // which leaves 1 and 4.
  std::optional<Value> identity = platform_->copyWindowList(kWindowListOnScreenOnly | kWindowListIdentityOnly, 0);
  ASSERT_TRUE(identity);
  ASSERT_EQ(identity->asList()->size(), 2u) << "pop-ups are never in the normal layer";
  const Dict& bare = entry(*identity, 0);
  EXPECT_EQ(bare.at(kWindowNumber), Value(std::int64_t{1}));
  // Window 1 has a title and an owner, so their absence here comes from the identity-only option
  // and not from lack of data.
  for (const char* key : {kWindowName, kWindowOwnerName, kWindowAlpha}) EXPECT_EQ(bare.count(key), 0u) << key;
}

TEST_F(LinuxPlatformWindowsTest, NoWindowListWithoutAWindowSystem) {
  // The stack is filled on purpose: the missing result then comes from `reachable` and not from a
  // desktop without windows.
  windows_->stack = {ours(1, {10, 20, 300, 200})};
  windows_->reachable = false;
  EXPECT_FALSE(platform_->copyWindowList(kWindowListOnScreenOnly, 0).has_value());
}

TEST_F(LinuxPlatformWindowsTest, FrontmostApplicationOwnsTheActiveWindow) {
  Window stranger;
  stranger.id = 4;
  stranger.bounds = {0, 0, 10, 10};
  windows_->stack = {ours(1, {10, 20, 300, 200}), stranger};

  struct Case {
    const char* what;
    std::optional<WindowId> active;
    bool found;
  };
  // The found case runs first on the same platform object, so an application remembered from it
  // would fail the three cases after it. Id 77 is in no window of the stack, and window 4 is there
  // but has no pid.
  for (const Case& c : {Case{"our window is active", 1, true}, Case{"nothing is active", std::nullopt, false},
                        Case{"the active window has no owner", 4, false},
                        Case{"the active window has gone", 77, false}}) {
    windows_->active = c.active;
    std::optional<RunningApp> front = platform_->frontmostApplication();
    EXPECT_EQ(front.has_value(), c.found) << c.what;
    if (front) {
      EXPECT_EQ(front->pid, getpid()) << c.what;
      EXPECT_EQ(front->localizedName, "Editor") << c.what;
    }
  }
}

TEST_F(LinuxPlatformWindowsTest, ActivateBringsForwardWhatTheUserCanSee) {
  struct Case {
    const char* what;
    std::vector<Window> stack;
    unsigned options;
    bool ignoresRequests;
    bool activated;
    // The exact log, in order, so an extra or reordered request fails the case too.
    std::vector<std::string> requests;
    std::optional<WindowId> activeAfter;
  };
  const Rect r{0, 0, 100, 100};
  // In the second case the stack 1, 2, 3 has 2 minimised, which leaves 1 and 3; asking back to
  // front gives "activate 3", "activate 1", and 1 ends up in front. In the last case the request
  // is logged but `active` stays empty, so activate has to report what happened and not merely
  // that it asked.
  const Case cases[] = {
      {"the front visible window only", {ours(1, r, true), ours(2, r), ours(3, r)}, 0, false, true, {"activate 2"}, 2},
      {"every visible window, back to front, the front one last",
       {ours(1, r), ours(2, r, true), ours(3, r)},
       kActivateAllWindows,
       false,
       true,
       {"activate 3", "activate 1"},
       1},
      {"all minimised: the front one is restored",
       {ours(1, r, true), ours(2, r, true)},
       kActivateAllWindows,
       false,
       true,
       {"activate 1"},
       1},
      {"no windows", {}, 0, false, false, {}, std::nullopt},
      {"a window manager that never activates", {ours(1, r), ours(2, r)}, 0, true, false, {"activate 1"}, std::nullopt},
  };
  // The application is looked up once, while it has a window. The cases then swap the stack, even
  // for an empty one, and the same RunningApp keeps standing for this process.
  windows_->stack = {ours(1, r)};
  const RunningApp app = self();
  for (const Case& c : cases) {
    windows_->stack = c.stack;
    // The previous case may have left a window active. Without the reset, the 1 left by the
    // all-minimised case would still be there for the cases that expect no active window.
    windows_->active.reset();
    windows_->ignoresRequests = c.ignoresRequests;
    windows_->requests.clear();
    EXPECT_EQ(platform_->activate(app, c.options), c.activated) << c.what;
    EXPECT_EQ(windows_->requests, c.requests) << c.what;
    EXPECT_EQ(windows_->active, c.activeAfter) << c.what;
  }
}

TEST_F(LinuxPlatformWindowsTest, TerminateAsksEveryWindowOfTheApplicationToClose) {
  Window other = ours(5, {0, 0, 50, 50});
  // Any pid other than the test's own will do; the test does not need such a process to exist.
  other.pid = getpid() + 1;
  windows_->stack = {ours(1, {0, 0, 100, 100}), other, ours(2, {0, 0, 100, 100}, true)};
  RunningApp app = self();
  // The application is the test's own process, so this has to work through close requests; a fatal
  // signal to the pid would end the test run.
  EXPECT_TRUE(platform_->terminate(app));
  EXPECT_EQ(windows_->requests, (std::vector<std::string>{"close 1", "close 2"}));
  // Closed windows leave the in-memory stack. The assert stops the test before front() could be
  // called on an empty one.
  ASSERT_EQ(windows_->stack.size(), 1u);
  EXPECT_EQ(windows_->stack.front().id, 5u);

  windows_->requests.clear();
  // The process itself still runs, so the refusal is due to its having no windows and not to its
  // having ended.
  EXPECT_FALSE(platform_->terminate(app)) << "no window left to ask";
}

TEST_F(LinuxPlatformWindowsTest, AnApplicationThatHasEndedIsNeitherActivatedNorClosed) {
  windows_->stack = {ours(1, {0, 0, 100, 100})};
  RunningApp earlier = self();
  // A later process that reuses the pid has another start time.
  earlier.startTime += 1;
  // The pid is alive and window 1 carries it, so the start time is the sole difference. The empty
  // request log below shows that neither call reached the window.
  EXPECT_TRUE(platform_->isTerminated(earlier));
  EXPECT_FALSE(platform_->activate(earlier, 0));
  EXPECT_FALSE(platform_->terminate(earlier));
  EXPECT_TRUE(windows_->requests.empty());
}

}  // namespace
}  // namespace vesk::platform

namespace vesk::platform {
namespace {

// Pins the order of the decision: an X11 session wins over a sway socket or desktop name, then the
// socket wins over the name, then the name picks KWin or GNOME Shell. What is left on Wayland is
// unknown, and with nothing set the answer is X11.
TEST(WindowSystemChoice, TheSessionDecides) {
  struct Case {
    const char* name;
    SessionEnvironment env;
    WindowSystemKind want;
  };
  // The environment's fields are, in order, the Wayland display, the session type, the sway socket
  // and the desktop names. Names are split at ":" and compared whole: "GNOME-Classic:GNOME"
  // matches by its second name, while "GNOME-Flashback:Unity" has no name equal to "GNOME".
  const Case cases[] = {
      {"X11 session", {std::nullopt, "x11", std::nullopt, std::nullopt}, WindowSystemKind::kX11},
      {"nothing said", {}, WindowSystemKind::kX11},
      {"sway", {"wayland-1", "wayland", "/run/user/1000/sway-ipc.sock", std::nullopt}, WindowSystemKind::kSway},
      {"sway, session type unset", {"wayland-1", std::nullopt, "/tmp/s.sock", std::nullopt}, WindowSystemKind::kSway},
      {"another compositor", {"wayland-0", "wayland", std::nullopt, std::nullopt}, WindowSystemKind::kUnknownWayland},
      {"Wayland session, display unset", {std::nullopt, "wayland", std::nullopt, std::nullopt},
       WindowSystemKind::kUnknownWayland},
      {"a stray sway socket on X11", {std::nullopt, "x11", "/tmp/s.sock", std::nullopt}, WindowSystemKind::kX11},
      {"Plasma", {"wayland-0", "wayland", std::nullopt, "KDE"}, WindowSystemKind::kKWin},
      {"Plasma, session type unset", {"wayland-0", std::nullopt, std::nullopt, "KDE"}, WindowSystemKind::kKWin},
      {"KDE among other names", {"wayland-0", "wayland", std::nullopt, "ubuntu:KDE"}, WindowSystemKind::kKWin},
      {"KDE first of several", {"wayland-0", "wayland", std::nullopt, "KDE:X-Custom"}, WindowSystemKind::kKWin},
      {"a name that only starts like KDE", {"wayland-0", "wayland", std::nullopt, "KDEish:X-Custom"},
       WindowSystemKind::kUnknownWayland},
      {"names are case-sensitive", {"wayland-0", "wayland", std::nullopt, "kde"}, WindowSystemKind::kUnknownWayland},
      {"an empty name in the list", {"wayland-0", "wayland", std::nullopt, "::X-Custom:"},
       WindowSystemKind::kUnknownWayland},
      {"Plasma on X11 is X11", {std::nullopt, "x11", std::nullopt, "KDE"}, WindowSystemKind::kX11},
      {"GNOME on Wayland", {"wayland-0", "wayland", std::nullopt, "GNOME"}, WindowSystemKind::kGnomeShell},
      {"GNOME named last", {"wayland-0", "wayland", std::nullopt, "ubuntu:GNOME"}, WindowSystemKind::kGnomeShell},
      {"GNOME named first", {"wayland-0", std::nullopt, std::nullopt, "GNOME:Foo"}, WindowSystemKind::kGnomeShell},
      {"GNOME Classic", {"wayland-0", "wayland", std::nullopt, "GNOME-Classic:GNOME"}, WindowSystemKind::kGnomeShell},
      {"GNOME on X11 is X11", {std::nullopt, "x11", std::nullopt, "GNOME"}, WindowSystemKind::kX11},
      {"a name that only starts like GNOME", {"wayland-0", "wayland", std::nullopt, "GNOME-Flashback:Unity"},
       WindowSystemKind::kUnknownWayland},
      {"GNOME in lower case", {"wayland-0", "wayland", std::nullopt, "gnome"}, WindowSystemKind::kUnknownWayland},
      {"sway's socket decides before GNOME's name", {"wayland-1", "wayland", "/tmp/s.sock", "GNOME"},
       WindowSystemKind::kSway},
      {"sway's socket decides before the desktop's name", {"wayland-1", "wayland", "/tmp/s.sock", "KDE"},
       WindowSystemKind::kSway},
  };
  for (const Case& c : cases) EXPECT_EQ(windowSystemKindFor(c.env), c.want) << c.name;
}

// An unknown compositor, and GNOME Shell whose extension does not answer
// (here: no session bus at all), list nothing and change nothing.
TEST(WindowSystemChoice, AWaylandDesktopThatCannotBeReadInventsNothingAndChangesNothing) {
  // Comes before chooseWindowSystem so that no session bus address is set when a window system is
  // built, and is destroyed after the loop is done.
  IsolatedEnvironment isolated;
  const SessionEnvironment sessions[] = {
      {"wayland-0", "wayland", std::nullopt, std::nullopt},
      {"wayland-0", "wayland", std::nullopt, "GNOME"},
  };
  for (const SessionEnvironment& session : sessions) {
    SCOPED_TRACE(session.currentDesktop.value_or("no desktop named"));
    std::unique_ptr<WindowSystem> windows = chooseWindowSystem(session);
    // An empty window list alone would also fit a desktop with nothing open; available() tells the
    // two apart.
    EXPECT_FALSE(windows->available());
    EXPECT_TRUE(windows->clientPositionsMayBeRelative());
    EXPECT_TRUE(windows->windows({}).empty());
    EXPECT_FALSE(windows->activeWindow());
    EXPECT_EQ(windows->move(1, {0, 0}), kAXErrorCannotComplete);
    EXPECT_EQ(windows->setMinimized(1, true), kAXErrorCannotComplete);
    EXPECT_FALSE(windows->requestActivate(1));
    EXPECT_FALSE(windows->requestClose(1));
    // The direct checks have to come before this move, which leaves `windows` null.
    LinuxPlatform platform(std::move(windows));
    EXPECT_FALSE(platform.copyWindowList(0, 0)) << "no window list, not an empty one";
  }
}

// A Plasma session whose KWin cannot be reached (no session bus here): no
// window list, not an empty one, and no request taken.
TEST(WindowSystemChoice, APlasmaDesktopWithoutKWinInventsNothing) {
  IsolatedEnvironment isolated;
  // By the table above, "KDE" on a Wayland display selects the KWin window system.
  std::unique_ptr<WindowSystem> windows = chooseWindowSystem({"wayland-0", "wayland", std::nullopt, "KDE"});
  EXPECT_FALSE(windows->available());
  EXPECT_TRUE(windows->clientPositionsMayBeRelative());
  EXPECT_TRUE(windows->windows({}).empty());
  EXPECT_FALSE(windows->activeWindow());
  // Accepts whichever error comes back, as long as the change is not reported as done.
  EXPECT_NE(windows->move(1, {0, 0}), kAXErrorSuccess);
  EXPECT_NE(windows->setMinimized(1, true), kAXErrorSuccess);
  EXPECT_FALSE(windows->requestActivate(1));
  EXPECT_FALSE(windows->requestClose(1));
  LinuxPlatform platform(std::move(windows));
  EXPECT_FALSE(platform.copyWindowList(0, 0)) << "no window list, not an empty one";
}

}  // namespace
}  // namespace vesk::platform
