// Helpers for end-to-end tests on the private desktop of run-in-desktop.sh:
// start applications, wait for them to be ready, look at them the way
// independent tools (xprop, xwininfo, libatspi) see them, and stop exactly
// what was started.
//
// Waits poll with a bounded timeout; nothing sleeps for a fixed time.
#ifndef VESK_TESTS_DESKTOP_DESKTOP_APPS_H_
#define VESK_TESTS_DESKTOP_DESKTOP_APPS_H_

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/tool_runner.h"

namespace vesk::testing {

// The bound of a wait on another application. Starting a Qt or GTK
// application, registering it for accessibility or having the window
// manager act takes seconds on a 2-core machine that is also compiling;
// 30 s is far beyond any of that, and a poll returns as soon as its
// condition holds, so the bound costs nothing when things work.
inline constexpr double kPollSeconds = 30;

// Calls `done` every 20 ms until it returns true or `seconds` have passed.
bool pollUntil(const std::function<bool()>& done, double seconds = kPollSeconds);

// An application started by a test, with a private HOME under /tmp, its
// standard output captured line by line and its standard error kept in a
// file. Destroying it stops the process (politely first, then by force)
// and removes the private folder; it never touches any other process.
class LaunchedApp {
 public:
  // Starts argv[0] (looked up in PATH when it has no "/") with the given
  // extra environment variables on top of the test's own environment.
  static std::unique_ptr<LaunchedApp> start(const std::vector<std::string>& argv,
                                            const std::map<std::string, std::string>& env = {});
  ~LaunchedApp();
  LaunchedApp(const LaunchedApp&) = delete;
  LaunchedApp& operator=(const LaunchedApp&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& home() const { return home_; }

  // Every complete line written to standard output so far.
  const std::vector<std::string>& lines();
  // Waits until `line` has been written (whole-line match); false at once
  // when the process ends without having written it.
  bool waitForLine(const std::string& line, double seconds = kPollSeconds);
  // Waits until the process has ended; true when it did.
  bool waitForExit(double seconds = kPollSeconds);
  bool running();
  std::string stderrText() const;

 private:
  LaunchedApp() = default;
  void drain();

  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string home_;
  std::string partial_;
  std::vector<std::string> lines_;
};

// The fixture application built with the tests (VESK_FIXTURE_PATH).
std::unique_ptr<LaunchedApp> startFixture(const std::vector<std::string>& args = {});

// Runs a command (looked up in PATH) to its end and gives its standard
// output ("" when it failed to start or hung past the runner's time-out).
// Standard error is discarded.
std::string runCommand(const std::vector<std::string>& argv, int* exitStatus = nullptr);

// --- The display as xprop and xwininfo report it ---------------------------

struct XWindowFacts {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;  // xwininfo's absolute upper-left and size
  std::optional<long> pid;                   // xprop _NET_WM_PID
  std::optional<std::string> title;          // xprop _NET_WM_NAME
  std::string mapState;                      // xwininfo "Map State"
};
std::optional<XWindowFacts> xWindowFacts(unsigned long window);
// xprop -root: the window ids of a WINDOW-list property, in order.
std::vector<unsigned long> xRootWindows(const std::string& property);
// Sets the root's _NET_ACTIVE_WINDOW to `window` as a window manager would,
// whatever `window` is (a window that has gone, for the readers of a stale
// value); true once the server has it.
bool setRootActiveWindow(unsigned long window);
// Writes a list of windows into a property of the root window, as any
// client may.
bool setRootWindows(const std::string& property, const std::vector<unsigned long>& windows);
// The root window's id (0 without a display).
unsigned long rootWindow();
// xprop: the atom names of an ATOM-list property ("_NET_WM_STATE").
std::vector<std::string> xAtoms(unsigned long window, const std::string& property);
// xprop WM_STATE's "window state" ("Normal", "Iconic", ...).
std::string xWmState(unsigned long window);

// Managed client windows of the process that are mapped (viewable), in
// _NET_CLIENT_LIST order, read with plain Xlib.
std::vector<unsigned long> mappedClientWindowsOf(pid_t pid);
// Waits until the process has `count` mapped client windows; gives them.
std::vector<unsigned long> waitForClientWindows(pid_t pid, size_t count = 1, double seconds = kPollSeconds);
// The managed client window with this exact _NET_WM_NAME.
std::optional<unsigned long> clientWindowNamed(const std::string& title);

// --- The accessibility registry as libatspi reports it --------------------

struct AccessibleWindow {
  std::string role;  // AT-SPI role name: "frame", "dialog", ...
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;  // screen extents
};
// True when an application with this pid is registered with the desktop.
bool isRegisteredAccessible(pid_t pid);
bool waitForAccessible(pid_t pid, double seconds = kPollSeconds);
// The application's top-level accessible objects with their extents.
std::vector<AccessibleWindow> accessibleWindowsOf(pid_t pid);
// Every element of the application with this AT-SPI role name and
// accessible name, with the extents its toolkit reports in screen
// coordinates (relative to its window on Wayland).
std::vector<AccessibleWindow> accessiblesNamed(pid_t pid, const std::string& role, const std::string& name);

// --- Windows the test makes itself ---------------------------------------

// A top-level window made with Xlib on its own connection, mapped at once
// and destroyed with the object.
struct TestWindowShape {
  std::string title = "vesk test window";
  int x = 40, y = 40, width = 120, height = 80;
  std::vector<std::string> types;  // _NET_WM_WINDOW_TYPE atom names
  bool overrideRedirect = false;
  bool setPid = true;              // _NET_WM_PID of this process...
  std::optional<unsigned long> claimedPid;  // ...or this value, any process's

};
class TestWindow {
 public:
  explicit TestWindow(const TestWindowShape& shape);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  unsigned long id() const { return id_; }
  // Waits until the window is viewable (and, for managed windows, in the
  // window manager's client list).
  bool waitMapped(double seconds = kPollSeconds);
  // Destroys the window now (id() stays, naming a window that is gone).
  void destroy();

 private:
  void* display_ = nullptr;
  unsigned long id_ = 0;
  bool managed_ = true;
  bool destroyed_ = false;
};

}  // namespace vesk::testing

#endif  // VESK_TESTS_DESKTOP_DESKTOP_APPS_H_
