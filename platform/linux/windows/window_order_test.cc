#include "platform/linux/windows/window_order.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

StackedWindow normal(double x, double y, double w, double h) { return {Rect{x, y, w, h}, false, false}; }
StackedWindow popUp(double x, double y, double w, double h) { return {Rect{x, y, w, h}, true, false}; }

// The factor of what lies in no placed window, from every window's
// placement as an application learns them.
double scaleOf(const std::vector<std::optional<Rect>>& accessible, const std::vector<StackedWindow>& stacked,
               bool windowRelative = false) {
  std::vector<std::optional<Placement>> placements;
  for (const std::optional<Rect>& a : accessible) {
    placements.push_back(a ? windowPlacement(*a, stacked, {}, windowRelative) : std::nullopt);
  }
  return applicationPlacement(placements).scale;
}

TEST(ApplicationScale, LearnedFromAWindowWhoseFourValuesAgree) {
  struct Case {
    const char* name;
    std::vector<std::optional<Rect>> accessible;
    std::vector<StackedWindow> stacked;
    double scale;
  } cases[] = {
      {"unscaled", {Rect{81, 100, 480, 420}}, {normal(81, 100, 480, 420)}, 1},
      {"Qt at 2: odd device position rounded in logical pixels", {Rect{41, 50, 480, 420}},
       {normal(81, 100, 960, 840)}, 2},
      {"GTK at 2, larger than the screen", {Rect{0, 0, 1366, 741}}, {normal(0, 0, 2732, 1482)}, 2},
      {"1.5", {Rect{100, 60, 400, 300}}, {normal(150, 90, 600, 450)}, 1.5},
      {"3", {Rect{10, 10, 200, 100}}, {normal(30, 30, 600, 300)}, 3},
      {"size agrees but place does not", {Rect{300, 300, 480, 420}}, {normal(81, 100, 960, 840)}, 1},
      {"any unscaled pair wins", {Rect{10, 10, 200, 100}, Rect{500, 500, 300, 300}},
       {normal(20, 20, 400, 200), normal(500, 500, 300, 300)}, 1},
      {"pop-ups teach nothing", {Rect{10, 10, 100, 50}}, {popUp(20, 20, 200, 100)}, 1},
      {"no windows", {Rect{10, 10, 100, 50}}, {}, 1},
      {"no extents", {std::nullopt, Rect{0, 0, 0, 0}}, {normal(0, 0, 400, 300)}, 1},
      {"a second window pairs", {Rect{700, 700, 50, 50}, Rect{20, 30, 100, 80}},
       {normal(40, 60, 200, 160)}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scaleOf(c.accessible, c.stacked), c.scale);
  }
}

// GTK 4 reports its window at (0, 0), 10 px smaller than the X window under
// a window manager that does not composite (a 5 px margin on every side,
// scaled with the window).
TEST(ApplicationScale, WindowRelativeToolkitsAgreeBySizeLessAnEvenMargin) {
  struct Case {
    const char* name;
    Rect accessible;
    StackedWindow window;
    double scale;
  } cases[] = {
      {"unscaled", {0, 0, 1332, 822}, normal(300, 200, 1342, 832), 1},
      {"GDK_SCALE=2", {0, 0, 1332, 822}, normal(0, 0, 2684, 1664), 2},
      {"no margin, as with a compositor", {0, 0, 640, 480}, normal(90, 40, 1280, 960), 2},
      {"an uneven margin is no agreement", {0, 0, 1332, 822}, normal(0, 0, 2684, 1704), 1},
      {"larger than the window", {0, 0, 1332, 822}, normal(0, 0, 2600, 1600), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scaleOf({c.accessible}, {c.window}, true), c.scale);
  }
  // A toolkit that knows its place agrees only at it.
  EXPECT_EQ(scaleOf({Rect{0, 0, 1332, 822}}, {normal(0, 0, 2684, 1664)}), 1);
  // Its window is scaled about (0, 0) wherever it is: its positions are
  // relative to the window.
  EXPECT_EQ(windowPlacement({0, 0, 640, 480}, {normal(1500, 40, 1280, 960)}, {{1280, 0}}, true),
            scaledAbout({0, 0}, 2));
}

// Two screens side by side, 1280 px wide each, as RandR monitors; the
// reported extents are what Qt 6, GTK and Qt 5 report for a window whose
// client area the X server has at (2000, 200), measured.
TEST(WindowPlacement, ScaledAboutTheCornerOfTheScreenTheWindowIsOn) {
  const std::vector<Point> screens{{0, 0}, {1280, 0}};
  struct Case {
    const char* name;
    Rect reported;
    StackedWindow window;
    std::vector<Point> screens;
    Rect element;  // an element of the window as reported,
    Rect placed;   // and where it lies in device pixels
  } cases[] = {
      {"Qt 6 at 2 on the right screen", {1640, 100, 480, 420}, normal(2000, 200, 960, 840), screens,
       {1649, 109, 462, 22}, {2018, 218, 924, 44}},
      {"Qt 6 at 1 on the left screen and 2 on the right", {1640, 100, 240, 210}, normal(2000, 200, 480, 420),
       screens, {1649, 109, 222, 17}, {2018, 218, 444, 34}},
      {"Qt 6 at 1.25", {1856, 160, 480, 420}, normal(2000, 200, 600, 525), screens, {1865, 169, 462, 22},
       {2011.25, 211.25, 577.5, 27.5}},
      {"Qt 6 at 1.5: a position rounded to half a logical pixel", {1760, 133, 480, 420}, normal(2000, 200, 720, 630),
       screens, {1769, 142, 462, 22}, {2013.5, 213.5, 693, 33}},
      {"Qt 6 on a screen below another", {1390, 606, 300, 200}, normal(1500, 700, 600, 400), {{1280, 512}},
       {1400, 616, 10, 10}, {1520, 720, 20, 20}},
      {"Qt 5 and GTK scale about the root's corner", {1000, 100, 640, 480}, normal(2000, 200, 1280, 960), screens,
       {1003, 100, 31, 13}, {2006, 200, 62, 26}},
      {"Qt 6 at 2 on the left screen, measured from its client's odd corner", {101, 100, 480, 420},
       normal(201, 200, 960, 840), screens, {110, 109, 462, 22}, {219, 218, 924, 44}},
      {"unscaled on the right screen", {2000, 200, 480, 420}, normal(2000, 200, 480, 420), screens,
       {2009, 209, 462, 22}, {2009, 209, 462, 22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Placement> p = windowPlacement(c.reported, {popUp(0, 0, 10, 10), c.window}, c.screens);
    ASSERT_TRUE(p);
    // The window itself lands exactly on its system window's corner.
    const Rect window = placedRect(c.reported, *p);
    EXPECT_EQ(window.x, c.window.bounds.x);
    EXPECT_EQ(window.y, c.window.bounds.y);
    EXPECT_EQ(placedRect(c.element, *p), c.placed);
    // What the toolkit takes back is what it reported.
    EXPECT_EQ(reportedPoint({c.placed.x, c.placed.y}, *p), (Point{c.element.x, c.element.y}));
  }
}

TEST(WindowPlacement, NoScreenNoPlacement) {
  // Qt 6 at 2 on a screen at 1280, with that screen unknown or elsewhere.
  for (const std::vector<Point>& screens : {std::vector<Point>{}, std::vector<Point>{{1000, 0}}}) {
    EXPECT_EQ(windowPlacement({1640, 100, 480, 420}, {normal(2000, 200, 960, 840)}, screens), std::nullopt);
  }
  // Of the right size and on a known screen, but elsewhere on it.
  EXPECT_EQ(windowPlacement({1700, 100, 480, 420}, {normal(2000, 200, 960, 840)}, {{1280, 0}}), std::nullopt);
  // A pop-up's place teaches nothing.
  EXPECT_EQ(windowPlacement({1640, 100, 480, 420}, {popUp(2000, 200, 960, 840)}, {{1280, 0}}), std::nullopt);
  // Nothing of no size.
  EXPECT_EQ(windowPlacement({1640, 100, 0, 0}, {normal(2000, 200, 0, 0)}, {{1280, 0}}), std::nullopt);
}

TEST(WindowPlacement, AnUnscaledWindowOfTheProcessWinsOverAScaledOne) {
  // Its own window at its own place, and another of half its place and
  // size: it is the first.
  EXPECT_EQ(windowPlacement({500, 500, 300, 300}, {normal(1000, 1000, 600, 600), normal(500, 500, 300, 300)}, {}),
            Placement{});
}

TEST(ApplicationPlacement, AnyUnscaledWindowElseTheFirstPlaced) {
  const Placement right{2, {1640, 100}, {2000, 200}};
  const Placement left{2, {101, 100}, {201, 200}};
  EXPECT_EQ(applicationPlacement({std::nullopt, right, left}), right);
  EXPECT_EQ(applicationPlacement({right, Placement{}}), Placement{});
  EXPECT_EQ(applicationPlacement({std::nullopt}), Placement{});
  EXPECT_EQ(applicationPlacement({}), Placement{});
}

}  // namespace
}  // namespace vesk::platform
