/*
 * Checks how the type and state lists read from X properties turn into a layer, a desktop flag and
 * a minimised flag. The inputs are plain lists of names and numbers, so no X server is needed.
 */
#include "platform/linux/x11_window_kind.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace vesk::platform {
namespace {

// The first recognised name decides, so DOCK before NORMAL gives the dock layer, while vendor
// names and "" (an atom that was not interned) are skipped. Override-redirect matters when no name
// is recognised or the deciding one is NORMAL: the window then floats in kLayerPopUp instead of
// kLayerNormal.
TEST(LayerForWindowTypes, FollowsTheFirstKnownType) {
  struct Case {
    std::vector<std::string> types;
    bool overrideRedirect;
    std::int64_t layer;
  } cases[] = {
      {{}, false, kLayerNormal},
      {{"_NET_WM_WINDOW_TYPE_NORMAL"}, false, kLayerNormal},
      {{"_NET_WM_WINDOW_TYPE_DIALOG"}, false, kLayerNormal},
      {{"_NET_WM_WINDOW_TYPE_DOCK"}, false, kLayerDock},
      {{"_NET_WM_WINDOW_TYPE_MENU"}, false, kLayerMenu},
      {{"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"}, true, kLayerMenu},
      {{"_NET_WM_WINDOW_TYPE_POPUP_MENU"}, true, kLayerMenu},
      {{"_NET_WM_WINDOW_TYPE_TOOLTIP"}, true, kLayerPopUp},
      {{"_NET_WM_WINDOW_TYPE_COMBO"}, true, kLayerPopUp},
      {{"_NET_WM_WINDOW_TYPE_DND"}, true, kLayerPopUp},
      {{"_NET_WM_WINDOW_TYPE_NOTIFICATION"}, false, kLayerNotification},
      {{"_NET_WM_WINDOW_TYPE_UTILITY"}, false, kLayerUtility},
      {{"_NET_WM_WINDOW_TYPE_TOOLBAR"}, false, kLayerUtility},
      {{"_NET_WM_WINDOW_TYPE_SPLASH"}, false, kLayerUtility},
      {{"_NET_WM_WINDOW_TYPE_DESKTOP"}, false, kLayerDesktop},
      // Override-redirect windows without a type, or marked normal, float.
      {{}, true, kLayerPopUp},
      {{"_NET_WM_WINDOW_TYPE_NORMAL"}, true, kLayerPopUp},
      // Vendor types come first for those who know them; others skip them.
      {{"_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_NORMAL"}, false, kLayerNormal},
      {{"", "_NET_WM_WINDOW_TYPE_TOOLTIP"}, false, kLayerPopUp},
      {{"_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_NORMAL"}, false, kLayerDock},
      {{"_X_UNKNOWN"}, true, kLayerPopUp},
  };
  for (const Case& c : cases) {
    // All cases share one expectation, so the trace tells which one failed.
    SCOPED_TRACE(::testing::PrintToString(c.types) + (c.overrideRedirect ? " override-redirect" : ""));
    EXPECT_EQ(layerForWindowTypes(c.types, c.overrideRedirect), c.layer);
  }
}

// The same rule as for layers: a vendor name in front is skipped, but NORMAL in front of DESKTOP
// wins.
TEST(IsDesktopWindowType, OnlyWhenDesktopIsTheFirstKnownType) {
  EXPECT_TRUE(isDesktopWindowType({"_NET_WM_WINDOW_TYPE_DESKTOP"}));
  EXPECT_TRUE(isDesktopWindowType({"_X_VENDOR", "_NET_WM_WINDOW_TYPE_DESKTOP"}));
  EXPECT_FALSE(isDesktopWindowType({"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DESKTOP"}));
  EXPECT_FALSE(isDesktopWindowType({}));
}

// Either source is enough: _NET_WM_STATE_HIDDEN counts even where WM_STATE says 1 (normal), and
// its place in the list does not matter. Empty lists stand for missing properties and mean not
// minimised.
TEST(IsMinimizedState, IconicOrHidden) {
  struct Case {
    std::vector<std::string> netWmState;
    std::vector<unsigned long> wmState;
    bool minimized;
  } cases[] = {
      {{}, {}, false},
      {{}, {1, 0}, false},  // NormalState
      {{}, {3, 0}, true},   // IconicState
      {{}, {0, 0}, false},  // WithdrawnState
      {{"_NET_WM_STATE_HIDDEN"}, {}, true},
      {{"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_HIDDEN"}, {1, 0}, true},
      {{"_NET_WM_STATE_ABOVE"}, {1, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.netWmState) + ::testing::PrintToString(c.wmState));
    EXPECT_EQ(isMinimizedState(c.netWmState, c.wmState), c.minimized);
  }
}

}  // namespace
}  // namespace vesk::platform
