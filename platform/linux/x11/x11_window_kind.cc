/*
 * Derives a window's layer, whether it is a desktop, minimized or pop-up window, and its owner
 * from property values passed in. The type questions all go through one table of known type names,
 * so the layer and the kind of a window cannot disagree about which names count. Nothing is kept
 * between calls except that constant table.
 */
#include "platform/linux/x11/x11_window_kind.h"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/platform.h"

namespace vesk::platform {
namespace {

// Nothing for a name outside the table, which callers need to tell from a normal window: an
// unknown name sends them on to the next one.
std::optional<std::int64_t> layerOfType(const std::string& name) {
  static const std::map<std::string, std::int64_t> kLayers = {
      {"_NET_WM_WINDOW_TYPE_NORMAL", kLayerNormal},
      {"_NET_WM_WINDOW_TYPE_DIALOG", kLayerNormal},
      {"_NET_WM_WINDOW_TYPE_DESKTOP", kLayerDesktop},
      {"_NET_WM_WINDOW_TYPE_DOCK", kLayerDock},
      {"_NET_WM_WINDOW_TYPE_MENU", kLayerMenu},
      {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", kLayerMenu},
      {"_NET_WM_WINDOW_TYPE_POPUP_MENU", kLayerMenu},
      {"_NET_WM_WINDOW_TYPE_TOOLTIP", kLayerPopUp},
      {"_NET_WM_WINDOW_TYPE_COMBO", kLayerPopUp},
      {"_NET_WM_WINDOW_TYPE_DND", kLayerPopUp},
      {"_NET_WM_WINDOW_TYPE_NOTIFICATION", kLayerNotification},
      {"_NET_WM_WINDOW_TYPE_UTILITY", kLayerUtility},
      {"_NET_WM_WINDOW_TYPE_TOOLBAR", kLayerUtility},
      {"_NET_WM_WINDOW_TYPE_SPLASH", kLayerUtility},
  };
  auto it = kLayers.find(name);
  if (it == kLayers.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::int64_t layerForWindowTypes(const std::vector<std::string>& typeNames, bool overrideRedirect) {
  for (const std::string& name : typeNames) {
    auto layer = layerOfType(name);
    if (!layer) continue;
    // A toolkit may mark an override-redirect pop-up as "normal" (or mark
    // nothing); it still floats above every managed window.
    if (*layer == kLayerNormal && overrideRedirect) return kLayerPopUp;
    // Any other known type stands even with override-redirect, so a drop-down menu stays on the
    // menu layer.
    return *layer;
  }
  return overrideRedirect ? kLayerPopUp : kLayerNormal;
}

bool isDesktopWindowType(const std::vector<std::string>& typeNames) {
  for (const std::string& name : typeNames) {
    // The first known name ends the search: NORMAL followed by DESKTOP is false.
    if (layerOfType(name)) return name == "_NET_WM_WINDOW_TYPE_DESKTOP";
  }
  return false;
}

bool isMinimizedState(const std::vector<std::string>& netWmState, const std::vector<unsigned long>& wmState) {
  constexpr unsigned long kIconicState = 3;
  // The emptiness check must come first, as front() on an empty vector is undefined.
  if (!wmState.empty() && wmState.front() == kIconicState) return true;
  return std::find(netWmState.begin(), netWmState.end(), "_NET_WM_STATE_HIDDEN") != netWmState.end();
}

bool isPopUpWindow(const std::vector<std::string>& typeNames, bool overrideRedirect) {
  if (overrideRedirect) return true;
  // Override-redirect was answered above, so false is passed here and a window without a known
  // type counts as normal, not as a pop-up.
  const std::int64_t layer = layerForWindowTypes(typeNames, false);
  return layer == kLayerMenu || layer == kLayerPopUp;
}

std::optional<std::int64_t> ownerPidFrom(std::optional<long> serverPid, std::optional<unsigned long> netWmPid) {
  if (serverPid && *serverPid > 0) return *serverPid;
  // The mask keeps the low 32 bits, so where long has 64 bits a sign-extended 0xffffffff80000000
  // comes out as 2147483648.
  if (netWmPid && *netWmPid > 0) return static_cast<std::int64_t>(*netWmPid & 0xffffffffUL);
  return std::nullopt;
}

}  // namespace vesk::platform
