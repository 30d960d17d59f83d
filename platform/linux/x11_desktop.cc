/*
 * Lists and describes the windows of an X session and sends requests to change them, over one
 * connection. Listings are built from stackingFrontToBack, which takes the clients from the window
 * manager's list or else from the window tree. Type and state atoms become names through
 * atomNames, which relies on the known atoms having been interned in one batch. A window can
 * vanish between two round trips, so windows and windowsOf skip one whose geometry can no longer
 * be read. A request that returns true was sent, not carried out: the caller has to read the
 * effect back.
 */
#include "platform/linux/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <limits>
#include <map>

#include "platform/linux/x11_window_kind.h"

namespace vesk::platform {
namespace {

// EWMH: a request that comes from a pager or a tool acting for the user,
// which window managers carry out without focus-stealing checks.
constexpr long kSourcePager = 2;

// Bounds of the walks through the window tree; real trees are two or three
// levels deep.
constexpr int kMaxTreeDepth = 8;
// Bounds a property read, not a tree walk: 65536 items of 32 bits are at most 256 KiB of client
// list.
constexpr long kMaxClients = 65536;

// Atoms to intern in one round trip. atomName gives "" for an atom this connection has not
// interned, so a window type, state or hint that is compared by name has to be listed here, or it
// goes unrecognised.
const std::vector<std::string>& knownAtomNames() {
  static const std::vector<std::string> kNames = {
      "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST",
      "_NET_ACTIVE_WINDOW", "_NET_CLOSE_WINDOW", "_NET_MOVERESIZE_WINDOW", "_NET_WM_PID", "_NET_WM_NAME",
      "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_OPACITY", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "WM_STATE",
      "WM_CHANGE_STATE", "WM_PROTOCOLS", "WM_DELETE_WINDOW", "UTF8_STRING", "COMPOUND_TEXT", "_GTK_FRAME_EXTENTS", "_NET_FRAME_EXTENTS",
      "_GTK_APPLICATION_ID",
      "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_DESKTOP",
      "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
      "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_COMBO",
      "_NET_WM_WINDOW_TYPE_DND", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_UTILITY",
      "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_STATE_MAXIMIZED_VERT",
      "_NET_WM_STATE_MAXIMIZED_HORZ"};
  return kNames;
}

// The children of `window`, bottom to top, and its parent.
bool queryTree(Display* d, XId window, std::vector<XId>* children, XId* parent) {
  Window rootReturn = 0, parentReturn = 0;
  Window* list = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, window, &rootReturn, &parentReturn, &list, &count)) return false;
  if (children) children->assign(list, list + count);
  if (parent) *parent = parentReturn;
  // Xlib allocates the list and the caller frees it; it is null for a window without children.
  if (list) XFree(list);
  return true;
}

}  // namespace

// The connection cannot be copied and is held by reference, so it must outlive this object.
X11Desktop::X11Desktop(X11Connection& connection) : connection_(connection) {}

bool X11Desktop::available() { return connection_.display() != nullptr; }

// The flag is set before the call, so the batch is tried once per object even if there is no
// connection.
void X11Desktop::internKnownAtoms() {
  if (atomsInterned_) return;
  atomsInterned_ = true;
  connection_.intern(knownAtomNames());
}

// The first answer is kept, a failed lookup included, so a window manager that starts or ends
// later does not change which path listings and requests take.
bool X11Desktop::hasEwmhWindowManager() {
  if (wmChecked_) return ewmh_;
  wmChecked_ = true;
  if (!available()) return false;
  internKnownAtoms();
  // The check window must name itself, or the property is a stale leftover
  // of a window manager that has gone.
  auto check = connection_.read32One(connection_.root(), "_NET_SUPPORTING_WM_CHECK");
  if (!check || !*check) return false;
  auto self = connection_.read32One(*check, "_NET_SUPPORTING_WM_CHECK");
  // If the root names window 0x400007, that window must carry the same property with the value
  // 0x400007. A destroyed window yields no value, and an unrelated one that reuses the id lacks
  // the property.
  if (!self || *self != *check) return false;
  ewmh_ = true;
  if (auto supported = connection_.read32(connection_.root(), "_NET_SUPPORTED", 4096)) {
    for (const std::string& name : atomNames(*supported)) {
      // Hints outside the interned names arrive as "" and are dropped, so wmSupports answers false
      // for them even if the window manager lists them.
      if (!name.empty()) supported_.insert(name);
    }
  }
  return true;
}

// The order of the operands matters: hasEwmhWindowManager fills supported_ on its first call.
bool X11Desktop::wmSupports(const std::string& hint) { return hasEwmhWindowManager() && supported_.count(hint); }

// Keeps one entry per atom, in order, with "" for an unknown one; the type functions depend on
// that order.
std::vector<std::string> X11Desktop::atomNames(const std::vector<unsigned long>& atoms) {
  internKnownAtoms();
  std::vector<std::string> names;
  names.reserve(atoms.size());
  for (unsigned long a : atoms) names.push_back(connection_.atomName(a));
  return names;
}

// Climbs from parent to parent until the next step would be the root. For a client inside a frame,
// the first pass moves to the frame and the second returns it; an unframed window is returned
// itself. Gives nothing when a window on the way is gone or the root is not reached within
// kMaxTreeDepth steps.
std::optional<XId> X11Desktop::topLevelOf(XId window) {
  Display* d = connection_.display();
  if (!d) return std::nullopt;
  XId root = connection_.root();
  XId current = window;
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    XId parent = 0;
    if (!queryTree(d, current, nullptr, &parent)) return std::nullopt;
    if (parent == root || parent == 0) return current;
    current = parent;
  }
  return std::nullopt;
}

std::optional<XId> X11Desktop::clientBelow(XId top) {
  // ICCCM: the client is the window with WM_STATE; search breadth-first a
  // few levels below a frame.
  Display* d = connection_.display();
  // Three passes cover the top-level window itself, its children and its grandchildren.
  std::vector<XId> level = {top};
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<XId> next;
    for (XId w : level) {
      // The presence of the property is what counts, not its value, so a minimised client is found
      // as well.
      if (connection_.readProperty(w, connection_.atom("WM_STATE"), 2)) return w;
      std::vector<XId> children;
      if (queryTree(d, w, &children, nullptr)) next.insert(next.end(), children.begin(), children.end());
    }
    level = std::move(next);
  }
  return std::nullopt;
}

// Stands in for the window manager's client list: at most one client per top-level window, in the
// same bottom-to-top order.
std::vector<XId> X11Desktop::clientsWithoutEwmh(const std::vector<XId>& topsBottomToTop) {
  Display* d = connection_.display();
  std::vector<XId> clients;
  for (XId top : topsBottomToTop) {
    XWindowAttributes attrs;
    // Override-redirect windows (menus, tooltips) bypass the window manager, and InputOnly windows
    // have nothing to show.
    if (!XGetWindowAttributes(d, top, &attrs) || attrs.override_redirect || attrs.c_class == InputOnly) continue;
    if (auto client = clientBelow(top)) {
      clients.push_back(*client);
    } else if (attrs.map_state == IsViewable) {
      // No window manager at all: nobody sets WM_STATE, and every shown
      // top-level window is an application's window.
      clients.push_back(top);
    }
  }
  return clients;
}

std::vector<X11Desktop::Stacked> X11Desktop::stackingFrontToBack(bool includeOverrideRedirect) {
  std::vector<Stacked> out;
  Display* d = connection_.display();
  if (!d) return out;
  internKnownAtoms();
  XId root = connection_.root();

  std::vector<XId> tops;  // bottom to top
  bool haveTops = queryTree(d, root, &tops, nullptr);

  std::vector<XId> clients;  // bottom to top
  std::optional<std::vector<unsigned long>> stacking;
  if (hasEwmhWindowManager()) stacking = connection_.read32(root, "_NET_CLIENT_LIST_STACKING", kMaxClients);
  // An empty list is still an answer; the tree is searched when the property could not be read at
  // all.
  if (stacking) {
    clients.assign(stacking->begin(), stacking->end());
  } else if (haveTops) {
    clients = clientsWithoutEwmh(tops);
  }

  // The client list is already in stacking order, so reversing it is enough and the climb from
  // each client to its frame is saved.
  if (!includeOverrideRedirect || !haveTops) {
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) out.push_back({*it, true});
    return out;
  }

  // Place every client at the stacking position of its top-level window
  // (its frame), and the shown override-redirect windows at theirs.
  std::map<XId, size_t> topIndex;
  for (size_t i = 0; i < tops.size(); ++i) topIndex[tops[i]] = i;
  struct Placed {
    long top;
    size_t order;
    Stacked window;
  };
  std::vector<Placed> placed;
  std::set<XId> framesWithClients;
  for (size_t i = 0; i < clients.size(); ++i) {
    auto top = topLevelOf(clients[i]);
    // A client whose top-level window is not among tops, for example because it has just closed,
    // keeps -1 and sorts behind everything else.
    long position = -1;
    if (top && topIndex.count(*top)) {
      position = static_cast<long>(topIndex[*top]);
      // Keeps the second loop from listing this top-level window again; for an unframed client it
      // is the client itself.
      framesWithClients.insert(*top);
    }
    placed.push_back({position, i, {clients[i], true}});
  }
  for (size_t i = 0; i < tops.size(); ++i) {
    if (framesWithClients.count(tops[i])) continue;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, tops[i], &attrs)) continue;
    // Every shown override-redirect window is listed, wherever it lies: the
    // window list filters nothing else either.
    if (!attrs.override_redirect || attrs.map_state != IsViewable || attrs.c_class == InputOnly) continue;
    placed.push_back({static_cast<long>(i), 0, {tops[i], false}});
  }
  // Highest position first. With tops {frame A, menu, frame B}, the client in B has position 2,
  // the menu 1 and the client in A 0, giving B's client, menu, A's client. Clients that share a
  // position are ordered by their place in the client list, the later and so higher one first.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    if (a.top != b.top) return a.top > b.top;
    return a.order > b.order;
  });
  for (const Placed& p : placed) out.push_back(p.window);
  return out;
}

// Front to back: X11WindowOps::raise compares the first entry with the window it raised.
std::vector<XId> X11Desktop::managedClients() {
  std::vector<XId> out;
  for (const Stacked& s : stackingFrontToBack(false)) out.push_back(s.window);
  return out;
}

std::vector<XId> X11Desktop::clientsOf(pid_t pid) {
  std::vector<XId> out;
  for (XId w : managedClients()) {
    // An unknown owner is an empty optional, which equals no pid, so such a window is left out.
    if (ownerPid(w) == pid) out.push_back(w);
  }
  return out;
}

std::vector<X11WindowInfo> X11Desktop::windowsOf(pid_t pid) {
  std::vector<X11WindowInfo> out;
  for (const Stacked& s : stackingFrontToBack(true)) {
    // Checked before describe, which costs many more round trips per window.
    if (ownerPid(s.window) != pid) continue;
    if (auto info = describe(s.window)) out.push_back(std::move(*info));
  }
  return out;
}

std::vector<X11WindowInfo> X11Desktop::windows(bool onScreenOnly, bool excludeDesktop) {
  std::vector<X11WindowInfo> out;
  for (const Stacked& s : stackingFrontToBack(true)) {
    auto info = describe(s.window);
    if (!info) continue;  // gone in the meantime
    if (onScreenOnly && !info->onScreen) continue;
    if (excludeDesktop && info->desktop) continue;
    out.push_back(std::move(*info));
  }
  return out;
}

// Fails when the attributes or the geometry cannot be read. Other properties are optional, since
// many windows lack some of them, and each is a separate read, so the result is not an atomic
// snapshot.
std::optional<X11WindowInfo> X11Desktop::describe(XId window) {
  Display* d = connection_.display();
  if (!d) return std::nullopt;
  internKnownAtoms();
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, window, &attrs)) return std::nullopt;
  auto bounds = accessibleBounds(window);
  if (!bounds) return std::nullopt;

  X11WindowInfo info;
  info.id = window;
  info.managed = !attrs.override_redirect;
  info.bounds = *bounds;
  info.pid = ownerId(window);
  info.name = connection_.readText(window, "_NET_WM_NAME");
  // Older clients set just the ICCCM title.
  if (!info.name) info.name = connection_.readText(window, "WM_NAME");

  std::vector<std::string> types;
  if (auto t = connection_.read32(window, "_NET_WM_WINDOW_TYPE", 64)) types = atomNames(*t);
  info.layer = layerForWindowTypes(types, attrs.override_redirect);
  info.desktop = isDesktopWindowType(types);
  info.popUp = isPopUpWindow(types, attrs.override_redirect);

  if (auto opacity = connection_.read32One(window, "_NET_WM_WINDOW_OPACITY")) {
    // The property spans the 32-bit range: 0xFFFFFFFF gives 1.0 and 0x80000000 about 0.5. Without
    // it alpha keeps its default.
    info.alpha = static_cast<double>(*opacity) / 4294967295.0;
  }

  std::vector<std::string> state;
  if (auto s = connection_.read32(window, "_NET_WM_STATE", 64)) state = atomNames(*s);
  std::vector<unsigned long> wmState;
  if (auto p = connection_.readProperty(window, connection_.atom("WM_STATE"), 2); p && p->format == 32) {
    wmState = p->items;
  }
  info.minimized = isMinimizedState(state, wmState);
  // Some window managers keep minimised windows mapped, so being viewable is not enough. Position
  // plays no part: a viewable window beyond the screen edge counts as on screen.
  info.onScreen = attrs.map_state == IsViewable && !info.minimized;
  return info;
}

// Passes on two sources: the pid the server knows, and the one the client states about itself,
// which the server does not verify.
std::optional<std::int64_t> X11Desktop::ownerId(XId window) {
  return ownerPidFrom(connection_.serverClientPid(window), connection_.read32One(window, "_NET_WM_PID"));
}

// The range is checked before narrowing: 4294967295 would otherwise turn into -1 in a 32-bit
// pid_t.
std::optional<pid_t> X11Desktop::ownerPid(XId window) {
  auto id = ownerId(window);
  if (!id || *id <= 0 || *id > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(*id);
}

// Returns four values in the order left, right, top, bottom, zeros when the property is missing or
// short, so callers may index without checking the size.
std::vector<long> X11Desktop::shadow(XId window) {
  std::vector<long> out(4, 0);
  if (auto v = connection_.read32(window, "_GTK_FRAME_EXTENTS", 4); v && v->size() == 4) {
    for (size_t i = 0; i < 4; ++i) out[i] = static_cast<long>((*v)[i]);
  }
  return out;
}

std::optional<ClientGeometry> X11Desktop::geometry(XId window) {
  Display* d = connection_.display();
  if (!d) return std::nullopt;
  Window rootReturn = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(d, window, &rootReturn, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
  int absX = 0, absY = 0;
  Window child = 0;
  // XGetGeometry reports x and y relative to the parent, which may be a frame. Translating the
  // client's own origin gives root coordinates: a client at (1, 24) in a borderless frame at (100,
  // 100) is at (101, 124).
  if (!XTranslateCoordinates(d, window, connection_.root(), 0, 0, &absX, &absY, &child)) return std::nullopt;
  ClientGeometry g;
  g.client = Rect{double(absX), double(absY), double(width), double(height)};
  std::vector<long> s = shadow(window);  // left, right, top, bottom
  g.shadow = Edges{double(s[0]), double(s[1]), double(s[2]), double(s[3])};
  if (auto f = connection_.read32(window, "_NET_FRAME_EXTENTS", 4); f && f->size() == 4) {
    g.frame = Edges{double((*f)[0]), double((*f)[1]), double((*f)[2]), double((*f)[3])};
  }
  return g;
}

// Reads afresh on each call, so X11WindowOps can poll it until a move or resize arrives.
std::optional<Rect> X11Desktop::accessibleBounds(XId window) {
  std::optional<ClientGeometry> g = geometry(window);
  if (!g) return std::nullopt;
  return windowBounds(*g);
}

std::optional<bool> X11Desktop::isMinimized(XId window) {
  // Without this check a vanished window, whose properties cannot be read, would pass for one that
  // is not minimised.
  if (!exists(window)) return std::nullopt;
  internKnownAtoms();
  std::vector<std::string> state;
  if (auto s = connection_.read32(window, "_NET_WM_STATE", 64)) state = atomNames(*s);
  std::vector<unsigned long> wmState;
  if (auto p = connection_.readProperty(window, connection_.atom("WM_STATE"), 2); p && p->format == 32) {
    wmState = p->items;
  }
  return isMinimizedState(state, wmState);
}

bool X11Desktop::exists(XId window) {
  Display* d = connection_.display();
  if (!d || !window) return false;
  Window rootReturn = 0;
  int x = 0, y = 0;
  unsigned int w = 0, h = 0, b = 0, depth = 0;
  return XGetGeometry(d, window, &rootReturn, &x, &y, &w, &h, &b, &depth) != 0;
}

std::optional<XId> X11Desktop::activeWindow() {
  if (!hasEwmhWindowManager()) return std::nullopt;
  auto w = connection_.read32One(connection_.root(), "_NET_ACTIVE_WINDOW");
  // The window manager writes 0 when no window has the focus.
  if (!w || *w == 0) return std::nullopt;
  return *w;
}

std::optional<std::vector<std::string>> X11Desktop::wmClass(XId window) {
  return connection_.readStrings(window, "WM_CLASS");
}

std::optional<std::string> X11Desktop::gtkApplicationId(XId window) {
  auto id = connection_.readText(window, "_GTK_APPLICATION_ID");
  // An empty id is treated like a missing one.
  if (!id || id->empty()) return std::nullopt;
  return id;
}

bool X11Desktop::requestActivate(XId window) {
  if (!wmSupports("_NET_ACTIVE_WINDOW") || !exists(window)) return false;
  // The message also names the requester's active window; 0 says there is none.
  long current = static_cast<long>(activeWindow().value_or(0));
  return connection_.sendToRoot(window, "_NET_ACTIVE_WINDOW", {kSourcePager, CurrentTime, current});
}

bool X11Desktop::requestClose(XId window) {
  if (!exists(window)) return false;
  if (wmSupports("_NET_CLOSE_WINDOW")) {
    // The timestamp comes before the source here, the reverse of _NET_ACTIVE_WINDOW.
    return connection_.sendToRoot(window, "_NET_CLOSE_WINDOW", {CurrentTime, kSourcePager});
  }
  // Without a window manager that closes windows, ask the client itself,
  // but only when it has said it understands the request.
  auto protocols = connection_.read32(window, "WM_PROTOCOLS", 64);
  if (!protocols) return false;
  XId deleteWindow = connection_.atom("WM_DELETE_WINDOW");
  if (std::find(protocols->begin(), protocols->end(), deleteWindow) == protocols->end()) return false;
  // Sent to the window itself, because the client and not the window manager answers WM_PROTOCOLS
  // messages.
  return connection_.sendToWindow(window, "WM_PROTOCOLS", {static_cast<long>(deleteWindow), CurrentTime});
}

bool X11Desktop::requestMoveResize(XId window, std::optional<long> x, std::optional<long> y,
                                   std::optional<long> width, std::optional<long> height) {
  Display* d = connection_.display();
  if (!d || !exists(window)) return false;
  // A maximised window stays where the window manager put it (openbox
  // ignores move and resize requests for it; LibreOffice starts that way):
  // a request to place it is a request to take it out of that state first.
  if (auto state = connection_.read32(window, "_NET_WM_STATE", 64)) {
    std::vector<std::string> names = atomNames(*state);
    bool maximized = std::any_of(names.begin(), names.end(), [](const std::string& n) {
      return n == "_NET_WM_STATE_MAXIMIZED_VERT" || n == "_NET_WM_STATE_MAXIMIZED_HORZ";
    });
    if (maximized) {
      constexpr long kRemove = 0;
      // One message can carry two states, and removing one that is not set changes nothing. It
      // goes out before the move on the same connection, so the window manager receives it first.
      connection_.sendToRoot(window, "_NET_WM_STATE",
                             {kRemove, static_cast<long>(connection_.atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                              static_cast<long>(connection_.atom("_NET_WM_STATE_MAXIMIZED_HORZ")), kSourcePager});
    }
  }
  if (wmSupports("_NET_MOVERESIZE_WINDOW")) {
    // Static gravity: x and y place the client window itself, whatever
    // frame the window manager draws around it.
    constexpr long kStaticGravity = StaticGravity;
    // The low byte is the gravity, bits 8 to 11 mark which of x, y, width and height are given,
    // and the source starts at bit 12. A pure move is 10 | 0x2000 | 0x300 = 0x230A, and the zeros
    // sent for width and height are ignored.
    long flags = kStaticGravity | (kSourcePager << 12);
    if (x) flags |= 1L << 8;
    if (y) flags |= 1L << 9;
    if (width) flags |= 1L << 10;
    if (height) flags |= 1L << 11;
    return connection_.sendToRoot(window, "_NET_MOVERESIZE_WINDOW",
                                  {flags, x.value_or(0), y.value_or(0), width.value_or(0), height.value_or(0)});
  }
  XWindowChanges changes;
  unsigned int mask = 0;
  // The comma keeps both assignments under the if. Fields left out of the mask stay unset and are
  // not used.
  if (x) changes.x = static_cast<int>(*x), mask |= CWX;
  if (y) changes.y = static_cast<int>(*y), mask |= CWY;
  if (width) changes.width = static_cast<int>(*width), mask |= CWWidth;
  if (height) changes.height = static_cast<int>(*height), mask |= CWHeight;
  XConfigureWindow(d, window, mask, &changes);
  // No reply is awaited, so without the flush the request could sit in Xlib's buffer.
  XFlush(d);
  return true;
}

bool X11Desktop::requestMinimize(XId window) {
  Display* d = connection_.display();
  if (!d || !exists(window)) return false;
  // Xlib sends a WM_CHANGE_STATE message to the root window, so it takes a window manager to act
  // on it.
  bool sent = XIconifyWindow(d, window, connection_.screen()) != 0;
  XFlush(d);
  return sent;
}

bool X11Desktop::requestRestore(XId window) {
  Display* d = connection_.display();
  if (!d || !exists(window)) return false;
  // An EWMH window manager restores a minimised window when asked to
  // activate it; ICCCM's way is to map the client again.
  if (requestActivate(window)) return true;
  XMapWindow(d, window);
  XFlush(d);
  return true;
}

bool X11Desktop::requestRaise(XId window) {
  Display* d = connection_.display();
  if (!d || !exists(window)) return false;
  bool activated = requestActivate(window);
  // A managed client's raise is redirected to the window manager, which
  // raises the frame; without one this raises the window itself.
  XRaiseWindow(d, window);
  XFlush(d);
  // Under an EWMH window manager the activation request decides the result, as the manager may
  // ignore a redirected raise.
  return activated || !hasEwmhWindowManager();
}

}  // namespace vesk::platform
