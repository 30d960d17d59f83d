/*
 * Runs the generic window system over the sway source and an in-memory compositor, so that
 * listing, pairing and commands are tested together without a socket. The fake renders its window
 * list as a layout tree on each read and parses the command strings it is sent, changing the same
 * list. A command's effect is therefore seen only through the next tree, as with a real
 * compositor. Tests set up or disturb the fake through a raw pointer, while the window system owns
 * it.
 */
#include "platform/linux/sway/sway_window_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

namespace vesk::platform {
namespace {

using nlohmann::json;

json rectJson(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// Holds the content area, from which tree() works out the container; the expected bounds in the
// tests are therefore these numbers unchanged.
struct FakeWindow {
  int id;
  int pid;
  std::string title;
  Rect content;
  bool floating = false;
  bool xwayland = false;
  // A width of zero means the client fits, and the tree then gives the content's size as its
  // geometry.
  Size client{};  // when the client will not fit its tile
};

// A compositor held in memory: a layout of one workspace, the commands
// the tools send carried out on it (or, `stubborn`, accepted and ignored),
// every command kept.
class FakeSway final : public sway::Channel {
 public:
  // This order becomes the workspace's focus list. A focus command changes only `focused`, never
  // the order here.
  std::vector<FakeWindow> windows;  // front to back
  int focused = 0;
  bool stubborn = false;
  bool reachable = true;
  // Kept before they are carried out, so refused and ignored ones are here too; tree reads are not
  // recorded.
  std::vector<std::string> commands;

  std::optional<std::string> request(sway::MessageType type, std::string_view payload) override {
    if (!reachable) return std::nullopt;
    if (type == sway::MessageType::kGetTree) return tree().dump();
    commands.emplace_back(payload);
    // The whole comma-separated list gets a single result, true only if every part was accepted.
    return json::array({{{"success", carryOut(std::string(payload))}}}).dump();
  }

  // The pointer leads into the vector and does not outlive a kill or any other change of its
  // length.
  FakeWindow* find(int id) {
    for (FakeWindow& w : windows) {
      if (w.id == id) return &w;
    }
    return nullptr;
  }

 private:
  // Does the reverse of what the tree reader computes. The dialog's content at (300, 200), 400 by
  // 250, gives a rect at (298, 200) of 404 by 252; with the title bar the container read back is
  // at (298, 175), 404 by 277.
  json tree() const {
    json tiled = json::array(), floating = json::array(), focus = json::array();
    for (const FakeWindow& w : windows) {
      // A 2 px border around the content, a 25 px title bar above it
      // (outside `rect`, as sway reports it).
      json view = {{"id", w.id},
                   {"type", w.floating ? "floating_con" : "con"},
                   {"name", w.title},
                   {"pid", w.pid},
                   {"app_id", w.xwayland ? json(nullptr) : json("app")},
                   {"shell", w.xwayland ? "xwayland" : "xdg_shell"},
                   {"focused", w.id == focused},
                   {"visible", true},
                   {"rect", rectJson(w.content.x - 2, w.content.y, w.content.width + 4, w.content.height + 2)},
                   {"window_rect", rectJson(2, 0, w.content.width, w.content.height)},
                   {"deco_rect", rectJson(0, 0, w.content.width + 4, 25)},
                   {"geometry", w.client.width > 0 ? rectJson(0, 0, w.client.width, w.client.height)
                                                   : rectJson(0, 0, w.content.width, w.content.height)}};
      (w.floating ? floating : tiled).push_back(view);
      // Tiled and floating windows share this list, so within each kind they rank as they stand in
      // `windows`.
      focus.push_back(w.id);
    }
    json ws = {{"id", 4}, {"type", "workspace"}, {"name", "1"}, {"nodes", tiled}, {"floating_nodes", floating},
               {"focus", focus}};
    // The only workspace is the current one, so each window counts as on screen.
    json out = {{"id", 3}, {"type", "output"}, {"name", "HEADLESS-1"}, {"current_workspace", "1"},
                {"nodes", json::array({ws})}, {"focus", json::array({4})}};
    return {{"id", 1}, {"type", "root"}, {"nodes", json::array({out})}, {"focus", json::array({3})}};
  }

  // Commands for one window, separated by commas, as sway takes them.
  bool carryOut(const std::string& command) {
    int id = 0;
    // An unknown id is refused before `stubborn` is looked at, so even a stubborn compositor
    // denies a window that is gone.
    if (std::sscanf(command.c_str(), "[con_id=%d] ", &id) != 1 || find(id) == nullptr) return false;
    if (stubborn) return true;
    std::string rest = command.substr(command.find("] ") + 2);
    // Steps from one separator to the next. After the last part `at` is two past the end, which
    // stops the loop.
    for (std::size_t at = 0; at <= rest.size();) {
      std::size_t end = rest.find(", ", at);
      if (end == std::string::npos) end = rest.size();
      // Stops at the first refused part; what the earlier parts changed stays changed.
      if (!carryOutOne(id, rest.substr(at, end - at))) return false;
      at = end + 2;
    }
    return true;
  }

  bool carryOutOne(int id, const std::string& command) {
    FakeWindow* w = find(id);
    int a = 0, b = 0;
    if (command == "focus") {
      focused = id;
      return true;
    }
    if (command == "kill") {
      // This leaves `w` dangling, so the branch must return without using it again.
      std::erase_if(windows, [&](const FakeWindow& x) { return x.id == id; });
      return true;
    }
    if (std::sscanf(command.c_str(), "move absolute position %d px %d px", &a, &b) == 2) {
      // The command places the container; the content lies 2 px in and 25 px down. A move to (118,
      // 65) puts it at (120, 90).
      w->content.x = a + 2;
      w->content.y = b + 25;
      return true;
    }
    if (std::sscanf(command.c_str(), "resize set width %d px height %d px", &a, &b) == 2) {
      // The container keeps its centre.
      const double width = a - 4, height = b - 27;
      // Half of the growth goes to each side. Content at (120, 90) growing from 400 by 250 to 500
      // by 300 lands at (70, 65), which is why the source has to give the place again after the
      // size.
      w->content.x -= (width - w->content.width) / 2;
      w->content.y -= (height - w->content.height) / 2;
      w->content.width = width;
      w->content.height = height;
      return true;
    }
    return false;
  }
};

WindowQuery query(const Rect& extents, bool relative, std::string title, bool active = false) {
  return WindowQuery{extents, relative, std::move(title), active};
}

class SwayWindowSourceTest : public ::testing::Test {
 protected:
  SwayWindowSourceTest() {
    auto channel = std::make_unique<FakeSway>();
    // Taken before the channel is moved away; it stays valid as long as `windows` lives.
    sway = channel.get();
    // Chosen for the pairing tests: 5 and 10 share a tile but differ in process and client size, 6
    // and 8 share process and title but differ in height, and 7 and 9 are the floating ones.
    sway->windows = {
        {7, 100, "Dialog", {300, 200, 400, 250}, true},
        {5, 100, "Editor", {0, 25, 800, 975}},
        {10, 500, "Too large", {0, 25, 800, 975}, false, false, {1415, 732}},
        {6, 200, "Twin", {800, 25, 800, 975}},
        {8, 200, "Twin", {800, 525, 800, 475}},
        {9, 300, "X client", {100, 100, 200, 150}, true, true},
    };
    sway->focused = 7;
    windows = makeSwayWindowSystem(std::move(channel));
  }

  FakeSway* sway = nullptr;
  std::unique_ptr<WindowSystem> windows;
};

TEST_F(SwayWindowSourceTest, ListsWindowsFrontToBackWithOwnersAndContentBounds) {
  std::vector<WindowOwner> owners;
  std::vector<WindowInfo> list = windows->windows({}, &owners);
  ASSERT_EQ(list.size(), 6u);
  // Floating windows lie above the tiled ones.
  EXPECT_EQ(list[0].id, 7u);
  // 9 stands last in the fake's list and still comes second, ahead of the tiled windows.
  EXPECT_EQ(list[1].id, 9u);
  EXPECT_EQ(list[2].id, 5u);
  EXPECT_EQ(list[0].title, "Dialog");
  EXPECT_EQ(list[0].pid, 100);
  // Bounds are those of the content; the container starts at 298.
  EXPECT_EQ(list[0].bounds.x, 300);
  EXPECT_EQ(list[0].bounds.height, 250);
  ASSERT_EQ(owners.size(), 6u);
  EXPECT_EQ(owners[0].applicationId, "app");
  EXPECT_FALSE(owners[0].windowClass);
  EXPECT_FALSE(owners[1].applicationId);
  EXPECT_EQ(windows->activeWindow(), 7u);
  // Both windows of the process, in stacking order.
  EXPECT_EQ(windows->windowsOf(200), (std::vector<WindowId>{6, 8}));
  EXPECT_EQ(windows->ownerPid(9), 300);
  EXPECT_EQ(windows->isMinimized(5), false);
  EXPECT_FALSE(windows->isMinimized(99));
  EXPECT_TRUE(windows->available());
  // From here each request gets no reply, which must read as no windows rather than as the last
  // known ones.
  sway->reachable = false;
  EXPECT_FALSE(windows->available());
  EXPECT_TRUE(windows->windows({}, &owners).empty());
  EXPECT_FALSE(windows->activeWindow());
}

TEST_F(SwayWindowSourceTest, PairsNativeWindowsBySizeAndTitleAndXWaylandByPlace) {
  struct Case {
    const char* name;
    pid_t pid;
    WindowQuery query;
    std::optional<WindowId> want;
  };
  // Several cases turn on small differences. 401 by 249 is one pixel off the dialog's 400 by 250;
  // 452 by 302 exceeds it by 52 each way and still matches, while 600 by 450 exceeds it by 200 and
  // does not. 1415 by 975 takes its width from the client of window 10 and its height from the
  // tile. 800 by 475 does exist, but in process 200.
  const Case cases[] = {
      {"native, one of its size", 100, query({0, 0, 800, 975}, true, "Editor"), 5},
      {"native, size within rounding", 100, query({0, 0, 401, 249}, true, ""), 7},
      {"native, no window of the size", 100, query({0, 0, 640, 480}, true, "Editor"), std::nullopt},
      {"native, a shadow drawn around it", 100, query({0, 0, 452, 302}, true, "Dialog"), 7},
      {"native, a client larger than its tile", 500, query({0, 0, 1415, 732}, true, ""), 10},
      {"native, wider than its tile, as tall", 500, query({0, 0, 1415, 975}, true, ""), 10},
      {"native, larger than any shadow", 100, query({0, 0, 600, 450}, true, "Dialog"), std::nullopt},
      {"native, not window-relative", 100, query({300, 200, 400, 250}, false, "Dialog"), std::nullopt},
      {"another process's size", 100, query({0, 0, 800, 475}, true, "Twin"), std::nullopt},
      {"X client at its place", 300, query({100, 100, 200, 150}, false, ""), 9},
      {"X client elsewhere", 300, query({0, 0, 200, 150}, false, ""), std::nullopt},
  };
  for (const Case& c : cases) {
    auto match = windows->windowFor(c.pid, c.query);
    // No match becomes an empty optional, so one comparison serves both kinds of case.
    EXPECT_EQ(match ? std::optional<WindowId>(match->window) : std::nullopt, c.want) << c.name;
  }
  auto editor = windows->windowFor(100, query({0, 0, 800, 975}, true, "Editor"));
  ASSERT_TRUE(editor);
  ASSERT_TRUE(editor->relativeOrigin);
  // The editor's geometry has no offset, so its surface starts where its content does, at (0, 25).
  EXPECT_EQ(editor->relativeOrigin->x, 0);
  EXPECT_EQ(editor->relativeOrigin->y, 25);
  auto x = windows->windowFor(300, query({100, 100, 200, 150}, false, ""));
  ASSERT_TRUE(x);
  EXPECT_FALSE(x->relativeOrigin) << "an X client reports screen positions";
}

TEST_F(SwayWindowSourceTest, TwinWindowsThatNothingTellsApartMatchNothing) {
  // Gives window 8 the size of window 6; process, size and title now agree, and neither may be
  // picked.
  sway->find(8)->content = {800, 525, 800, 975};
  EXPECT_FALSE(windows->windowFor(200, query({0, 0, 800, 975}, true, "Twin")));
  // A different title is enough to tell them apart again.
  sway->find(8)->title = "Twin 2";
  auto match = windows->windowFor(200, query({0, 0, 800, 975}, true, "Twin 2"));
  ASSERT_TRUE(match);
  EXPECT_EQ(match->window, 8u);
}

TEST_F(SwayWindowSourceTest, PairsAnApplicationsWindowsAllAtOnce) {
  // Twins of one size and title: the focused one is the active accessible
  // window's; without an active one neither can be told apart.
  sway->find(8)->content = {800, 525, 800, 975};
  sway->focused = 8;
  // Both queries are alike but for the last flag, which marks the second as the active window.
  const std::vector<WindowQuery> twins = {query({0, 0, 800, 975}, true, "Twin"),
                                          query({0, 0, 800, 975}, true, "Twin", true)};
  WindowPairs pairs = windows->pairWindows(200, twins);
  ASSERT_EQ(pairs.windows.size(), 2u);
  EXPECT_EQ(pairs.windows[1].window, 8u);
  EXPECT_EQ(pairs.windows[0].window, 6u) << "the other by elimination";
  ASSERT_TRUE(pairs.windows[1].relativeOrigin);
  EXPECT_EQ(pairs.windows[1].relativeOrigin->y, 525);
  // These are indices into the queries, not window ids. Focusing 8 did not reorder the fake's
  // list, so 6 is still in front.
  EXPECT_EQ(pairs.order, (std::vector<std::size_t>{0, 1})) << "as the compositor stacks them: 6, then 8";

  // The focus moves to a window of another process and neither query is active, so nothing
  // separates the twins.
  sway->focused = 7;
  pairs = windows->pairWindows(200, {query({0, 0, 800, 975}, true, "Twin"), query({0, 0, 800, 975}, true, "Twin")});
  ASSERT_EQ(pairs.windows.size(), 2u);
  EXPECT_TRUE(pairs.windows[0].ambiguous);
  EXPECT_TRUE(pairs.windows[1].ambiguous);

  // An X client and a window of no size the compositor knows.
  pairs = windows->pairWindows(300, {query({100, 100, 200, 150}, false, "X client"), query({0, 0, 10, 10}, true, "")});
  ASSERT_EQ(pairs.windows.size(), 2u);
  EXPECT_EQ(pairs.windows[0].window, 9u);
  EXPECT_FALSE(pairs.windows[0].relativeOrigin);
  EXPECT_FALSE(pairs.windows[1].window);
}

TEST_F(SwayWindowSourceTest, MovesAndResizesFloatingWindowsAndReadsThemBack) {
  EXPECT_EQ(windows->move(7, {120, 90}), kAXErrorSuccess);
  // The caller names the place of the content, the command that of the container: 120 less the 2
  // px border and 90 less the 25 px title bar. The size is unchanged, so no resize is sent.
  EXPECT_EQ(sway->commands.back(), "[con_id=7] move absolute position 118 px 65 px");
  EXPECT_EQ(windows->bounds(7)->x, 120);
  EXPECT_EQ(windows->bounds(7)->y, 90);
  EXPECT_EQ(windows->resize(7, {500, 300}), kAXErrorSuccess);
  // 500 and two borders of 2 make 504; 300, the title bar of 25 and the lower border of 2 make
  // 327.
  EXPECT_EQ(sway->commands.back(), "[con_id=7] resize set width 504 px height 327 px, move absolute position 118 px 65 px");
  EXPECT_EQ(windows->bounds(7)->width, 500);
  EXPECT_EQ(windows->bounds(7)->height, 300);
  EXPECT_EQ(windows->bounds(7)->x, 120) << "resizing keeps the window in its place";
  // A move to the present place must succeed without another command, so the count is taken first.
  const std::size_t sent = sway->commands.size();
  EXPECT_EQ(windows->move(7, {120, 90}), kAXErrorSuccess) << "already there";
  EXPECT_EQ(sway->commands.size(), sent);
}

TEST_F(SwayWindowSourceTest, RefusesWhatItCannotDoAndNeverReportsItDone) {
  struct Case {
    const char* name;
    AXError want;
    AXError (*act)(WindowSystem&);
  };
  // The error tells the reason: a window that is gone is an invalid element, an impossible place
  // or size an illegal argument, and what sway cannot do to an existing window cannot be
  // completed.
  const Case cases[] = {
      {"move a tiled window", kAXErrorCannotComplete, [](WindowSystem& w) { return w.move(5, {10, 10}); }},
      {"resize a tiled window", kAXErrorCannotComplete,
       [](WindowSystem& w) { return w.resize(5, {300, 300}); }},
      {"minimise", kAXErrorCannotComplete, [](WindowSystem& w) { return w.setMinimized(7, true); }},
      {"restore", kAXErrorCannotComplete, [](WindowSystem& w) { return w.setMinimized(7, false); }},
      {"move a window that is gone", kAXErrorInvalidUIElement,
       [](WindowSystem& w) { return w.move(99, {10, 10}); }},
      {"minimise a window that is gone", kAXErrorInvalidUIElement,
       [](WindowSystem& w) { return w.setMinimized(99, true); }},
      {"a place beyond the layout", kAXErrorIllegalArgument,
       [](WindowSystem& w) { return w.move(7, {1e12, 0}); }},
      {"no size", kAXErrorIllegalArgument, [](WindowSystem& w) { return w.resize(7, {0, 100}); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.act(*windows), c.want) << c.name;
  }
  EXPECT_EQ(windows->bounds(5)->x, 0) << "the tiled window stayed";
  // Tree reads are not kept in `commands`, so this holds even though the windows were looked up.
  EXPECT_TRUE(sway->commands.empty()) << "nothing was asked of the compositor";
}

TEST_F(SwayWindowSourceTest, ACompositorThatAcceptsAndIgnoresIsARefusal) {
  sway->stubborn = true;
  // The fake reports success and changes nothing, so the refusal can only come from reading the
  // window back.
  EXPECT_EQ(windows->move(7, {120, 90}), kAXErrorCannotComplete);
  EXPECT_EQ(windows->resize(7, {500, 300}), kAXErrorCannotComplete);
  EXPECT_EQ(windows->raise(5), kAXErrorCannotComplete);
  // Unlike raise, this reports only that the command was accepted; the next line shows that the
  // focus did not move.
  EXPECT_TRUE(windows->requestActivate(5)) << "sent, though not carried out";
  EXPECT_EQ(windows->activeWindow(), 7u);
}

TEST_F(SwayWindowSourceTest, RaisesActivatesAndCloses) {
  EXPECT_EQ(windows->raise(5), kAXErrorSuccess);
  // Raising goes through the focus command, so the raised window also becomes the active one.
  EXPECT_EQ(windows->activeWindow(), 5u);
  EXPECT_TRUE(windows->requestActivate(6));
  EXPECT_EQ(windows->activeWindow(), 6u);
  EXPECT_TRUE(windows->requestClose(9));
  EXPECT_FALSE(windows->bounds(9));
  // The fake finds no window 9 and answers with a result that is not a success, which comes back
  // as false.
  EXPECT_FALSE(windows->requestClose(9)) << "the compositor knows no such window";
  EXPECT_EQ(windows->raise(9), kAXErrorInvalidUIElement);
}

}  // namespace
}  // namespace vesk::platform
