/*
 * Runs the window system against a compositor held in memory and checks what it lists, matches,
 * pairs and changes. The fixture hands the fake over to the system but keeps a raw pointer to it,
 * so that a test can alter the window list or make requests fail and then look at the answers.
 * Changes go out as frame or state requests and count as done only when the windows, read again,
 * show them. The expected numbers all follow from the fixture's content rectangles, the 30 px
 * title bar and the 20 px shadow.
 */
#include "platform/linux/compositor/compositor_window_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::platform {
namespace {

// A compositor held in memory. Every window has a 30 px title bar the
// compositor draws above its content and a 20 px shadow the client draws
// around it. Requests are carried out at once, or (`stubborn`) taken and
// ignored; frames are kept as asked but a client may hold a minimum size.
class FakeSource final : public WindowSource {
 public:
  std::vector<CompositorWindow> list;  // front to back
  bool reachable = true;
  bool stubborn = false;
  Size minimum{0, 0};
  std::vector<Rect> framesAsked;

  std::optional<std::vector<CompositorWindow>> windows() override {
    if (!reachable) return std::nullopt;
    return list;
  }

  // False means only that the id is unknown. A stubborn source answers true and changes nothing,
  // so a caller learns the outcome only by reading the windows again.
  bool request(WindowId id, WindowRequest what) override {
    CompositorWindow* w = find(id);
    if (w == nullptr) return false;
    if (stubborn) return true;
    switch (what) {
      case WindowRequest::kActivate:
      case WindowRequest::kRaise:
        // Focus moves to this one window, but the list keeps its order: a raise shows in the
        // focus, not in the stacking.
        for (CompositorWindow& other : list) other.focused = other.id == id;
        w->minimized = false;
        w->onScreen = true;
        break;
      case WindowRequest::kMinimize:
        w->minimized = true;
        w->onScreen = false;
        break;
      case WindowRequest::kRestore:
        w->minimized = false;
        w->onScreen = true;
        break;
      case WindowRequest::kClose:
        // Erasing invalidates `w`, which must not be used after this.
        std::erase_if(list, [&](const CompositorWindow& x) { return x.id == id; });
        break;
    }
    return true;
  }

  bool setFrame(WindowId id, const Rect& frame) override {
    // Noted before any refusal, so an empty `framesAsked` proves that the system never asked.
    framesAsked.push_back(frame);
    CompositorWindow* w = find(id);
    if (w == nullptr) return false;
    if (stubborn) return true;
    const double width = std::max(frame.width, minimum.width);
    // The minimum is a content size, so the title bar is added to its height. With a minimum of
    // 600x400, a frame asked as 500x330 becomes 600x430 and its content 600x400. The window is
    // then built anew: it is on screen again, and its focus and minimised flags are not carried
    // over.
    const double height = std::max(frame.height, minimum.height + 30);
    *w = windowAt(w->id, *w->pid, *w->title, {frame.x, frame.y + 30, width, height - 30}, w->xwayland);
    return true;
  }

  // The pointer goes into `list` and holds only until windows are added or erased.
  CompositorWindow* find(WindowId id) {
    for (CompositorWindow& w : list) {
      if (w.id == id) return &w;
    }
    return nullptr;
  }

  // Derives the other rectangles from the content. Content {0, 30, 800, 970} gives the frame {0,
  // 0, 800, 1000} and, for a native window, the surface {-20, 10, 840, 1010}. An XWayland window
  // has no shadow, so its surface is its content.
  static CompositorWindow windowAt(WindowId id, std::int64_t pid, std::string title, Rect content,
                                   bool xwayland = false) {
    CompositorWindow w;
    w.id = id;
    w.pid = pid;
    w.title = std::move(title);
    w.xwayland = xwayland;
    w.content = content;
    w.frame = {content.x, content.y - 30, content.width, content.height + 30};
    w.surface = xwayland ? content : Rect{content.x - 20, content.y - 20, content.width + 40, content.height + 40};
    w.onScreen = true;
    return w;
  }
};

WindowQuery query(const Rect& extents, std::string title, bool active = false) {
  return WindowQuery{extents, true, std::move(title), active};
}

class CompositorWindowSystemTest : public ::testing::Test {
 protected:
  CompositorWindowSystemTest() {
    auto owned = std::make_unique<FakeSource>();
    source = owned.get();
    source->list = {
        FakeSource::windowAt(7, 100, "Dialog", {300, 230, 400, 250}),
        FakeSource::windowAt(5, 100, "Editor", {0, 30, 800, 970}),
        FakeSource::windowAt(6, 200, "Twin", {800, 30, 800, 470}),
        FakeSource::windowAt(8, 200, "Twin", {800, 530, 800, 470}),
        FakeSource::windowAt(9, 300, "X client", {100, 100, 200, 150}, true),
    };
    // Done before the menu goes in front: the focused Dialog is `list[0]` here and `list[1]` in
    // the tests.
    source->list[0].focused = true;
    CompositorWindow menu = FakeSource::windowAt(11, 100, "", {320, 260, 120, 80});
    menu.popUp = true;
    source->list.insert(source->list.begin(), menu);
    system = std::make_unique<CompositorWindowSystem>(std::move(owned));
  }

  // Not owned; it lives as long as `system`.
  FakeSource* source = nullptr;
  std::unique_ptr<CompositorWindowSystem> system;
};

TEST_F(CompositorWindowSystemTest, ListsWindowsFrontToBackWithTheirContentAndOwners) {
  std::vector<WindowOwner> owners;
  const std::vector<WindowInfo> all = system->windows({}, &owners);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_TRUE(all[0].popUp);
  EXPECT_EQ(all[1].id, 7u);
  EXPECT_EQ(all[1].bounds, (Rect{300, 230, 400, 250}));
  EXPECT_EQ(all[1].title, "Dialog");
  // Pop-ups are no application's window.
  ASSERT_EQ(owners.size(), 5u);
  EXPECT_EQ(owners[0].window, 7u);
  EXPECT_EQ(owners[0].pid, 100);

  // Asking for identity alone leaves out the titles and also the pop-up, hence five windows
  // instead of six.
  const std::vector<WindowInfo> identity = system->windows({.identityOnly = true}, nullptr);
  ASSERT_EQ(identity.size(), 5u);
  EXPECT_FALSE(identity[0].title.has_value());
  EXPECT_EQ(system->windowsOf(100), (std::vector<WindowId>{7, 5}));
  EXPECT_EQ(system->activeWindow(), 7u);
}

TEST_F(CompositorWindowSystemTest, AMinimisedWindowIsNeverTheActiveOne) {
  // The Dialog keeps its focus flag, so only its being minimised can make the active window empty.
  source->list[1].minimized = true;
  source->list[1].onScreen = false;
  EXPECT_EQ(system->activeWindow(), std::nullopt);
  EXPECT_EQ(system->isMinimized(7), true);
  EXPECT_EQ(system->windows({.onScreenOnly = true}, nullptr).size(), 5u);
}

TEST_F(CompositorWindowSystemTest, NativeWindowsAreFoundBySizeAndGiveTheirSurfaceAsOrigin) {
  // The toolkit reports its content, or its surface with the shadow.
  for (const Rect& extents : {Rect{0, 0, 800, 970}, Rect{0, 0, 840, 1010}}) {
    std::optional<WindowSystem::WindowMatch> m = system->windowFor(100, query(extents, "Editor"));
    ASSERT_TRUE(m.has_value()) << extents.width;
    EXPECT_EQ(m->window, 5u);
    // The surface's corner, not the content's: 0 - 20 and 30 - 20. It is the same whichever of the
    // two sizes matched.
    EXPECT_EQ(m->relativeOrigin, (Point{-20, 10}));
  }
  // An XWayland client reports its place, and its positions are screen
  // positions.
  std::optional<WindowSystem::WindowMatch> x = system->windowFor(300, query({100, 100, 200, 150}, "X client"));
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(x->window, 9u);
  EXPECT_FALSE(x->relativeOrigin.has_value());
  // Size and title still agree; the place alone rules the window out.
  EXPECT_FALSE(system->windowFor(300, query({0, 0, 200, 150}, "X client")).has_value());
}

TEST_F(CompositorWindowSystemTest, TwinsThatNothingTellsApartMatchNothing) {
  // Windows 6 and 8 share owner, title and size, and differ only in a place that a native client
  // does not report.
  EXPECT_FALSE(system->windowFor(200, query({0, 0, 800, 470}, "Twin")).has_value());
  const WindowPairs pairs = system->pairWindows(200, {query({0, 0, 800, 470}, "Twin"), query({0, 0, 800, 470}, "Twin")});
  ASSERT_EQ(pairs.windows.size(), 2u);
  for (const PairedWindow& p : pairs.windows) EXPECT_TRUE(p.ambiguous || !p.window.has_value());
}

TEST_F(CompositorWindowSystemTest, PairingPutsTheFrontWindowFirstAndLeavesPopUpsOut) {
  const WindowPairs pairs = system->pairWindows(
      100, {query({0, 0, 800, 970}, "Editor"), query({0, 0, 120, 80}, ""), query({0, 0, 400, 250}, "Dialog", true)});
  ASSERT_EQ(pairs.windows.size(), 3u);
  EXPECT_EQ(pairs.windows[0].window, 5u);
  EXPECT_EQ(pairs.windows[2].window, 7u);
  EXPECT_EQ(pairs.windows[2].relativeOrigin, (Point{280, 210}));
  // `order` holds indices into the queries, front to back: the Dialog (2) lies before the Editor
  // (0). The second query has the menu's size, yet stays out.
  EXPECT_EQ(pairs.order, (std::vector<std::size_t>{2, 0}));
}

TEST_F(CompositorWindowSystemTest, MovePlacesTheFrameSoThatTheContentArrives) {
  EXPECT_EQ(system->move(5, {100, 200}), kAXErrorSuccess);
  ASSERT_EQ(source->framesAsked.size(), 1u);
  // Content wanted at y = 200 puts the frame at 200 - 30 = 170, with a height of 970 + 30.
  EXPECT_EQ(source->framesAsked[0], (Rect{100, 170, 800, 1000}));
  EXPECT_EQ(system->bounds(5), (Rect{100, 200, 800, 970}));
}

TEST_F(CompositorWindowSystemTest, ResizeKeepsTheFramesPlaceAndAddsTheDecorations) {
  EXPECT_EQ(system->resize(7, {500, 300}), kAXErrorSuccess);
  ASSERT_EQ(source->framesAsked.size(), 1u);
  EXPECT_EQ(source->framesAsked[0], (Rect{300, 200, 500, 330}));
  EXPECT_EQ(system->bounds(7), (Rect{300, 230, 500, 300}));
}

TEST_F(CompositorWindowSystemTest, ChangesThatDoNotArriveAreNotReportedDone) {
  // The fake accepts this resize but makes the content 600x400, which is not the 500x300 asked
  // for.
  source->minimum = {600, 400};
  EXPECT_EQ(system->resize(7, {500, 300}), kAXErrorCannotComplete);
  source->stubborn = true;
  EXPECT_EQ(system->move(5, {10, 10}), kAXErrorCannotComplete);
  EXPECT_EQ(system->setMinimized(5, true), kAXErrorCannotComplete);
  EXPECT_EQ(system->raise(5), kAXErrorCannotComplete);
  source->stubborn = false;
  source->reachable = false;
  EXPECT_EQ(system->move(5, {10, 10}), kAXErrorCannotComplete);
  EXPECT_FALSE(system->available());
}

TEST_F(CompositorWindowSystemTest, ArgumentsAndWindowsTheCompositorCannotTake) {
  EXPECT_EQ(system->move(5, {1e12, 0}), kAXErrorIllegalArgument);
  EXPECT_EQ(system->resize(5, {0, 100}), kAXErrorIllegalArgument);
  EXPECT_EQ(system->move(42, {0, 0}), kAXErrorInvalidUIElement);
  EXPECT_EQ(system->setMinimized(42, true), kAXErrorInvalidUIElement);
  // Checked before the window is minimised: bad arguments and unknown windows are refused without
  // a frame request.
  EXPECT_TRUE(source->framesAsked.empty());
  // A minimised window has no place to be moved to until it is restored.
  ASSERT_EQ(system->setMinimized(5, true), kAXErrorSuccess);
  // The fake would carry this move out, so the refusal is the system's own.
  EXPECT_EQ(system->move(5, {10, 10}), kAXErrorCannotComplete);
}

TEST_F(CompositorWindowSystemTest, MinimiseRestoreAndRaiseAreReadBack) {
  EXPECT_EQ(system->setMinimized(6, true), kAXErrorSuccess);
  EXPECT_EQ(system->isMinimized(6), true);
  EXPECT_EQ(system->setMinimized(6, false), kAXErrorSuccess);
  EXPECT_EQ(system->raise(6), kAXErrorSuccess);
  EXPECT_EQ(system->activeWindow(), 6u);
  EXPECT_TRUE(system->requestClose(6));
  EXPECT_EQ(system->bounds(6), std::nullopt);
}

}  // namespace
}  // namespace vesk::platform
