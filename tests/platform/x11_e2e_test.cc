// The window list and the window operations of LinuxPlatform against real
// Qt 6 and GTK 3 windows, checked with xprop, xwininfo and libatspi.
// Runs on the private desktop of tests/desktop/run-in-desktop.sh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/linux/linux_platform.h"
#include "platform/linux/x11/x11_window_system.h"
#include "tests/desktop/desktop_apps.h"

namespace vesk::platform {
namespace {

using testing::AccessibleWindow;
using testing::LaunchedApp;
using testing::TestWindow;
using testing::TestWindowShape;

// Gives the id as wmctrl -i takes it and as trace output shows it. The longest result, for a
// 64-bit id, is "0x", 16 digits and the terminating null: 19 bytes, so 32 are enough.
std::string hex(unsigned long id) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%lx", id);
  return buffer;
}

// Puts the window in front through wmctrl, independently of the code under
// test, and waits until the window manager reports it active.
bool activateWithWmctrl(unsigned long window) {
  // With -i, wmctrl reads its window argument as a numeric id; without it, "0x..." would be looked
  // for in window titles.
  testing::runCommand({"wmctrl", "-i", "-a", hex(window)});
  // wmctrl only sends a request, so the property is polled until the window manager has acted. The
  // emptiness check comes first because front() of an empty vector is undefined.
  return testing::pollUntil([&] {
    auto active = testing::xRootWindows("_NET_ACTIVE_WINDOW");
    return !active.empty() && active.front() == window;
  });
}

// Types and override-redirect keep the defaults of TestWindowShape; a case that needs either fills
// in a shape itself, as LayersFollowTheWindowType does.
TestWindowShape plainWindow(const char* title, int x, int y, int width, int height) {
  TestWindowShape shape;
  shape.title = title;
  shape.x = x, shape.y = y, shape.width = width, shape.height = height;
  return shape;
}

// No answer, or an answer that is no list, becomes an empty list, so a caller sees a missing entry
// rather than dereferencing null. The list is returned by value and outlives the local it came
// from.
List windowList(LinuxPlatform& platform, std::uint32_t options) {
  auto list = platform.copyWindowList(options, 0);
  if (!list || !list->asList()) return {};
  return *list->asList();
}

// The result points into `list` and lives no longer than it does. Keep the list in a variable if
// the entry is to be read; a temporary list will do just for a comparison with nullptr.
const Dict* entryFor(const List& list, unsigned long window) {
  for (const Value& v : list) {
    const Dict* d = v.asDict();
    if (!d) continue;
    const Value* number = v.find(kWindowNumber);
    if (number && number->asInt() && static_cast<unsigned long>(*number->asInt()) == window) return d;
  }
  return nullptr;
}

// Keeps the order of the list, which is front to back, so front() is the topmost window. Entries
// without an integer number are skipped, and the result can be shorter than the list.
std::vector<unsigned long> idsOf(const List& list) {
  std::vector<unsigned long> ids;
  for (const Value& v : list) {
    if (const Value* n = v.find(kWindowNumber); n && n->asInt()) ids.push_back(static_cast<unsigned long>(*n->asInt()));
  }
  return ids;
}

// Missing or unreadable bounds become an all-zero Rect, which makes the comparison with a real
// window's geometry fail instead of the test crashing.
Rect boundsOf(const Dict& entry) {
  auto it = entry.find(kWindowBounds);
  if (it == entry.end()) return {};
  return rectFromDict(it->second).value_or(Rect{});
}

// Two Qt fixtures (the second with two windows) and the GTK 3 widget
// factory, shared by the cases of one suite.
class DesktopWithApps : public ::testing::Test {
 protected:
  // Runs once, before the first case of the suite. The cases share these processes and their
  // windows, so a case that changes the stacking or the focus leaves it changed for the next one.
  static void SetUpTestSuite() {
    fixtureA_ = testing::startFixture({"--title", "VESK Fixture A", "--position", "60,80", "--size", "420,380"});
    ASSERT_TRUE(fixtureA_ && fixtureA_->waitForLine("ready " + std::to_string(fixtureA_->pid())));
    fixtureB_ = testing::startFixture({"--title", "VESK Fixture B", "--position", "560,100", "--size", "360,340",
                                       "--open-second", "--second-title", "VESK Fixture B2"});
    ASSERT_TRUE(fixtureB_ && fixtureB_->waitForLine("ready " + std::to_string(fixtureB_->pid())));
    gtk_ = LaunchedApp::start({"gtk3-widget-factory"});
    ASSERT_TRUE(gtk_);
    // One, two and one windows: the four that ListsEveryWindowAsXwininfoAndXpropReportIt counts.
    // The cases call windowsOf(...).front() without waiting, so the windows have to be mapped
    // before this function returns.
    ASSERT_EQ(testing::waitForClientWindows(fixtureA_->pid(), 1).size(), 1u);
    ASSERT_EQ(testing::waitForClientWindows(fixtureB_->pid(), 2).size(), 2u);
    ASSERT_EQ(testing::waitForClientWindows(gtk_->pid(), 1).size(), 1u) << gtk_->stderrText();
    // A mapped window may not be on the accessibility bus yet, and
    // BoundsAgreeWithTheAccessibleWindowExtents reads from there without waiting.
    for (LaunchedApp* app : {fixtureA_.get(), fixtureB_.get(), gtk_.get()}) {
      ASSERT_TRUE(testing::waitForAccessible(app->pid())) << app->stderrText();
    }
  }
  // The pointers are static: without these resets the LaunchedApp objects would last through the
  // later suites, until the program's own statics are destroyed.
  static void TearDownTestSuite() {
    fixtureA_.reset();
    fixtureB_.reset();
    gtk_.reset();
  }

  // Asks again at each call, so the answer is what is mapped now and not what was mapped at
  // set-up.
  static std::vector<unsigned long> windowsOf(LaunchedApp& app) { return testing::mappedClientWindowsOf(app.pid()); }

  static std::unique_ptr<LaunchedApp> fixtureA_, fixtureB_, gtk_;
};

std::unique_ptr<LaunchedApp> DesktopWithApps::fixtureA_;
std::unique_ptr<LaunchedApp> DesktopWithApps::fixtureB_;
std::unique_ptr<LaunchedApp> DesktopWithApps::gtk_;

// Walks from the applications to their windows and looks each one up in the list, so a window
// missing from the list fails the case. Extra entries, such as the window manager's helpers, are
// not looked at.
TEST_F(DesktopWithApps, ListsEveryWindowAsXwininfoAndXpropReportIt) {
  LinuxPlatform platform;
  List list = windowList(platform, kWindowListOnScreenOnly | kWindowListExcludeDesktopElements);
  struct Expected {
    LaunchedApp* app;
    std::string owner;
  } apps[] = {{fixtureA_.get(), "vesk-fixture"}, {fixtureB_.get(), "vesk-fixture"},
              {gtk_.get(), "gtk3-widget-factory"}};
  int checked = 0;
  for (const Expected& e : apps) {
    for (unsigned long w : windowsOf(*e.app)) {
      SCOPED_TRACE(hex(w));
      auto facts = testing::xWindowFacts(w);
      ASSERT_TRUE(facts.has_value());
      const Dict* entry = entryFor(list, w);
      ASSERT_NE(entry, nullptr);
      // Window geometry is in whole pixels, which a double holds exactly, so plain equality needs
      // no tolerance here. The explicit casts are needed because braces refuse a narrowing
      // conversion from int.
      EXPECT_EQ(boundsOf(*entry), (Rect{double(facts->x), double(facts->y), double(facts->width),
                                        double(facts->height)}));
      ASSERT_TRUE(facts->pid.has_value());
      EXPECT_EQ(entry->at(kWindowOwnerPID), Value(static_cast<std::int64_t>(*facts->pid)));
      ASSERT_TRUE(facts->title.has_value());
      EXPECT_EQ(entry->at(kWindowName), Value(*facts->title));
      EXPECT_EQ(entry->at(kWindowOwnerName), Value(e.owner));
      EXPECT_EQ(entry->at(kWindowLayer), Value(kLayerNormal));
      EXPECT_EQ(entry->at(kWindowAlpha), Value(1.0));
      ++checked;
    }
  }
  // Guards the loops above: if windowsOf came back empty for an application, its checks would be
  // skipped without a failure. 1 + 2 + 1 windows make 4.
  EXPECT_EQ(checked, 4);
  // The titles the fixtures were given, so that a mix-up of windows shows.
  EXPECT_EQ(testing::xWindowFacts(windowsOf(*fixtureA_).front())->title, "VESK Fixture A");
}

TEST_F(DesktopWithApps, ListsWindowsFrontToBack) {
  LinuxPlatform platform;
  unsigned long a = windowsOf(*fixtureA_).front();
  unsigned long g = windowsOf(*gtk_).front();
  // The first window comes to the front twice, with the other in between. A list in a fixed order,
  // such as that of creation, cannot have the right window in front in all three rounds.
  for (unsigned long front : {a, g, a}) {
    SCOPED_TRACE(hex(front));
    ASSERT_TRUE(activateWithWmctrl(front));
    List list = windowList(platform, kWindowListOnScreenOnly | kWindowListExcludeDesktopElements);
    std::vector<unsigned long> listed = idsOf(list);
    // The managed windows in the window manager's own stacking order; the
    // window manager's own override-redirect helpers (listed too, wherever
    // they lie) stack above them.
    std::vector<unsigned long> stacking = testing::xRootWindows("_NET_CLIENT_LIST_STACKING");
    // The property runs from the bottom window to the top one, so it is read backwards: {g, b, a}
    // becomes {a, b, g}, the order of the platform's list.
    std::vector<unsigned long> expected(stacking.rbegin(), stacking.rend());
    std::vector<unsigned long> listedManaged;
    for (unsigned long w : listed) {
      // Filtering leaves the remaining windows in the order of the list; sorting or collecting
      // them in a set would lose what is being checked.
      if (std::find(expected.begin(), expected.end(), w) != expected.end()) listedManaged.push_back(w);
    }
    ASSERT_FALSE(listedManaged.empty());
    EXPECT_EQ(listedManaged.front(), front);
    // Comparing the whole vectors also shows that no managed window is missing or listed twice,
    // beyond the right one being in front.
    EXPECT_EQ(listedManaged, expected);
  }
}

TEST_F(DesktopWithApps, BoundsAgreeWithTheAccessibleWindowExtents) {
  LinuxPlatform platform;
  List list = windowList(platform, kWindowListOnScreenOnly | kWindowListExcludeDesktopElements);
  for (LaunchedApp* app : {fixtureA_.get(), fixtureB_.get(), gtk_.get()}) {
    std::vector<AccessibleWindow> accessible = testing::accessibleWindowsOf(app->pid());
    // Without equal counts, a window that has no accessible counterpart would go unnoticed, since
    // the loop below starts from the accessible ones.
    ASSERT_EQ(accessible.size(), windowsOf(*app).size());
    for (const AccessibleWindow& a : accessible) {
      SCOPED_TRACE(a.role + " '" + a.name + "' of " + std::to_string(app->pid()));
      int matches = 0;
      for (const Value& v : list) {
        const Value* pid = v.find(kWindowOwnerPID);
        if (!pid || *pid != Value(static_cast<std::int64_t>(app->pid()))) continue;
        Rect b = boundsOf(*v.asDict());
        // All four values may differ by up to 2 px, inclusive: an accessible x of 60 agrees with a
        // listed 62 but not with 63.
        if (std::abs(b.x - a.x) <= 2 && std::abs(b.y - a.y) <= 2 && std::abs(b.width - a.width) <= 2 &&
            std::abs(b.height - a.height) <= 2) {
          ++matches;
        }
      }
      // Zero means that the two sides disagree on the extents; two would mean that the extents no
      // longer tell the application's windows apart, or that a window is listed twice.
      EXPECT_EQ(matches, 1) << a.x << "," << a.y << " " << a.width << "x" << a.height;
    }
  }
}

#ifdef VESK_SETUP_PATH
// The Qt Quick window of the setup program: a third toolkit, whose window
// bounds must agree with its accessible extents as well.
TEST(WindowList, TheSetupWindowsBoundsAgreeWithItsAccessibleExtents) {
  auto setup = LaunchedApp::start({VESK_SETUP_PATH});
  ASSERT_TRUE(setup);
  auto windows = testing::waitForClientWindows(setup->pid(), 1);
  ASSERT_EQ(windows.size(), 1u) << setup->stderrText();
  ASSERT_TRUE(testing::waitForAccessible(setup->pid()));
  std::vector<AccessibleWindow> accessible;
  // A window can be on the bus before it has a size, hence the wait for a width above zero.
  // `accessible` is filled inside the poll, so the values compared below are the ones that met the
  // condition.
  ASSERT_TRUE(testing::pollUntil([&] {
    accessible = testing::accessibleWindowsOf(setup->pid());
    return accessible.size() == 1 && accessible.front().width > 0;
  }));
  LinuxPlatform platform;
  List list = windowList(platform, kWindowListOnScreenOnly | kWindowListExcludeDesktopElements);
  const Dict* entry = entryFor(list, windows.front());
  ASSERT_NE(entry, nullptr);
  Rect b = boundsOf(*entry);
  const AccessibleWindow& a = accessible.front();
  // The same tolerance of 2 px as for the other toolkits in
  // BoundsAgreeWithTheAccessibleWindowExtents.
  EXPECT_LE(std::abs(b.x - a.x), 2);
  EXPECT_LE(std::abs(b.y - a.y), 2);
  EXPECT_LE(std::abs(b.width - a.width), 2);
  EXPECT_LE(std::abs(b.height - a.height), 2);
}
#endif

TEST(WindowList, AOnePixelWindowIsListedWithItsSize) {
  TestWindow tiny(plainWindow("vesk tiny", 300, 300, 1, 1));
  ASSERT_TRUE(tiny.waitMapped());
  LinuxPlatform platform;
  List list = windowList(platform, kWindowListOnScreenOnly | kWindowListExcludeDesktopElements);
  const Dict* entry = entryFor(list, tiny.id());
  ASSERT_NE(entry, nullptr);
  auto facts = testing::xWindowFacts(tiny.id());
  // The place is taken from X and not from the requested 300,300, because a window manager may put
  // the client elsewhere, for instance to make room for a frame. The size has to be exactly 1 by
  // 1.
  EXPECT_EQ(boundsOf(*entry), (Rect{double(facts->x), double(facts->y), 1, 1}));
  // TestWindow belongs to this process, so the test itself is the owner to expect.
  EXPECT_EQ(entry->at(kWindowOwnerPID), Value(static_cast<std::int64_t>(getpid())));
}

TEST(WindowList, LayersFollowTheWindowType) {
  // The last row has no type at all, so the override-redirect flag alone has to lead to its layer.
  // Keep an override-redirect row last: the final check expects the window mapped last in front of
  // the managed ones and of the other override-redirect ones.
  struct Case {
    const char* title;
    std::vector<std::string> types;
    bool overrideRedirect;
    std::int64_t layer;
  } cases[] = {
      {"normal", {"_NET_WM_WINDOW_TYPE_NORMAL"}, false, kLayerNormal},
      {"dialog", {"_NET_WM_WINDOW_TYPE_DIALOG"}, false, kLayerNormal},
      {"dock", {"_NET_WM_WINDOW_TYPE_DOCK"}, false, kLayerDock},
      {"utility", {"_NET_WM_WINDOW_TYPE_UTILITY"}, false, kLayerUtility},
      {"menu", {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"}, true, kLayerMenu},
      {"popup menu", {"_NET_WM_WINDOW_TYPE_POPUP_MENU"}, true, kLayerMenu},
      {"tooltip", {"_NET_WM_WINDOW_TYPE_TOOLTIP"}, true, kLayerPopUp},
      {"combo", {"_NET_WM_WINDOW_TYPE_COMBO"}, true, kLayerPopUp},
      {"notification", {"_NET_WM_WINDOW_TYPE_NOTIFICATION"}, true, kLayerNotification},
      {"bare override-redirect", {}, true, kLayerPopUp},
  };
  std::vector<std::unique_ptr<TestWindow>> windows;
  int x = 20;
  for (const Case& c : cases) {
    TestWindowShape shape;
    shape.title = c.title;
    shape.types = c.types;
    shape.overrideRedirect = c.overrideRedirect;
    shape.x = x, shape.y = 600, shape.width = 60, shape.height = 40;
    // Windows 60 px wide at steps of 70 leave a gap of 10, so none is asked to cover another: the
    // first starts at x = 20, the tenth at 20 + 9 * 70 = 650.
    x += 70;
    windows.push_back(std::make_unique<TestWindow>(shape));
  }
  // Waits once all have been created. The list is a snapshot, so a window not yet mapped when it
  // is taken would be missing from it.
  for (auto& w : windows) ASSERT_TRUE(w->waitMapped());

  LinuxPlatform platform;
  List list = windowList(platform, kWindowListOnScreenOnly | kWindowListExcludeDesktopElements);
  // `windows` was filled in the order of `cases`, so one index serves both.
  for (size_t i = 0; i < windows.size(); ++i) {
    SCOPED_TRACE(cases[i].title);
    const Dict* entry = entryFor(list, windows[i]->id());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->at(kWindowLayer), Value(cases[i].layer));
    EXPECT_EQ(entry->at(kWindowName), Value(std::string(cases[i].title)));
  }
  // Override-redirect windows are shown above the managed ones: the last
  // one mapped is in front of everything.
  EXPECT_EQ(idsOf(list).front(), windows.back()->id());
}

// The window has to appear without the exclude option first; only then does its absence with the
// option show that the option removed it.
TEST(WindowList, DesktopWindowsAreLeftOutOnRequest) {
  TestWindowShape shape;
  shape.title = "vesk desktop";
  shape.types = {"_NET_WM_WINDOW_TYPE_DESKTOP"};
  TestWindow desktop(shape);
  ASSERT_TRUE(desktop.waitMapped());
  LinuxPlatform platform;
  List onScreen = windowList(platform, kWindowListOnScreenOnly);
  // `all` points into `onScreen`, which is why that list has a name while the second list below
  // can be a temporary.
  const Dict* all = entryFor(onScreen, desktop.id());
  ASSERT_NE(all, nullptr);
  EXPECT_NE(all->at(kWindowLayer), Value(kLayerNormal));
  EXPECT_EQ(entryFor(windowList(platform, kWindowListOnScreenOnly | kWindowListExcludeDesktopElements), desktop.id()),
            nullptr);
}

TEST(WindowList, MinimisedWindowsAreNotOnScreen) {
  TestWindow window(plainWindow("vesk minimised", 200, 200, 100, 60));
  ASSERT_TRUE(window.waitMapped());
  testing::runCommand({"xdotool", "windowminimize", std::to_string(window.id())});
  // Minimising is carried out by the window manager after xdotool's request, so WM_STATE is polled
  // before the list is read; a list taken too early could still have the window on screen.
  ASSERT_TRUE(testing::pollUntil([&] { return testing::xWmState(window.id()) == "Iconic"; }));
  LinuxPlatform platform;
  EXPECT_EQ(entryFor(windowList(platform, kWindowListOnScreenOnly), window.id()), nullptr);
  // Options of 0 ask for windows off screen too. Finding the window here shows that the on-screen
  // option left it out and that it was not lost altogether.
  EXPECT_NE(entryFor(windowList(platform, 0), window.id()), nullptr);
}

TEST(ActiveWindow, AStaleActiveWindowNamesNoApplication) {
  // A window of this process that the window manager made active, then
  // destroyed while this process keeps its connection: the server still
  // counts the dead window's id among this process's resources.
  TestWindow gone(plainWindow("vesk stale", 220, 220, 150, 150));
  ASSERT_TRUE(gone.waitMapped());
  ASSERT_TRUE(activateWithWmctrl(gone.id()));
  gone.destroy();
  // As openbox leaves it when an active application is killed.
  ASSERT_TRUE(testing::setRootActiveWindow(gone.id()));
  // The window manager may rewrite the property itself when the window goes. Without this check
  // the expectations below could pass on a property that no longer names the dead window.
  ASSERT_TRUE(testing::pollUntil([&] {
    auto active = testing::xRootWindows("_NET_ACTIVE_WINDOW");
    return !active.empty() && active.front() == gone.id();
  }));
  LinuxPlatform platform;
  // Both ways of asking are checked: the window system for the active window, and the platform for
  // the application that owns it. Neither may answer from an id whose window is gone.
  EXPECT_FALSE(platform.windowSystem().activeWindow().has_value());
  std::optional<RunningApp> front = platform.frontmostApplication();
  EXPECT_FALSE(front.has_value()) << "named pid " << front.value_or(RunningApp{}).pid << ", this test is "
                                  << getpid();
}

TEST(ActiveWindow, AMinimisedActiveWindowIsNotInFront) {
  // What a stale _NET_ACTIVE_WINDOW looks like when the dead window's id has
  // gone to a new client's window that starts minimised.
  TestWindow window(plainWindow("vesk iconic", 240, 240, 120, 80));
  ASSERT_TRUE(window.waitMapped());
  testing::runCommand({"xdotool", "windowminimize", std::to_string(window.id())});
  ASSERT_TRUE(testing::pollUntil([&] { return testing::xWmState(window.id()) == "Iconic"; }));
  // Written after the window has become Iconic, because minimising the active window makes the
  // window manager choose another active window, which could overwrite an earlier value.
  ASSERT_TRUE(testing::setRootActiveWindow(window.id()));
  LinuxPlatform platform;
  EXPECT_FALSE(platform.windowSystem().activeWindow().has_value());
  EXPECT_FALSE(platform.frontmostApplication().has_value());
}

TEST(WindowList, TheRootIsNoClientWhateverTheClientListSays) {
  TestWindow window(plainWindow("vesk listed", 260, 260, 120, 80));
  ASSERT_TRUE(window.waitMapped());
  std::vector<unsigned long> stacking = testing::xRootWindows("_NET_CLIENT_LIST_STACKING");
  ASSERT_FALSE(stacking.empty());
  const unsigned long root = testing::rootWindow();
  stacking.push_back(root);
  ASSERT_TRUE(testing::setRootWindows("_NET_CLIENT_LIST_STACKING", stacking));
  // Read back before the platform is asked: if the window manager had replaced the list in the
  // meantime, the root would be absent from it and the case would prove nothing.
  ASSERT_EQ(testing::xRootWindows("_NET_CLIENT_LIST_STACKING").back(), root);
  LinuxPlatform platform;
  const List all = windowList(platform, 0);
  EXPECT_EQ(entryFor(all, root), nullptr);
  // The odd entry is dropped alone; the real windows of the same property are still listed.
  EXPECT_NE(entryFor(all, window.id()), nullptr);
}

// --- The window system ----------------------------------------------------------

class WindowSystemTest : public ::testing::Test {
 protected:
  // One window serves all cases of the suite, and each leaves it where its last move or resize put
  // it. A case that needs the starting geometry therefore reads it first, and none may count on
  // the 100,100 and 400 by 360 given here.
  static void SetUpTestSuite() {
    fixture_ = testing::startFixture({"--title", "VESK Fixture Ops", "--position", "100,100", "--size", "400,360"});
    ASSERT_TRUE(fixture_ && fixture_->waitForLine("ready " + std::to_string(fixture_->pid())));
    auto windows = testing::waitForClientWindows(fixture_->pid(), 1);
    ASSERT_EQ(windows.size(), 1u);
    window_ = windows.front();
    ASSERT_TRUE(testing::waitForAccessible(fixture_->pid()));
  }
  static void TearDownTestSuite() { fixture_.reset(); }

  // When the application reports no window the result is a default one, so a poll on it simply
  // does not match yet, where front() of an empty vector would be undefined.
  static AccessibleWindow accessibleWindow() {
    auto windows = testing::accessibleWindowsOf(fixture_->pid());
    return windows.empty() ? AccessibleWindow{} : windows.front();
  }

  static std::unique_ptr<LaunchedApp> fixture_;
  static unsigned long window_;
};

std::unique_ptr<LaunchedApp> WindowSystemTest::fixture_;
unsigned long WindowSystemTest::window_ = 0;

TEST_F(WindowSystemTest, FindsTheClientWindowByPidAndAccessibleExtents) {
  LinuxPlatform platform;
  AccessibleWindow a = accessibleWindow();
  Rect extents{double(a.x), double(a.y), double(a.width), double(a.height)};
  WindowSystem& windows = platform.windowSystem();
  auto found = windows.windowFor(fixture_->pid(), screenQuery(extents));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->window, window_);
  // The bounds that come with the match have to equal those of a separate query for the same
  // window, so that a caller may use either.
  EXPECT_EQ(found->bounds, windows.bounds(found->window));
  // Within 2 px still matches; 3 px off, or another pid, does not.
  EXPECT_TRUE(windows.windowFor(fixture_->pid(),
                                screenQuery(Rect{extents.x + 2, extents.y - 2, extents.width, extents.height + 2})));
  EXPECT_FALSE(
      windows.windowFor(fixture_->pid(), screenQuery(Rect{extents.x + 3, extents.y, extents.width, extents.height})));
  EXPECT_FALSE(windows.windowFor(getpid(), screenQuery(extents)));
}

TEST_F(WindowSystemTest, MovesAndResizesSoThatTheAccessiblePositionIsTheRequestedOne) {
  LinuxPlatform platform;
  WindowSystem& ops = platform.windowSystem();
  // The window is made larger and then smaller, at a different place each time, so a fault that
  // shows in one direction alone is still caught.
  struct Case {
    Point to;
    Size size;
  } cases[] = {{{150, 170}, {500, 400}}, {{40, 60}, {320, 300}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.to.x) + "," + std::to_string(c.to.y));
    ASSERT_EQ(ops.move(window_, c.to), kAXErrorSuccess);
    // The very next read sees the new place.
    auto facts = testing::xWindowFacts(window_);
    EXPECT_EQ(facts->x, c.to.x);
    EXPECT_EQ(facts->y, c.to.y);
    // The place is checked again after the resize, since a size change must leave the client's
    // corner where the move put it, frame or no frame.
    ASSERT_EQ(ops.resize(window_, c.size), kAXErrorSuccess);
    facts = testing::xWindowFacts(window_);
    EXPECT_EQ(facts->width, c.size.width);
    EXPECT_EQ(facts->height, c.size.height);
    EXPECT_EQ(facts->x, c.to.x);
    EXPECT_EQ(facts->y, c.to.y);
    // The toolkit learns its new geometry from the server a moment later.
    EXPECT_TRUE(testing::pollUntil([&] {
      AccessibleWindow a = accessibleWindow();
      return a.x == c.to.x && a.y == c.to.y && a.width == c.size.width && a.height == c.size.height;
    }, 5));
  }
}

// A move sent with the maximised size would leave the window that large
// at its new place, mostly off screen.
TEST_F(WindowSystemTest, AMaximisedWindowMovesAtTheSizeItComesBackTo) {
  LinuxPlatform platform;
  // The size to come back to depends on the cases run before: after
  // MovesAndResizesSoThatTheAccessiblePositionIsTheRequestedOne it is 320 by 300, in a run of this
  // case alone the fixture's own. So it is read and not written down.
  auto before = testing::xWindowFacts(window_);
  ASSERT_TRUE(before);
  testing::runCommand({"wmctrl", "-i", "-r", std::to_string(window_), "-b", "add,maximized_vert,maximized_horz"});
  // Until openbox has written the state as well, the window is still
  // being maximised.
  ASSERT_TRUE(testing::pollUntil([&] {
    auto now = testing::xWindowFacts(window_);
    const std::vector<std::string> state = testing::xAtoms(window_, "_NET_WM_STATE");
    auto has = [&](const char* atom) { return std::find(state.begin(), state.end(), atom) != state.end(); };
    // Size and state change at different moments, so all three conditions have to hold together:
    // wider than before, and maximised both ways in _NET_WM_STATE.
    return now && now->width > before->width && has("_NET_WM_STATE_MAXIMIZED_VERT") &&
           has("_NET_WM_STATE_MAXIMIZED_HORZ");
  }));
  ASSERT_EQ(platform.windowSystem().move(window_, {90, 110}), kAXErrorSuccess);
  auto facts = testing::xWindowFacts(window_);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->x, 90);
  EXPECT_EQ(facts->y, 110);
  // The move has to take the window out of the maximised state. Coming from 320 by 300, it ends at
  // 90,110 with 320 by 300, and that at once: nothing is polled after move returns.
  EXPECT_EQ(facts->width, before->width);
  EXPECT_EQ(facts->height, before->height);
}

TEST_F(WindowSystemTest, MinimisesAndRestores) {
  LinuxPlatform platform;
  WindowSystem& ops = platform.windowSystem();
  auto before = testing::xWindowFacts(window_);
  // Taken while the window is shown; these extents are what the searches below use while it is
  // hidden.
  AccessibleWindow a = accessibleWindow();
  Rect extents{double(a.x), double(a.y), double(a.width), double(a.height)};
  // The second round shows that restoring left the window in a state from which it can be
  // minimised again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // isMinimized returns an optional, so this comparison also fails when it has no answer, which
    // EXPECT_FALSE on the optional would let pass.
    EXPECT_EQ(ops.isMinimized(window_), false);
    ASSERT_EQ(ops.setMinimized(window_, true), kAXErrorSuccess);
    EXPECT_EQ(testing::xWmState(window_), "Iconic");
    auto state = testing::xAtoms(window_, "_NET_WM_STATE");
    EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_HIDDEN"), state.end());
    EXPECT_EQ(ops.isMinimized(window_), true);
    // The window manager's animation is over: the hidden window is where it
    // was, and found again at once from its extents.
    auto hidden = testing::xWindowFacts(window_);
    EXPECT_EQ(std::make_pair(hidden->x, hidden->y), std::make_pair(before->x, before->y));
    auto found = [&](const Rect& r) {
      auto match = ops.windowFor(fixture_->pid(), screenQuery(r));
      // 0 is no window in X, so a failed search cannot equal window_ and shows as a plain
      // mismatch.
      return match ? match->window : WindowId{0};
    };
    EXPECT_EQ(found(extents), window_);
    // Should it have moved while hidden, its size still finds it.
    EXPECT_EQ(found(Rect{extents.x + 100, extents.y + 50, extents.width, extents.height}), window_);
    // Asking again changes nothing and succeeds.
    EXPECT_EQ(ops.setMinimized(window_, true), kAXErrorSuccess);

    ASSERT_EQ(ops.setMinimized(window_, false), kAXErrorSuccess);
    EXPECT_EQ(testing::xWmState(window_), "Normal");
    auto shown = testing::xWindowFacts(window_);
    // WM_STATE is a property the window manager writes, while the map state comes from the server;
    // both have to agree that the window is back.
    EXPECT_EQ(shown->mapState, "IsViewable");
    EXPECT_EQ(std::make_pair(shown->x, shown->y), std::make_pair(before->x, before->y));
    EXPECT_EQ(ops.isMinimized(window_), false);
  }
}

TEST_F(WindowSystemTest, RaisesAndActivates) {
  TestWindow other(plainWindow("vesk other", 120, 120, 300, 300));
  ASSERT_TRUE(other.waitMapped());
  // Another window is brought to the front first, so that raise has something to do: on a window
  // already in front it would pass without any effect.
  ASSERT_TRUE(activateWithWmctrl(other.id()));
  LinuxPlatform platform;
  ASSERT_EQ(platform.windowSystem().raise(window_), kAXErrorSuccess);
  // Raising covers both the focus and the stacking. The stacking list runs from bottom to top, so
  // the top window is its back(). Neither is polled: raise has to return after the change is
  // visible.
  EXPECT_EQ(testing::xRootWindows("_NET_ACTIVE_WINDOW"), std::vector<unsigned long>{window_});
  EXPECT_EQ(testing::xRootWindows("_NET_CLIENT_LIST_STACKING").back(), window_);
}

TEST_F(WindowSystemTest, AWindowThatIsGoneFailsEveryOperation) {
  TestWindow gone(plainWindow("vesk gone", 500, 500, 100, 100));
  ASSERT_TRUE(gone.waitMapped());
  gone.destroy();
  LinuxPlatform platform;
  WindowSystem& ops = platform.windowSystem();
  // The TestWindow object outlives its window and still gives the old id, which now names nothing
  // on the server.
  const auto ref = static_cast<WindowId>(gone.id());
  // A window that is gone has its own error, different from the kAXErrorCannotComplete of a
  // request that cannot be carried out, as when typing into a window that is not in front.
  EXPECT_EQ(ops.move(ref, {10, 10}), kAXErrorInvalidUIElement);
  EXPECT_EQ(ops.resize(ref, {50, 50}), kAXErrorInvalidUIElement);
  EXPECT_EQ(ops.setMinimized(ref, true), kAXErrorInvalidUIElement);
  EXPECT_EQ(ops.raise(ref), kAXErrorInvalidUIElement);
  // No answer, and not false: false would claim that the window exists and is shown.
  EXPECT_FALSE(ops.isMinimized(ref).has_value());
  // And the list goes on without it.
  EXPECT_EQ(entryFor(windowList(platform, 0), gone.id()), nullptr);
}

// The first element titled `title` under `root`, breadth first.
std::optional<Element> findTitled(Platform& platform, const Element& root, const std::string& title) {
  std::vector<Element> level = {root};
  // Goes at most 12 levels deep, so the search ends even if the tree leads back into itself. Going
  // level by level finds the shallowest match, and the first one among its siblings.
  for (int depth = 0; depth < 12 && !level.empty(); ++depth) {
    std::vector<Element> next;
    for (const Element& e : level) {
      Value name;
      if (platform.copyAttributeValue(e, "AXTitle", &name) == kAXErrorSuccess && name.asString() &&
          *name.asString() == title) {
        return e;
      }
      Value kids;
      // An element whose children cannot be read is passed over and the search goes on with the
      // others; applications may drop elements while the tree is being walked.
      if (platform.copyAttributeValue(e, "AXChildren", &kids) != kAXErrorSuccess || !kids.asList()) continue;
      for (const Value& k : *kids.asList()) {
        if (const Element* child = k.asElement()) next.push_back(*child);
      }
    }
    level = std::move(next);
  }
  return std::nullopt;
}

// Keys reach only the window that holds the focus, and the layout's own
// keys are left as they were.
TEST(WindowSystemTyping, TypesOnlyIntoTheFocusedWindowAndGivesTheKeysBack) {
  auto a = testing::startFixture({"--title", "VESK Typing A", "--position", "60,80", "--size", "420,380"});
  auto b = testing::startFixture({"--title", "VESK Typing B", "--position", "560,100", "--size", "360,340"});
  ASSERT_TRUE(a && a->waitForLine("ready " + std::to_string(a->pid())));
  ASSERT_TRUE(b && b->waitForLine("ready " + std::to_string(b->pid())));
  const std::vector<unsigned long> windowA = testing::waitForClientWindows(a->pid(), 1);
  const std::vector<unsigned long> windowB = testing::waitForClientWindows(b->pid(), 1);
  ASSERT_EQ(windowA.size(), 1u);
  ASSERT_EQ(windowB.size(), 1u);
  ASSERT_TRUE(activateWithWmctrl(windowA.front()));
  // Taken before the first key is typed; the last line of the case compares it with the keymap
  // afterwards.
  const std::string keymap = testing::runCommand({"xmodmap", "-pke"});

  LinuxPlatform platform;
  ASSERT_TRUE(testing::waitForAccessible(a->pid()));
  std::optional<Element> entry = findTitled(platform, platform.createApplication(a->pid()), "Name entry");
  ASSERT_TRUE(entry.has_value());
  // An active window is not enough: the entry itself needs the focus for the keys to end up as its
  // text, which the fixture reports in its "text ..." lines.
  ASSERT_EQ(platform.setAttributeValue(*entry, "AXFocused", Value(true)), kAXErrorSuccess);
  WindowSystem& ops = platform.windowSystem();
  std::vector<std::size_t> asked;
  // A batch has landed when the entry reports the text typed so far: the
  // next batch's keys must not be mapped before the application has read
  // this one's.
  auto landedIn = [&](LaunchedApp& app, const std::string& utf8) {
    // `utf8` is captured by copy because the argument is often a temporary that is gone by the
    // time typeText calls back. `app` and `asked` are captured by reference and have to outlive
    // the callback.
    return [&app, &asked, utf8](std::size_t typed) {
      asked.push_back(typed);
      std::size_t bytes = 0;
      for (std::size_t chars = 0; bytes < utf8.size(); ++bytes) {
        // Turns a number of characters into a number of bytes. A byte of the form 10xxxxxx
        // continues a character and is not counted. With "Жанна" and typed = 2, characters start
        // at bytes 0, 2 and 4; the one at byte 4 is the third, so the loop stops there and the
        // prefix is "Жа". If all characters are typed, the loop runs to the end.
        if ((static_cast<unsigned char>(utf8[bytes]) & 0xC0) != 0x80 && chars++ == typed) break;
      }
      return app.waitForLine("text " + utf8.substr(0, bytes));
    };
  };
  // Window B is not in front: nothing is typed anywhere.
  EXPECT_EQ(ops.typeText(static_cast<WindowId>(windowB.front()), U"zz", landedIn(*b, "zz")),
            kAXErrorCannotComplete);
  // `asked` is filled by the callback alone, so an empty one means that no batch was sent, not
  // merely that an error came back.
  EXPECT_TRUE(asked.empty());
  // A control character is no text to type.
  EXPECT_EQ(ops.typeText(static_cast<WindowId>(windowA.front()), U"a\nb", landedIn(*a, "a\nb")),
            kAXErrorIllegalArgument);
  // The "a" before the line break has not been typed either: the whole text is checked before the
  // first batch.
  EXPECT_TRUE(asked.empty());

  // Into A, whatever the characters, in batches each waited for; more
  // distinct characters than one batch holds.
  const std::u32string_view text = U"Жанна, grüße! €5 ~ abcdefghijklmnopqrstuvwxyz";
  // The same text as above in UTF-8; change both together. typeText counts the characters of the
  // first, and landedIn looks for that many in the second.
  const std::string utf8 = "Жанна, grüße! €5 ~ abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(ops.typeText(static_cast<WindowId>(windowA.front()), text, landedIn(*a, utf8)),
            kAXErrorSuccess);
  // With a single batch the waiting between batches would not be tried at all.
  ASSERT_GE(asked.size(), 2u);
  // The counts are running totals, not sizes of single batches, so the last one is the whole text:
  // 45 characters.
  EXPECT_EQ(asked.back(), text.size());
  // Here a line is expected not to come, so the full half second is spent waiting; a longer limit
  // would make a passing run slower.
  EXPECT_FALSE(b->waitForLine("text z", 0.5)) << "keys reached the window behind";
  EXPECT_EQ(testing::runCommand({"xmodmap", "-pke"}), keymap);
}

TEST(WindowSystemGtk, MovesAClientSideDecoratedWindow) {
  auto gtk = LaunchedApp::start({"gtk3-widget-factory"});
  ASSERT_TRUE(gtk);
  auto windows = testing::waitForClientWindows(gtk->pid(), 1);
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_TRUE(testing::waitForAccessible(gtk->pid()));
  LinuxPlatform platform;
  auto accessible = testing::accessibleWindowsOf(gtk->pid());
  ASSERT_EQ(accessible.size(), 1u);
  const AccessibleWindow& a = accessible.front();
  auto ref = platform.windowSystem().windowFor(
      gtk->pid(), screenQuery(Rect{double(a.x), double(a.y), double(a.width), double(a.height)}));
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(ref->window, windows.front());
  // The move names the place the accessible window should have, so the check below reads the
  // accessible side, and polls because the toolkit learns of its new place later.
  ASSERT_EQ(platform.windowSystem().move(ref->window, {30, 40}), kAXErrorSuccess);
  EXPECT_TRUE(testing::pollUntil([&] {
    auto now = testing::accessibleWindowsOf(gtk->pid());
    return now.size() == 1 && now.front().x == 30 && now.front().y == 40;
  }, 5));
}

// --- A display without a window manager --------------------------------------

// An X server of its own with no window manager on it, and DISPLAY pointing
// there for the duration of the test.
class WithoutWindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tries display numbers from 300 to 399 until one server is up. Assigning xvfb_ ends the loop;
    // a server that did not come up is dropped at the end of its round.
    for (int n = 300; n < 400 && !xvfb_; ++n) {
      std::string socket = "/tmp/.X11-unix/X" + std::to_string(n), lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) continue;
      auto server = LaunchedApp::start({"Xvfb", ":" + std::to_string(n), "-screen", "0", "800x600x24", "-nolisten",
                                        "tcp", "-noreset"});
      // Ours only when the lock names our server (another may have won, and
      // then ours ends at once).
      bool up = false;
      // The poll also ends when the server has exited, so a lost race moves on to the next number
      // without waiting for the timeout. Its result is therefore no sign of success; `up` is.
      testing::pollUntil([&] {
        std::ifstream in(lock);
        long pid = 0;
        // The lock file holds the server's pid as padded text, and >> skips the padding. The
        // socket is checked as well, since clients cannot connect before it exists.
        up = server && (in >> pid) && pid == server->pid() && std::filesystem::exists(socket);
        return up || !server || !server->running();
      });
      if (up) {
        xvfb_ = std::move(server);
        display_ = ":" + std::to_string(n);
      }
    }
    ASSERT_TRUE(xvfb_);
    const char* old = std::getenv("DISPLAY");
    // Copied into a string, because a later setenv may invalidate the pointer that getenv
    // returned.
    oldDisplay_ = old ? old : "";
    // Has to come before a platform object is made, so that it connects to this server and not to
    // the desktop's.
    setenv("DISPLAY", display_.c_str(), 1);
  }
  void TearDown() override { setenv("DISPLAY", oldDisplay_.c_str(), 1); }

  // A member outlives the locals of the test body, so the fixture and the platform objects are
  // gone before the server they are connected to.
  std::unique_ptr<LaunchedApp> xvfb_;
  std::string display_, oldDisplay_;
};

TEST_F(WithoutWindowManager, ListsShownTopLevelWindowsAndClosesThemPolitely) {
  auto fixture = LaunchedApp::start({VESK_FIXTURE_PATH, "--title", "VESK Fixture Bare", "--position", "30,40",
                                     "--size", "300,280"},
                                    {{"DISPLAY", display_}});
  ASSERT_TRUE(fixture && fixture->waitForLine("ready " + std::to_string(fixture->pid())));

  LinuxPlatform platform;
  // A second window system, separate from the platform's own, used to look at the desktop directly
  // and to check from outside what the platform did.
  X11WindowSystem x11;
  EXPECT_FALSE(x11.desktop().hasEwmhWindowManager());
  // `entry` points into `list`, so both are declared outside the poll. Each attempt replaces the
  // list, and `entry` is reset with it; otherwise it could point into the list of the attempt
  // before.
  const Dict* entry = nullptr;
  List list;
  ASSERT_TRUE(testing::pollUntil([&] {
    list = windowList(platform, kWindowListOnScreenOnly | kWindowListExcludeDesktopElements);
    entry = nullptr;
    for (const Value& v : list) {
      // The window's id is not known beforehand, so the entry is found by the fixture's pid; the
      // fixture has a single window here.
      if (v.find(kWindowOwnerPID) && *v.find(kWindowOwnerPID) == Value(static_cast<std::int64_t>(fixture->pid()))) {
        entry = v.asDict();
      }
    }
    return entry != nullptr;
  }));
  // Without a frame the client window is where the program put it.
  EXPECT_EQ(boundsOf(*entry), (Rect{30, 40, 300, 280}));
  EXPECT_EQ(entry->at(kWindowName), Value("VESK Fixture Bare"));
  auto id = static_cast<unsigned long>(*entry->at(kWindowNumber).asInt());

  // Moving talks to the client window itself.
  ASSERT_EQ(platform.windowSystem().move(static_cast<WindowId>(id), {70, 90}), kAXErrorSuccess);
  // Asked through the other window system without polling: the new place has to be on the server
  // when move returns. The size stays 300 by 280.
  EXPECT_EQ(x11.desktop().accessibleBounds(id), (Rect{70, 90, 300, 280}));

  auto app = platform.runningApplicationWithPid(fixture->pid());
  ASSERT_TRUE(app.has_value());
  // Nobody to activate it; but the client itself understands a request to
  // close its window.
  EXPECT_FALSE(platform.activate(*app, kActivateAllWindows | kActivateIgnoringOtherApps));
  // With no window manager to name an active window, there is no application in front, even though
  // a window is shown.
  EXPECT_FALSE(platform.frontmostApplication().has_value());
  ASSERT_TRUE(platform.terminate(*app));
  // The fixture's own "quit" line shows that it ended by its normal way out after the request; a
  // killed process could not have written it. The exit is waited for separately, since the line
  // comes before the process is gone.
  EXPECT_TRUE(fixture->waitForLine("quit"));
  EXPECT_TRUE(fixture->waitForExit());
}

}  // namespace
}  // namespace vesk::platform
