#include "platform/linux/windows/window_order.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

StackedWindow normal(double x, double y, double w, double h) { return {Rect{x, y, w, h}, false, false}; }
StackedWindow popUp(double x, double y, double w, double h) { return {Rect{x, y, w, h}, true, false}; }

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
    EXPECT_EQ(applicationScale(c.accessible, c.stacked), c.scale);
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
    EXPECT_EQ(applicationScale({c.accessible}, {c.window}, true), c.scale);
  }
  // A toolkit that knows its place agrees only at it.
  EXPECT_EQ(applicationScale({Rect{0, 0, 1332, 822}}, {normal(0, 0, 2684, 1664)}), 1);
}

}  // namespace
}  // namespace vesk::platform
