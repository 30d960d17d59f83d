// Which accessible window is which X11 window, against the Qt fixture on
// the private desktop of tests/desktop/run-in-desktop.sh: extents in the
// forms toolkits report, twin windows that only their content (or the
// active window) tells apart, and a frame that says it is shown but has no
// window on screen. X11 facts come from xwininfo and xprop.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "tests/desktop/desktop_apps.h"

namespace vesk::platform {
namespace {

using testing::LaunchedApp;
using testing::XWindowFacts;

std::vector<Element> elements(Platform& p, const Element& e, const char* attribute) {
  Value v;
  std::vector<Element> out;
  if (p.copyAttributeValue(e, attribute, &v) != kAXErrorSuccess || !v.asList()) return out;
  for (const Value& item : *v.asList()) {
    if (const Element* el = item.asElement()) out.push_back(*el);
  }
  return out;
}

std::string title(Platform& p, const Element& e) {
  Value v;
  if (p.copyAttributeValue(e, "AXTitle", &v) != kAXErrorSuccess || !v.asString()) return {};
  return *v.asString();
}

// Whether a button with this title lies below `root` (breadth first).
bool holdsButton(Platform& p, const Element& root, const std::string& name) {
  std::deque<Element> queue{root};
  for (int seen = 0; !queue.empty() && seen < 200; ++seen) {
    Element e = queue.front();
    queue.pop_front();
    Value role;
    if (p.copyAttributeValue(e, "AXRole", &role) == kAXErrorSuccess && role == Value("AXButton") && title(p, e) == name) {
      return true;
    }
    for (const Element& kid : elements(p, e, "AXChildren")) queue.push_back(kid);
  }
  return false;
}

Rect where(unsigned long window) {
  std::optional<XWindowFacts> f = testing::xWindowFacts(window);
  return f ? Rect{double(f->x), double(f->y), double(f->width), double(f->height)} : Rect{};
}

// xprop's _NET_FRAME_EXTENTS: left, right, top, bottom.
std::vector<double> frameExtents(unsigned long window) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  std::string out = testing::runCommand({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
  std::vector<double> values;
  auto eq = out.find('=');
  if (eq == std::string::npos) return values;
  std::istringstream in(out.substr(eq + 1));
  for (std::string item; std::getline(in, item, ',');) values.push_back(std::stod(item));
  return values;
}

bool activeIs(unsigned long window) {
  auto active = testing::xRootWindows("_NET_ACTIVE_WINDOW");
  return !active.empty() && active.front() == window;
}

// The fixture with a twin second window (same title, size and place) and a
// phantom frame; its main window is mapped first.
class TwinWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_ = testing::startFixture({"--position", "60,60", "--size", "420,360", "--open-second", "--twin", "--phantom"});
    ASSERT_TRUE(fixture_ && fixture_->waitForLine("ready " + std::to_string(fixture_->pid())));
    std::vector<unsigned long> mapped = testing::waitForClientWindows(fixture_->pid(), 2);
    ASSERT_EQ(mapped.size(), 2u);
    main_ = mapped[0], second_ = mapped[1];
    ASSERT_TRUE(testing::waitForAccessible(fixture_->pid()));
    app_ = platform_.createApplication(fixture_->pid());
    ASSERT_TRUE(testing::pollUntil([&] { return elements(platform_, app_, "AXWindows").size() == 2; }));
    for (const Element& w : elements(platform_, app_, "AXWindows")) {
      (holdsButton(platform_, w, "Second button") ? secondAx_ : mainAx_) = w;
    }
    ASSERT_NE(mainAx_, secondAx_);
  }

  // Waits until the fixture's last word on its focus is `which` ("main",
  // "other" or "none").
  bool focusIs(const std::string& which) {
    return testing::pollUntil([&] {
      const std::vector<std::string>& lines = fixture_->lines();
      for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->rfind("focus ", 0) == 0) return *it == "focus " + which;
      }
      return false;
    });
  }

  // The accessible windows front to back, as "main" and "second".
  std::vector<std::string> order() {
    std::vector<std::string> out;
    for (const Element& w : elements(platform_, app_, "AXWindows")) out.push_back(w == secondAx_ ? "second" : "main");
    return out;
  }

  LinuxPlatform platform_;
  std::unique_ptr<LaunchedApp> fixture_;
  unsigned long main_ = 0, second_ = 0;
  Element app_, mainAx_, secondAx_;
};

TEST_F(TwinWindows, EachIsItsOwnWindowOrNoneIsTouched) {
  // The phantom is one of the application's frames, with extents, yet no
  // window on screen: not in the list.
  EXPECT_GE(elements(platform_, app_, "AXChildren").size(), 3u);
  EXPECT_EQ(elements(platform_, app_, "AXWindows").size(), 2u);

  // Both stand at one place; the active window tells them apart.
  ASSERT_TRUE(testing::pollUntil([&] { return activeIs(second_); }));
  ASSERT_TRUE(focusIs("other"));
  EXPECT_EQ(where(main_), where(second_));
  EXPECT_EQ(order(), (std::vector<std::string>{"second", "main"}));
  const Rect mainAt = where(main_);
  EXPECT_EQ(platform_.setAttributeValue(mainAx_, "AXPosition", Value(Point{500, 300})), kAXErrorSuccess);
  EXPECT_TRUE(testing::pollUntil([&] { return where(main_).x == 500 && where(main_).y == 300; }));
  EXPECT_EQ(where(second_), mainAt) << "the other twin moved";

  // Back at one place with some other window active: nothing tells them
  // apart, and nothing is done on a guess.
  ASSERT_EQ(platform_.setAttributeValue(mainAx_, "AXPosition", Value(Point{mainAt.x, mainAt.y})), kAXErrorSuccess);
  ASSERT_TRUE(testing::pollUntil([&] { return where(main_) == where(second_); }));
  testing::TestWindowShape elsewhere;
  elsewhere.x = 700, elsewhere.y = 600;
  testing::TestWindow other(elsewhere);
  ASSERT_TRUE(other.waitMapped());
  ASSERT_TRUE(platform_.windowSystem().requestActivate(static_cast<WindowId>(other.id())));
  ASSERT_TRUE(testing::pollUntil([&] { return activeIs(other.id()); }));
  ASSERT_TRUE(focusIs("none"));
  for (const Element& w : {mainAx_, secondAx_}) {
    EXPECT_EQ(platform_.setAttributeValue(w, "AXPosition", Value(Point{200, 150})), kAXErrorCannotComplete);
    EXPECT_EQ(platform_.setAttributeValue(w, "AXMinimized", Value(true)), kAXErrorCannotComplete);
    EXPECT_EQ(platform_.performAction(w, "AXRaise"), kAXErrorCannotComplete);
  }
  EXPECT_EQ(where(main_), mainAt);
  EXPECT_EQ(where(second_), mainAt);
  EXPECT_EQ(testing::xWmState(main_), "Normal");
  EXPECT_EQ(testing::xWmState(second_), "Normal");

  // The main window in front again: it is first, and a move of the second
  // moves the second.
  ASSERT_TRUE(platform_.windowSystem().requestActivate(static_cast<WindowId>(main_)));
  ASSERT_TRUE(testing::pollUntil([&] { return activeIs(main_); }));
  ASSERT_TRUE(focusIs("main"));
  EXPECT_EQ(order(), (std::vector<std::string>{"main", "second"}));
  EXPECT_EQ(platform_.setAttributeValue(secondAx_, "AXPosition", Value(Point{300, 220})), kAXErrorSuccess);
  EXPECT_TRUE(testing::pollUntil([&] { return where(second_).x == 300 && where(second_).y == 220; }));
  EXPECT_EQ(where(main_), mainAt) << "the other twin moved";
}

// Extents in every form a toolkit may report them pair with their windows
// through the window system, front to back.
TEST(WindowPairs, ExtentsInEveryFormPairWithTheirWindows) {
  auto fixture = testing::startFixture({"--position", "80,90", "--size", "400,340", "--open-second"});
  ASSERT_TRUE(fixture && fixture->waitForLine("ready " + std::to_string(fixture->pid())));
  std::vector<unsigned long> mapped = testing::waitForClientWindows(fixture->pid(), 2);
  ASSERT_EQ(mapped.size(), 2u);
  const unsigned long main = mapped[0], second = mapped[1];
  ASSERT_TRUE(testing::pollUntil([&] { return activeIs(second); }));
  const Rect m = where(main), s = where(second);
  const std::vector<double> frame = frameExtents(main);
  ASSERT_EQ(frame.size(), 4u);

  LinuxPlatform platform;
  WindowSystem& windows = platform.windowSystem();
  struct Case {
    const char* name;
    WindowQuery mainQuery, secondQuery;
  } const cases[] = {
      {"bounds", screenQuery(m), screenQuery(s)},
      {"the window manager's frame",
       screenQuery(Rect{m.x - frame[0], m.y - frame[2], m.width + frame[0] + frame[1], m.height + frame[2] + frame[3]}),
       screenQuery(s)},
      {"window-relative, inset", WindowQuery{Rect{0, 0, m.width - 8, m.height - 8}, true, "VESK Fixture", false},
       WindowQuery{Rect{0, 0, s.width, s.height}, true, "VESK Fixture 2", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowPairs pairs = windows.pairWindows(fixture->pid(), {c.mainQuery, c.secondQuery});
    ASSERT_EQ(pairs.windows.size(), 2u);
    EXPECT_EQ(pairs.windows[0].window, std::optional<WindowId>(static_cast<WindowId>(main)));
    EXPECT_EQ(pairs.windows[1].window, std::optional<WindowId>(static_cast<WindowId>(second)));
    EXPECT_EQ(pairs.windows[0].bounds, std::optional<Rect>(m));
    EXPECT_EQ(pairs.order, (std::vector<std::size_t>{1, 0}));
  }
  // Extents that describe nothing of the process: no window on screen.
  WindowPairs phantom = windows.pairWindows(fixture->pid(), {screenQuery(m), screenQuery(Rect{113, 35, 880, 88})});
  EXPECT_EQ(phantom.order, (std::vector<std::size_t>{0}));
  EXPECT_FALSE(phantom.windows[1].window);
}

}  // namespace
}  // namespace vesk::platform
