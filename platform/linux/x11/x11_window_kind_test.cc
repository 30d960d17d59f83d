/*
 * Pins down the rules for a window's layer, kind, minimized state and owner with plain property
 * values, so no X server takes part. Most tests walk a table of cases, and a trace names the row
 * that failed. The layer, desktop and pop-up tests share the rule that unknown type names are
 * passed over and the first known one decides.
 */
#include "platform/linux/x11/x11_window_kind.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace vesk::platform {
namespace {

// The override-redirect flag changes the result for windows that are untyped, unknown or marked
// normal; the menu rows set it too and still expect the menu layer.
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
    // The loop runs the same expectation for every row, so the trace adds the types and the flag
    // to a failure message. It lasts for one round of the loop.
    SCOPED_TRACE(::testing::PrintToString(c.types) + (c.overrideRedirect ? " override-redirect" : ""));
    EXPECT_EQ(layerForWindowTypes(c.types, c.overrideRedirect), c.layer);
  }
}

TEST(IsDesktopWindowType, OnlyWhenDesktopIsTheFirstKnownType) {
  EXPECT_TRUE(isDesktopWindowType({"_NET_WM_WINDOW_TYPE_DESKTOP"}));
  EXPECT_TRUE(isDesktopWindowType({"_X_VENDOR", "_NET_WM_WINDOW_TYPE_DESKTOP"}));
  // Order matters here: DESKTOP is in the list, but NORMAL comes before it and decides.
  EXPECT_FALSE(isDesktopWindowType({"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DESKTOP"}));
  EXPECT_FALSE(isDesktopWindowType({}));
}

// Either property is enough alone. The row with HIDDEN and a WM_STATE of 1 shows that a normal
// WM_STATE does not overrule the hidden state.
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

// Dock and utility windows have layers of their own but are not pop-ups while managed. The last
// two rows show override-redirect deciding alone, even against a type of NORMAL.
TEST(IsPopUpWindow, MenusTooltipsAndEverythingOverrideRedirect) {
  struct Case {
    std::vector<std::string> types;
    bool overrideRedirect;
    bool popUp;
  } cases[] = {
      {{}, false, false},
      {{"_NET_WM_WINDOW_TYPE_NORMAL"}, false, false},
      {{"_NET_WM_WINDOW_TYPE_DIALOG"}, false, false},
      {{"_NET_WM_WINDOW_TYPE_UTILITY"}, false, false},
      {{"_NET_WM_WINDOW_TYPE_DOCK"}, false, false},
      {{"_NET_WM_WINDOW_TYPE_MENU"}, false, true},
      {{"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"}, false, true},
      {{"_NET_WM_WINDOW_TYPE_POPUP_MENU"}, false, true},
      {{"_NET_WM_WINDOW_TYPE_TOOLTIP"}, false, true},
      {{"_NET_WM_WINDOW_TYPE_COMBO"}, false, true},
      {{"_NET_WM_WINDOW_TYPE_DND"}, false, true},
      {{"_X_VENDOR", "_NET_WM_WINDOW_TYPE_COMBO"}, false, true},
      {{}, true, true},
      {{"_NET_WM_WINDOW_TYPE_NORMAL"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.types) + (c.overrideRedirect ? " override-redirect" : ""));
    EXPECT_EQ(isPopUpWindow(c.types, c.overrideRedirect), c.popUp);
  }
}

// A server value of 0 counts as no answer and gives way to the property, while a property of 0
// leaves the owner unknown. The last two rows, 2^31 and 2^32 - 1, would turn negative in a signed
// 32-bit integer; the 64-bit result has to keep them positive.
TEST(OwnerPidFrom, TheServerWinsOverTheProperty) {
  struct Case {
    std::optional<long> server;
    std::optional<unsigned long> property;
    std::optional<std::int64_t> pid;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, 0UL, std::nullopt},
      {std::nullopt, 4242UL, 4242},
      {777L, std::nullopt, 777},
      {777L, 4242UL, 777},  // a decoy carrying another's pid
      {0L, 4242UL, 4242},   // the server could not tell
      {std::nullopt, 2147483648UL, 2147483648LL},
      {std::nullopt, 4294967295UL, 4294967295LL},
  };
  for (const Case& c : cases) {
    // PrintToString also prints empty optionals, so rows without a server or property value can be
    // traced like the rest.
    SCOPED_TRACE(::testing::PrintToString(c.server) + " " + ::testing::PrintToString(c.property));
    EXPECT_EQ(ownerPidFrom(c.server, c.property), c.pid);
  }
}

}  // namespace
}  // namespace vesk::platform
