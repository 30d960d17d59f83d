// The X11 desktop as the window list and window operations see it: which
// windows exist, in which stacking order, where, whose, and the requests
// that a pager sends to the window manager (activate, close, move, resize,
// minimise).
//
// Windows are named by their client window: the window the application
// created, not the frame a reparenting window manager puts around it.
// Bounds are in the coordinates of the accessibility interface: the client
// window's absolute position and size on the root window, less the shadow
// that GTK draws inside its window for client-side decorations
// (_GTK_FRAME_EXTENTS), which the toolkit's own accessible extents leave
// out as well.
//
// With an EWMH window manager (_NET_SUPPORTING_WM_CHECK) the managed
// clients come from _NET_CLIENT_LIST_STACKING; without one, from the
// root's children that carry WM_STATE (or whose children do), and, where
// no window manager sets WM_STATE at all, the shown ones. Windows that
// bypass the window manager (override-redirect: menus, tooltips) are taken
// from the root's children, in their stacking place.
//
// A window's owner is the process the X server names for the client that
// created it (X-Resource extension); _NET_WM_PID, which any client can set
// on any window, counts only where the server cannot tell.
//
// Every call reads the server afresh, except the window manager's identity
// and its list of supported hints, read once. A call about many windows
// sends the requests for all of them before it waits for any reply, so its
// round trips do not grow with the number of windows.
#ifndef VESK_PLATFORM_LINUX_X11_X11_DESKTOP_H_
#define VESK_PLATFORM_LINUX_X11_X11_DESKTOP_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_window_match.h"
#include "platform/value.h"

namespace vesk::platform {

struct X11WindowInfo {
  XId id = 0;  // the client window, or the override-redirect window itself
  // The owning process as the server (or, failing that, _NET_WM_PID) says;
  // a property value of 2^31 or more is kept as it is.
  std::optional<std::int64_t> pid;
  std::optional<std::string> name;
  std::int64_t layer = 0;
  double alpha = 1.0;
  Rect bounds;
  ClientGeometry geometry;  // what the bounds were taken from
  bool managed = true;  // false: override-redirect
  bool onScreen = false;
  bool minimized = false;
  bool desktop = false;
  bool popUp = false;  // a menu, tooltip or other override-redirect window
  // What names the application, read with the rest (not for kIdentity).
  std::optional<std::vector<std::string>> wmClass;  // WM_CLASS: instance and class
  std::optional<std::string> applicationId;         // _GTK_APPLICATION_ID, when not empty
};

class X11Desktop {
 public:
  explicit X11Desktop(X11Connection& connection);

  X11Connection& connection() { return connection_; }
  // True when the X server can be reached.
  bool available();

  // --- The window manager -------------------------------------------------
  bool hasEwmhWindowManager();
  // True when the EWMH window manager lists the hint in _NET_SUPPORTED.
  bool wmSupports(const std::string& hint);

  // --- Windows ------------------------------------------------------------
  // The windows front to back: managed clients (including minimised ones
  // unless `onScreenOnly`) and, in their stacking place, override-redirect
  // windows that are shown, can be drawn on (not InputOnly) and lie at
  // least partly on the screen.
  // kIdentity: managed windows only, without name and opacity (alpha 1).
  enum class Facts { kAll, kIdentity };

  // What names the application of a managed client window.
  struct ClientHints {
    XId window = 0;
    std::optional<pid_t> pid;
    std::optional<std::vector<std::string>> wmClass;  // WM_CLASS: instance and class
    std::optional<std::string> applicationId;         // _GTK_APPLICATION_ID, when not empty
  };

  // `managedHints` (kAll only): when given, set to what managedClientHints()
  // gives, taken from the same reads at no further round trip.
  std::vector<X11WindowInfo> windows(bool onScreenOnly, bool excludeDesktop, Facts facts = Facts::kAll,
                                     std::vector<ClientHints>* managedHints = nullptr);
  // The managed client windows, front to back, without reading anything
  // else about them.
  std::vector<XId> managedClients();
  // The managed client windows of one process, front to back.
  std::vector<XId> clientsOf(pid_t pid);
  // clientsOf() with each window's geometry(), the owners and the
  // geometries asked in one round trip.
  std::vector<std::pair<XId, ClientGeometry>> clientGeometriesOf(pid_t pid);
  // Every window of one process front to back, shown pop-ups included
  // (kIdentity facts: no names, opacity or class).
  std::vector<X11WindowInfo> windowsOf(pid_t pid);
  std::optional<X11WindowInfo> describe(XId window);
  // describe() for each window, in one round trip.
  std::vector<std::optional<X11WindowInfo>> describeAll(const std::vector<XId>& windows, Facts facts = Facts::kAll);

  // The managed client windows front to back with their owners and hints.
  std::vector<ClientHints> managedClientHints();

  // The owner when it is a possible pid (1..2^31-1).
  std::optional<pid_t> ownerPid(XId window);
  std::optional<std::int64_t> ownerId(XId window);
  // ownerId() of each window, in one round trip.
  std::vector<std::optional<std::int64_t>> ownerIds(const std::vector<XId>& windows);
  // The window's bounds (x11_window_match.h has the one definition).
  std::optional<Rect> accessibleBounds(XId window);
  // The client window's area, GTK's shadow inside it and the window
  // manager's frame around it.
  std::optional<ClientGeometry> geometry(XId window);
  // Shadow widths GTK leaves around a client-side decorated window: left,
  // right, top, bottom (all 0 for other windows).
  std::vector<long> shadow(XId window);
  std::optional<bool> isMinimized(XId window);
  // Maximised either way (_NET_WM_STATE).
  bool isMaximized(XId window);
  // True when the window exists (a round trip).
  bool exists(XId window);
  std::optional<XId> activeWindow();
  // WM_CLASS: instance and class.
  std::optional<std::vector<std::string>> wmClass(XId window);
  std::optional<std::string> gtkApplicationId(XId window);

  // --- Requests to the window manager -----------------------------------
  // Each returns whether the request was sent; none waits for its effect.
  bool requestActivate(XId window);
  bool requestClose(XId window);
  bool requestUnmaximize(XId window);
  // Places the client window's top-left corner at (x, y) in root
  // coordinates and/or gives it the size; absent parts are left alone. A
  // maximised window is taken out of that state first.
  bool requestMoveResize(XId window, std::optional<long> x, std::optional<long> y, std::optional<long> width,
                         std::optional<long> height);
  bool requestMinimize(XId window);
  bool requestRestore(XId window);
  bool requestRaise(XId window);

 private:
  struct Stacked {
    XId window = 0;
    bool managed = true;
  };
  // `managed`: when given, set to the managed clients front to back.
  std::vector<Stacked> stackingFrontToBack(bool includeOverrideRedirect, std::vector<XId>* managed = nullptr);
  std::vector<XId> clientsWithoutEwmh(const std::vector<XId>& topsBottomToTop);
  // The top-level window (a child of the root) that holds each window;
  // `rootChildren` the root's children as just read.
  std::vector<std::optional<XId>> topLevelsOf(const std::vector<XId>& windows, const std::set<XId>& rootChildren);
  std::optional<XId> clientBelow(XId top);
  std::vector<std::string> atomNames(const std::vector<unsigned long>& atoms);
  void internKnownAtoms();

  X11Connection& connection_;
  bool wmChecked_ = false;
  bool ewmh_ = false;
  std::set<std::string> supported_;
  bool atomsInterned_ = false;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_X11_X11_DESKTOP_H_
