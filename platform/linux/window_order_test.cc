/*
 * Checks applicationWindowOrder() with one table of cases. Each row gives the accessible extents
 * in toolkit order, the X11 windows front to back, and the order expected from pairing the two.
 */
#include "platform/linux/window_order.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

// The two flags after the rectangle are pop-up and minimised, in that order.
StackedWindow normal(double x, double y, double w, double h) { return {Rect{x, y, w, h}, false, false}; }
StackedWindow popUp(double x, double y, double w, double h) { return {Rect{x, y, w, h}, true, false}; }
StackedWindow minimized(double x, double y, double w, double h) { return {Rect{x, y, w, h}, false, true}; }

TEST(ApplicationWindowOrder, PopUpsLeaveAndStackingOrders) {
  const Rect a{10, 10, 400, 300}, b{500, 40, 300, 200}, menu{60, 80, 120, 90}, c{0, 0, 640, 480};
  struct Case {
    const char* name;
    // An entry without a value stands for a window with unknown extents; its index must still
    // appear in the result.
    std::vector<std::optional<Rect>> accessible;
    std::vector<StackedWindow> stacked;  // front to back
    // Indices into accessible, front window first. A menu's index is absent, and windows that pair
    // with nothing follow the paired ones: with the first window at x 13 against 10, three pixels
    // exceed the tolerance, so {1, 0} is expected.
    std::vector<std::size_t> order;
  } cases[] = {
      {"one window", {a}, {normal(10, 10, 400, 300)}, {0}},
      {"creation order is not front to back", {a, b}, {normal(500, 40, 300, 200), normal(10, 10, 400, 300)}, {1, 0}},
      {"already front to back", {a, b}, {normal(10, 10, 400, 300), normal(500, 40, 300, 200)}, {0, 1}},
      {"an open menu is no window", {a, menu}, {popUp(60, 80, 120, 90), normal(10, 10, 400, 300)}, {0}},
      {"a pop-up over the only window", {menu, a}, {popUp(60, 80, 120, 90), normal(10, 10, 400, 300)}, {1}},
      {"within two pixels", {Rect{11, 12, 399, 302}}, {normal(10, 10, 400, 300)}, {0}},
      {"three pixels off pairs with nothing", {Rect{13, 10, 400, 300}, b},
       {normal(10, 10, 400, 300), normal(500, 40, 300, 200)}, {1, 0}},
      {"no extents: kept behind the paired ones", {std::nullopt, a}, {normal(10, 10, 400, 300)}, {1, 0}},
      {"no X11 windows at all: toolkit order", {b, a}, {}, {0, 1}},
      {"a minimised window the window manager moved", {a, b},
       {normal(500, 40, 300, 200), minimized(-4000, 10, 400, 300)}, {1, 0}},
      {"two minimised of one size: no guess", {a, b},
       {normal(500, 40, 300, 200), minimized(-4000, 0, 400, 300), minimized(-4000, 0, 400, 300)}, {1, 0}},
      {"a pop-up never stands in for a minimised window", {a}, {{Rect{-4000, 10, 400, 300}, true, true}}, {0}},
      {"two windows at one place pair one each", {c, c, menu},
       {normal(0, 0, 640, 480), popUp(60, 80, 120, 90), normal(0, 0, 640, 480)}, {0, 1}},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure message, as all rows share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(applicationWindowOrder(c.accessible, c.stacked), c.order);
  }
}

}  // namespace
}  // namespace vesk::platform
