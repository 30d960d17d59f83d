/*
 * Builds a picture of the desktop from X requests, and asks for changes to it. Listings start in
 * stackingFrontToBack, which combines the root's children with the window manager's own list; the
 * ids then go to describeAll or to smaller batches that read owners and geometry. Such a batch
 * sends the requests for all its windows first and takes the replies afterwards, in the same
 * order. Known atoms are interned up front, and the check for an EWMH window manager runs once and
 * is remembered. The request methods report that a change was asked for, not that it happened.
 */
#include "platform/linux/x11/x11_desktop.h"

#include <algorithm>
#include <limits>
#include <map>

#include "platform/linux/x11/x11_window_kind.h"

namespace vesk::platform {
namespace {

// EWMH: a request that comes from a pager or a tool acting for the user,
// which window managers carry out without focus-stealing checks.
constexpr long kSourcePager = 2;

// Bounds of the walks through the window tree; real trees are two or three
// levels deep.
constexpr int kMaxTreeDepth = 8;
// As the length of a property read this is 65536 window ids, or 256 KiB.
constexpr long kMaxClients = 65536;

// The names interned together ahead of the batches. Leaving one out has two effects: its first use
// between two sends costs a round trip of its own, and atomNames() gives an empty string for it
// until something else interns it, so comparing types or states by that name fails.
const std::vector<std::string>& knownAtomNames() {
  static const std::vector<std::string> kNames = {
      "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST",
      "_NET_ACTIVE_WINDOW", "_NET_CLOSE_WINDOW", "_NET_MOVERESIZE_WINDOW", "_NET_WM_PID", "_NET_WM_NAME",
      "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_OPACITY", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "WM_STATE",
      "WM_CHANGE_STATE", "WM_PROTOCOLS", "WM_DELETE_WINDOW", "UTF8_STRING", "COMPOUND_TEXT", "_GTK_FRAME_EXTENTS", "_NET_FRAME_EXTENTS",
      "_GTK_APPLICATION_ID", "WM_NAME", "WM_CLASS",
      "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_DESKTOP",
      "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
      "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_COMBO",
      "_NET_WM_WINDOW_TYPE_DND", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_UTILITY",
      "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_STATE_MAXIMIZED_VERT",
      "_NET_WM_STATE_MAXIMIZED_HORZ"};
  return kNames;
}

// ICCCM's WM_STATE value IconicState, asked for through WM_CHANGE_STATE.
constexpr long kIconicState = 3;
// X11's CurrentTime and StaticGravity.
constexpr long kCurrentTime = 0;
// Occupies the low byte of the _NET_MOVERESIZE_WINDOW flags.
constexpr long kStaticGravity = 10;

// The client window's area from its size and root origin, GTK's shadow
// inside it and the window manager's frame around it (left, right, top,
// bottom each; 0 when the property is missing or malformed).
ClientGeometry clientGeometry(const XWindowGeometry& g, std::pair<long, long> origin,
                              const std::optional<std::vector<unsigned long>>& shadow,
                              const std::optional<std::vector<unsigned long>>& frame) {
  ClientGeometry out;
  // The position comes from the root origin, not from g.x and g.y, which are relative to the
  // parent and so only an offset inside the frame for a framed client.
  out.client = Rect{double(origin.first), double(origin.second), double(g.width), double(g.height)};
  if (shadow && shadow->size() == 4) {
    out.shadow = Edges{double((*shadow)[0]), double((*shadow)[1]), double((*shadow)[2]), double((*shadow)[3])};
  }
  if (frame && frame->size() == 4) {
    out.frame = Edges{double((*frame)[0]), double((*frame)[1]), double((*frame)[2]), double((*frame)[3])};
  }
  return out;
}

}  // namespace

// Keeps a reference, so the connection must outlive this object.
X11Desktop::X11Desktop(X11Connection& connection) : connection_(connection) {}

bool X11Desktop::available() { return connection_.xcb() != nullptr; }

void X11Desktop::internKnownAtoms() {
  if (atomsInterned_) return;
  // Set before the attempt, so the batch is not repeated even if it failed; single names can still
  // be fetched by atom() later.
  atomsInterned_ = true;
  connection_.intern(knownAtomNames());
}

// Answers from memory after the first call. A negative answer is kept as well, for the life of
// this object.
bool X11Desktop::hasEwmhWindowManager() {
  if (wmChecked_) return ewmh_;
  wmChecked_ = true;
  if (!available()) return false;
  internKnownAtoms();
  const XId root = connection_.root();
  // Both root properties are requested before either is awaited, and both replies are taken before
  // the first return that depends on them.
  auto checkRequest = connection_.sendProperty(root, connection_.atom("_NET_SUPPORTING_WM_CHECK"), 1);
  auto supportedRequest = connection_.sendProperty(root, connection_.atom("_NET_SUPPORTED"), 4096);
  auto checkValues = X11Connection::values32(connection_.take(checkRequest));
  auto supported = X11Connection::values32(connection_.take(supportedRequest));
  // The check window must name itself, or the property is a stale leftover
  // of a window manager that has gone.
  if (!checkValues || checkValues->empty() || !checkValues->front()) return false;
  const XId check = checkValues->front();
  // If the root names window 0x400001, that window must carry the same property with the value
  // 0x400001. A destroyed window gives no value, and a reused id is unlikely to hold its own
  // number there.
  auto self = connection_.read32One(check, "_NET_SUPPORTING_WM_CHECK");
  if (!self || *self != check) return false;
  ewmh_ = true;
  if (supported) {
    // Atoms without a known name come back empty and are skipped, so a hint has to be interned
    // before this point for wmSupports() to find it.
    for (const std::string& name : atomNames(*supported)) {
      if (!name.empty()) supported_.insert(name);
    }
  }
  return true;
}

// The order matters: the check on the left fills supported_, which the right side searches.
bool X11Desktop::wmSupports(const std::string& hint) { return hasEwmhWindowManager() && supported_.count(hint); }

// Gives one name per atom in the same order, with an empty string for an atom this connection
// never interned.
std::vector<std::string> X11Desktop::atomNames(const std::vector<unsigned long>& atoms) {
  internKnownAtoms();
  std::vector<std::string> names;
  names.reserve(atoms.size());
  for (unsigned long a : atoms) names.push_back(connection_.atomName(a));
  return names;
}

// Climbs from each window to its ancestor directly below the root. The result matches the input by
// index and stays empty for a window that vanished or lies deeper than the bound. For a client in
// a frame that is a child of the root, the first reply names the frame, rootChildren contains it,
// and one round trip is enough.
std::vector<std::optional<XId>> X11Desktop::topLevelsOf(const std::vector<XId>& windows,
                                                        const std::set<XId>& rootChildren) {
  std::vector<std::optional<XId>> tops(windows.size());
  const XId root = connection_.root();
  // The ancestor reached so far for each input window; it moves up while the index stays the same.
  std::vector<XId> current = windows;
  std::vector<size_t> open;  // windows whose top is not known yet
  for (size_t i = 0; i < windows.size(); ++i) open.push_back(i);
  // One level up for every open window per round trip.
  for (int depth = 0; depth < kMaxTreeDepth && !open.empty(); ++depth) {
    std::vector<XPending<XTreeRequest>> requests;
    for (size_t i : open) requests.push_back(connection_.sendTree(current[i]));
    std::vector<size_t> stillOpen;
    for (size_t k = 0; k < open.size(); ++k) {
      const size_t i = open[k];
      auto tree = connection_.take(requests[k]);
      // The window disappeared during the climb. It leaves the open list, and its result stays
      // empty.
      if (!tree) continue;
      // A child of the root is its own top level. Parent 0 is what a root window reports, and it
      // ends the climb too.
      if (tree->parent == root || tree->parent == 0) {
        tops[i] = current[i];
      } else if (rootChildren.count(tree->parent)) {
        tops[i] = tree->parent;  // a frame: no need to ask for its parent
      } else {
        // A window in between: ask again one level higher in the next round.
        current[i] = tree->parent;
        stillOpen.push_back(i);
      }
    }
    open = std::move(stillOpen);
  }
  return tops;
}

std::optional<XId> X11Desktop::clientBelow(XId top) {
  // ICCCM: the client is the window with WM_STATE; search breadth-first a
  // few levels below a frame, a level per round trip.
  std::vector<XId> level = {top};
  const XId wmState = connection_.atom("WM_STATE");
  // Depth 0 is the top-level window itself, so a client without a frame is found in the first
  // round. The search ends with the grandchildren.
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<XPending<XPropertyRequest>> states;
    std::vector<XPending<XTreeRequest>> trees;
    for (XId w : level) {
      // Only the presence of the property counts here, not its value.
      states.push_back(connection_.sendProperty(w, wmState, 2));
      trees.push_back(connection_.sendTree(w));
    }
    std::optional<XId> found;
    std::vector<XId> next;
    for (size_t i = 0; i < level.size(); ++i) {
      const bool hasState = connection_.take(states[i]).has_value();
      auto tree = connection_.take(trees[i]);
      // The loop runs on after a hit, because the remaining replies of this level still have to be
      // taken. The first window with the property in list order wins.
      if (found) continue;
      if (hasState) {
        found = level[i];
      } else if (tree) {
        // Children are collected for the next level, which is used only if nobody on this one has
        // WM_STATE.
        next.insert(next.end(), tree->children.begin(), tree->children.end());
      }
    }
    if (found) return found;
    level = std::move(next);
  }
  return std::nullopt;
}

// Finds application windows from the tree alone, when no window manager keeps a list. The order of
// the input, bottom to top, carries over to the result.
std::vector<XId> X11Desktop::clientsWithoutEwmh(const std::vector<XId>& topsBottomToTop) {
  std::vector<XPending<XAttributesRequest>> requests;
  // The attributes of all windows share a round trip; the deeper search is then made only for
  // those that pass the filter below.
  for (XId top : topsBottomToTop) requests.push_back(connection_.sendAttributes(top));
  std::vector<std::optional<XWindowAttributes>> attributes;
  for (auto request : requests) attributes.push_back(connection_.take(request));
  std::vector<XId> clients;
  for (size_t i = 0; i < topsBottomToTop.size(); ++i) {
    const auto& attrs = attributes[i];
    // Override-redirect windows bypass the window manager, as menus and tooltips do, and
    // input-only windows have nothing to show. Neither is treated as a client.
    if (!attrs || attrs->overrideRedirect || attrs->inputOnly) continue;
    // For a frame this yields the client inside, not the frame. A client with WM_STATE counts even
    // if it is not viewable, so minimised windows stay listed; only the fallback below demands
    // that the window is shown.
    if (auto client = clientBelow(topsBottomToTop[i])) {
      clients.push_back(*client);
    } else if (attrs->viewable) {
      // No window manager at all: nobody sets WM_STATE, and every shown
      // top-level window is an application's window.
      clients.push_back(topsBottomToTop[i]);
    }
  }
  return clients;
}

// X and EWMH both list windows bottom to top, so the work is done in that order and turned around
// for the result. If given, managed receives the clients alone, front to back, even when
// override-redirect windows are merged into the result. Without a connection it is left as it was.
std::vector<X11Desktop::Stacked> X11Desktop::stackingFrontToBack(bool includeOverrideRedirect,
                                                                 std::vector<XId>* managed) {
  std::vector<Stacked> out;
  if (!available()) return out;
  internKnownAtoms();
  const XId root = connection_.root();
  // Sent before the window manager's check, so that they travel together;
  // the stacking list counts only when an EWMH window manager keeps it.
  auto treeRequest = connection_.sendTree(root);
  auto stackingRequest = connection_.sendProperty(root, connection_.atom("_NET_CLIENT_LIST_STACKING"), kMaxClients);
  const bool ewmh = hasEwmhWindowManager();
  std::optional<XWindowTree> rootTree = connection_.take(treeRequest);
  std::optional<std::vector<unsigned long>> stacking = X11Connection::values32(connection_.take(stackingRequest));
  // Dropped only after its reply was taken: without a live EWMH window manager, the list may be a
  // leftover.
  if (!ewmh) stacking.reset();
  const bool haveTops = rootTree.has_value();
  std::vector<XId> tops;  // bottom to top
  if (rootTree) tops = std::move(rootTree->children);

  std::vector<XId> clients;  // bottom to top
  if (stacking) {
    // The list from the window manager replaces the search through the tree entirely; the tree
    // then serves only to position the windows.
    clients.assign(stacking->begin(), stacking->end());
    // Any client may write the list; the root is nobody's window.
    std::erase(clients, root);
  } else if (haveTops) {
    clients = clientsWithoutEwmh(tops);
  }
  if (managed) managed->assign(clients.rbegin(), clients.rend());

  // Without override-redirect windows there is nothing to merge, and without the root's children
  // there are no positions to merge by. The clients' own order is then the answer.
  if (!includeOverrideRedirect || !haveTops) {
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) out.push_back({*it, true});
    return out;
  }

  // Place every client at the stacking position of its top-level window
  // (its frame), and the shown override-redirect windows at theirs.
  std::map<XId, size_t> topIndex;
  // A higher index is nearer to the front.
  for (size_t i = 0; i < tops.size(); ++i) topIndex[tops[i]] = i;
  // A window with its sort keys: top is the index of its top-level window among the root's
  // children, or -1 if unknown, and order is its place in the client list, which separates clients
  // that share a top-level window.
  struct Placed {
    long top;
    size_t order;
    Stacked window;
  };
  std::vector<Placed> placed;
  std::set<XId> framesWithClients;
  // The top-level windows' attributes are asked along with the clients'
  // parents; those of the clients' frames go unused.
  std::vector<XPending<XAttributesRequest>> attributeRequests;
  for (XId top : tops) attributeRequests.push_back(connection_.sendAttributes(top));
  const std::vector<std::optional<XId>> clientTops = topLevelsOf(clients, std::set<XId>(tops.begin(), tops.end()));
  for (size_t i = 0; i < clients.size(); ++i) {
    const std::optional<XId>& top = clientTops[i];
    // A client whose top level could not be found keeps -1 and sorts behind everything else, so it
    // is still listed.
    long position = -1;
    if (top && topIndex.count(*top)) {
      position = static_cast<long>(topIndex[*top]);
      framesWithClients.insert(*top);
    }
    placed.push_back({position, i, {clients[i], true}});
  }
  for (size_t i = 0; i < tops.size(); ++i) {
    // Taken before any test, so that no reply is left waiting for a skipped window.
    std::optional<XWindowAttributes> attrs = connection_.take(attributeRequests[i]);
    // A frame with clients is already represented by them.
    if (framesWithClients.count(tops[i]) || !attrs) continue;
    // Every shown override-redirect window is listed, wherever it lies: the
    // window list filters nothing else either.
    if (!attrs->overrideRedirect || !attrs->viewable || attrs->inputOnly) continue;
    // Order 0 is enough here: a top-level window without clients has this one entry at its
    // position.
    placed.push_back({static_cast<long>(i), 0, {tops[i], false}});
  }
  // Both keys sort downwards, because both count from the bottom. With top levels 10, 20 and 30, a
  // client 21 inside frame 20 and a shown override-redirect window 30, the entries are 21 at
  // position 1 and 30 at position 2, and the result is 30, 21.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    if (a.top != b.top) return a.top > b.top;
    return a.order > b.order;
  });
  for (const Placed& p : placed) out.push_back(p.window);
  return out;
}

std::vector<XId> X11Desktop::managedClients() {
  std::vector<XId> out;
  for (const Stacked& s : stackingFrontToBack(false)) out.push_back(s.window);
  return out;
}

namespace {

// Narrows an owner id to pid_t and refuses what does not fit. A value such as 4294967295 in
// _NET_WM_PID would otherwise become -1 in a 32-bit pid_t and could match a wrong argument.
std::optional<pid_t> asPid(const std::optional<std::int64_t>& id) {
  if (!id || *id <= 0 || *id > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(*id);
}

}  // namespace

std::vector<XId> X11Desktop::clientsOf(pid_t pid) {
  const std::vector<XId> clients = managedClients();
  const std::vector<std::optional<std::int64_t>> owners = ownerIds(clients);
  std::vector<XId> out;
  for (size_t i = 0; i < clients.size(); ++i) {
    // ownerIds() answers by index, so owners[i] belongs to clients[i]. An unknown owner is an
    // empty optional, which equals no pid.
    if (asPid(owners[i]) == pid) out.push_back(clients[i]);
  }
  return out;
}

// Returns the geometry of each managed client of one process, front to back, leaving out clients
// that vanish during the reads.
std::vector<std::pair<XId, ClientGeometry>> X11Desktop::clientGeometriesOf(pid_t pid) {
  std::vector<std::pair<XId, ClientGeometry>> out;
  const std::vector<XId> clients = managedClients();
  if (clients.empty() || !available()) return out;
  struct Requests {
    XPending<XClientPidRequest> serverPid;
    XPending<XPropertyRequest> netWmPid, shadow, frame;
    XPending<XGeometryRequest> geometry;
    XPending<XTranslateRequest> origin;
  };
  // Every client's geometry is asked along with its owner: a few requests
  // more than the process's own, a round trip fewer.
  std::vector<Requests> requests;
  requests.reserve(clients.size());
  for (XId w : clients) {
    // managedClients() has already interned the known atoms, so the atom() calls between these
    // sends are normally answered from the cache. The initialisers must follow the field order of
    // Requests.
    requests.push_back({connection_.sendClientPid(w), connection_.sendProperty(w, connection_.atom("_NET_WM_PID"), 1),
                        connection_.sendProperty(w, connection_.atom("_GTK_FRAME_EXTENTS"), 4),
                        connection_.sendProperty(w, connection_.atom("_NET_FRAME_EXTENTS"), 4),
                        connection_.sendGeometry(w), connection_.sendRootOrigin(w)});
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    const Requests& r = requests[i];
    // All six replies are taken before the window can be skipped.
    std::optional<long> serverPid = connection_.take(r.serverPid);
    auto netWmPid = X11Connection::values32(connection_.take(r.netWmPid));
    auto shadow = X11Connection::values32(connection_.take(r.shadow));
    auto frame = X11Connection::values32(connection_.take(r.frame));
    std::optional<XWindowGeometry> g = connection_.take(r.geometry);
    std::optional<std::pair<long, long>> origin = connection_.take(r.origin);
    std::optional<unsigned long> netPid;
    if (netWmPid && !netWmPid->empty()) netPid = netWmPid->front();
    // A window that is gone lacks geometry or origin. Missing shadow or frame extents do not
    // exclude it; they count as 0.
    if (asPid(ownerPidFrom(serverPid, netPid)) != pid || !g || !origin) continue;
    out.emplace_back(clients[i], clientGeometry(*g, *origin, shadow, frame));
  }
  return out;
}

std::vector<X11WindowInfo> X11Desktop::windowsOf(pid_t pid) {
  std::vector<XId> all;
  for (const Stacked& s : stackingFrontToBack(true)) all.push_back(s.window);
  // Every window is described, its owner with the rest: a round trip fewer
  // than finding the owners first.
  std::vector<X11WindowInfo> out;
  // With kIdentity the title, opacity, class and application id are not requested, so those fields
  // of the result keep their defaults.
  for (std::optional<X11WindowInfo>& info : describeAll(all, Facts::kIdentity)) {
    if (info && asPid(info->pid) == pid) out.push_back(std::move(*info));
  }
  return out;
}

// Lists windows front to back with the wanted facts. The two filters apply to the returned windows
// only; managedHints covers all managed clients, including those that are off screen.
std::vector<X11WindowInfo> X11Desktop::windows(bool onScreenOnly, bool excludeDesktop, Facts facts,
                                               std::vector<ClientHints>* managedHints) {
  // The hints need the class and application id, which are read only with kAll. With fewer facts
  // the caller's vector is left untouched.
  if (facts != Facts::kAll) managedHints = nullptr;
  std::vector<XId> all;
  std::vector<XId> managed;
  // Override-redirect windows, too, are listed only when all facts are wanted.
  for (const Stacked& s : stackingFrontToBack(facts == Facts::kAll, managedHints ? &managed : nullptr)) {
    all.push_back(s.window);
  }
  std::vector<std::optional<X11WindowInfo>> described = describeAll(all, facts);
  if (managedHints) {
    // Every managed client is among the windows described; one that is gone
    // has no owner, as a fresh read would find.
    std::map<XId, const X11WindowInfo*> byId;
    // The map points into described, so the hints must be finished before the last loop moves the
    // entries out.
    for (const std::optional<X11WindowInfo>& info : described) {
      if (info) byId[info->id] = &*info;
    }
    managedHints->clear();
    for (XId w : managed) {
      // A managed window that vanished still gets an entry, with its id and nothing else.
      ClientHints hints;
      hints.window = w;
      if (auto it = byId.find(w); it != byId.end()) {
        hints.pid = asPid(it->second->pid);
        hints.wmClass = it->second->wmClass;
        hints.applicationId = it->second->applicationId;
      }
      managedHints->push_back(std::move(hints));
    }
  }
  std::vector<X11WindowInfo> out;
  for (std::optional<X11WindowInfo>& info : described) {
    if (!info) continue;  // gone in the meantime
    if (onScreenOnly && !info->onScreen) continue;
    if (excludeDesktop && info->desktop) continue;
    out.push_back(std::move(*info));
  }
  return out;
}

// describeAll() returns one entry per window even without a connection, so front() has something
// to refer to.
std::optional<X11WindowInfo> X11Desktop::describe(XId window) { return describeAll({window}).front(); }

// Entry i of the result belongs to windows[i] and is empty if that window is gone or there is no
// connection. All requests for all windows are queued before the first reply is awaited, so the
// number of windows hardly changes the number of round trips.
std::vector<std::optional<X11WindowInfo>> X11Desktop::describeAll(const std::vector<XId>& windows, Facts facts) {
  std::vector<std::optional<X11WindowInfo>> out(windows.size());
  if (!available()) return out;
  internKnownAtoms();
  struct Requests {
    XPending<XAttributesRequest> attributes;
    XPending<XGeometryRequest> geometry;
    XPending<XTranslateRequest> origin;
    XPending<XPropertyRequest> shadow, frame, netWmPid, netWmName, wmName, types, opacity, state, wmState, wmClass,
        applicationId;
    XPending<XClientPidRequest> serverPid;
  };
  constexpr long kMaxTextUnits = 16384;  // 64 KiB, as readText()
  // Relies on the names being cached already: a name missing from knownAtomNames() would block
  // here, in the middle of the batch.
  auto property = [&](XId w, const char* name, long units) {
    return connection_.sendProperty(w, connection_.atom(name), units);
  };
  std::vector<Requests> requests;
  requests.reserve(windows.size());
  for (XId w : windows) {
    Requests r;
    r.attributes = connection_.sendAttributes(w);
    r.geometry = connection_.sendGeometry(w);
    r.origin = connection_.sendRootOrigin(w);
    r.shadow = property(w, "_GTK_FRAME_EXTENTS", 4);
    r.frame = property(w, "_NET_FRAME_EXTENTS", 4);
    r.serverPid = connection_.sendClientPid(w);
    r.netWmPid = property(w, "_NET_WM_PID", 1);
    // Requests skipped here keep sequence 0, for which take() answers nothing. The loop that reads
    // the replies therefore needs no test of facts.
    if (facts == Facts::kAll) {
      r.netWmName = property(w, "_NET_WM_NAME", kMaxTextUnits);
      r.wmName = property(w, "WM_NAME", kMaxTextUnits);
      r.opacity = property(w, "_NET_WM_WINDOW_OPACITY", 1);
      r.wmClass = property(w, "WM_CLASS", 1024);
      r.applicationId = property(w, "_GTK_APPLICATION_ID", kMaxTextUnits);
    }
    r.types = property(w, "_NET_WM_WINDOW_TYPE", 64);
    r.state = property(w, "_NET_WM_STATE", 64);
    // Two units hold the state and the icon window, the two fields ICCCM defines.
    r.wmState = property(w, "WM_STATE", 2);
    requests.push_back(r);
  }
  for (size_t i = 0; i < windows.size(); ++i) {
    const Requests& r = requests[i];
    // Every reply is taken, whether or not the window still counts.
    std::optional<XWindowAttributes> attrs = connection_.take(r.attributes);
    std::optional<XWindowGeometry> geometry = connection_.take(r.geometry);
    std::optional<std::pair<long, long>> origin = connection_.take(r.origin);
    auto shadow = X11Connection::values32(connection_.take(r.shadow));
    auto frame = X11Connection::values32(connection_.take(r.frame));
    std::optional<long> serverPid = connection_.take(r.serverPid);
    auto netWmPid = X11Connection::values32(connection_.take(r.netWmPid));
    std::optional<std::string> netWmName = connection_.text(connection_.take(r.netWmName));
    std::optional<std::string> wmName = connection_.text(connection_.take(r.wmName));
    auto types = X11Connection::values32(connection_.take(r.types));
    auto opacity = X11Connection::values32(connection_.take(r.opacity));
    auto state = X11Connection::values32(connection_.take(r.state));
    std::optional<XProperty> wmState = connection_.take(r.wmState);
    std::optional<std::vector<std::string>> wmClass = X11Connection::strings(connection_.take(r.wmClass));
    std::optional<std::string> applicationId = connection_.text(connection_.take(r.applicationId));
    // Attributes, geometry and origin exist for any live window, so a missing one means that it
    // vanished or lies on another screen. The properties are optional and excluded from this test.
    if (!attrs || !geometry || !origin) continue;

    X11WindowInfo info;
    info.id = windows[i];
    info.managed = !attrs->overrideRedirect;
    info.geometry = clientGeometry(*geometry, *origin, shadow, frame);
    info.bounds = windowBounds(info.geometry);
    std::optional<unsigned long> netPid;
    if (netWmPid && !netWmPid->empty()) netPid = netWmPid->front();
    // The pid known to the server and the one the client claims in _NET_WM_PID are both passed on;
    // ownerPidFrom() decides between them.
    info.pid = ownerPidFrom(serverPid, netPid);
    // A decoded _NET_WM_NAME wins even if it is empty; WM_NAME serves only when the first is
    // missing or unreadable.
    info.name = netWmName ? netWmName : wmName;

    std::vector<std::string> typeNames;
    // Unknown types become empty strings but keep their positions, so the order of preference
    // given by the client survives.
    if (types) typeNames = atomNames(*types);
    info.layer = layerForWindowTypes(typeNames, attrs->overrideRedirect);
    info.desktop = isDesktopWindowType(typeNames);
    info.popUp = isPopUpWindow(typeNames, attrs->overrideRedirect);
    // Opacity is a fraction of the largest 32-bit number: 0xFFFFFFFF gives 1.0 and 0x7FFFFFFF
    // about 0.5. Without the property, alpha keeps its default.
    if (opacity && !opacity->empty()) info.alpha = static_cast<double>(opacity->front()) / 4294967295.0;

    std::vector<std::string> stateNames;
    if (state) stateNames = atomNames(*state);
    std::vector<unsigned long> wmStateValues;
    // WM_STATE in another format is treated as absent, leaving the decision to _NET_WM_STATE.
    if (wmState && wmState->format == 32) wmStateValues = wmState->items;
    info.minimized = isMinimizedState(stateNames, wmStateValues);
    // Needs minimized from the line before. Being viewable is not enough, since a window that is
    // still mapped can carry the hidden state.
    info.onScreen = attrs->viewable && !info.minimized;
    info.wmClass = std::move(wmClass);
    // An empty id is treated like a missing one, as in gtkApplicationId().
    if (applicationId && !applicationId->empty()) info.applicationId = std::move(applicationId);
    out[i] = std::move(info);
  }
  return out;
}

// Reads the hints that windows() can also supply, but without describing the windows, for use when
// nothing else about them is needed. The result has one entry per managed client, front to back.
std::vector<X11Desktop::ClientHints> X11Desktop::managedClientHints() {
  const std::vector<XId> clients = managedClients();
  struct Requests {
    XPending<XClientPidRequest> serverPid;
    XPending<XPropertyRequest> netWmPid, wmClass, applicationId;
  };
  std::vector<Requests> requests;
  for (XId w : clients) {
    requests.push_back({connection_.sendClientPid(w),
                        connection_.sendProperty(w, connection_.atom("_NET_WM_PID"), 1),
                        connection_.sendProperty(w, connection_.atom("WM_CLASS"), 1024),
                        connection_.sendProperty(w, connection_.atom("_GTK_APPLICATION_ID"), 16384)});
  }
  std::vector<ClientHints> out;
  for (size_t i = 0; i < clients.size(); ++i) {
    ClientHints hints;
    // The id is set whether or not the reads succeed, so a client that vanished leaves an entry
    // without owner or class.
    hints.window = clients[i];
    std::optional<long> serverPid = connection_.take(requests[i].serverPid);
    auto netWmPid = X11Connection::values32(connection_.take(requests[i].netWmPid));
    std::optional<unsigned long> netPid;
    if (netWmPid && !netWmPid->empty()) netPid = netWmPid->front();
    // An owner id outside the range of pid_t becomes no pid at all.
    hints.pid = asPid(ownerPidFrom(serverPid, netPid));
    hints.wmClass = X11Connection::strings(connection_.take(requests[i].wmClass));
    hints.applicationId = connection_.text(connection_.take(requests[i].applicationId));
    if (hints.applicationId && hints.applicationId->empty()) hints.applicationId.reset();
    out.push_back(std::move(hints));
  }
  return out;
}

// Reads the owners of many windows in one batch, answered by index. The ids stay 64 bits wide and
// unchecked; asPid() narrows them where a real pid is needed.
std::vector<std::optional<std::int64_t>> X11Desktop::ownerIds(const std::vector<XId>& windows) {
  std::vector<std::pair<XPending<XClientPidRequest>, XPending<XPropertyRequest>>> requests;
  for (XId w : windows) {
    requests.emplace_back(connection_.sendClientPid(w),
                          connection_.sendProperty(w, connection_.atom("_NET_WM_PID"), 1));
  }
  std::vector<std::optional<std::int64_t>> out;
  // Both replies of a pair are taken even if the first already names the owner, since both were
  // requested.
  for (const auto& [server, property] : requests) {
    std::optional<long> serverPid = connection_.take(server);
    auto netWmPid = X11Connection::values32(connection_.take(property));
    std::optional<unsigned long> netPid;
    if (netWmPid && !netWmPid->empty()) netPid = netWmPid->front();
    out.push_back(ownerPidFrom(serverPid, netPid));
  }
  return out;
}

std::optional<std::int64_t> X11Desktop::ownerId(XId window) { return ownerIds({window}).front(); }

std::optional<pid_t> X11Desktop::ownerPid(XId window) { return asPid(ownerId(window)); }

// Returns four values in the order left, right, top, bottom: zeros if the property is missing or
// has another length, so callers can index without checking the size.
std::vector<long> X11Desktop::shadow(XId window) {
  std::vector<long> out(4, 0);
  if (auto v = connection_.read32(window, "_GTK_FRAME_EXTENTS", 4); v && v->size() == 4) {
    for (size_t i = 0; i < 4; ++i) out[i] = static_cast<long>((*v)[i]);
  }
  return out;
}

// Gives the same geometry as describeAll() for a single window, with four requests in one round
// trip. Only size and origin are required; absent extents count as 0.
std::optional<ClientGeometry> X11Desktop::geometry(XId window) {
  if (!available()) return std::nullopt;
  auto geometryRequest = connection_.sendGeometry(window);
  auto originRequest = connection_.sendRootOrigin(window);
  auto shadowRequest = connection_.sendProperty(window, connection_.atom("_GTK_FRAME_EXTENTS"), 4);
  auto frameRequest = connection_.sendProperty(window, connection_.atom("_NET_FRAME_EXTENTS"), 4);
  std::optional<XWindowGeometry> g = connection_.take(geometryRequest);
  std::optional<std::pair<long, long>> origin = connection_.take(originRequest);
  auto shadow = X11Connection::values32(connection_.take(shadowRequest));
  auto frame = X11Connection::values32(connection_.take(frameRequest));
  if (!g || !origin) return std::nullopt;
  return clientGeometry(*g, *origin, shadow, frame);
}

// Goes through the same windowBounds() as describeAll(), so both give the same rectangle for the
// same geometry.
std::optional<Rect> X11Desktop::accessibleBounds(XId window) {
  std::optional<ClientGeometry> g = geometry(window);
  if (!g) return std::nullopt;
  return windowBounds(*g);
}

// Three outcomes: nothing if the window is gone or cannot be asked about, otherwise whether it is
// minimised.
std::optional<bool> X11Desktop::isMinimized(XId window) {
  if (!available() || !window) return std::nullopt;
  internKnownAtoms();
  // The geometry itself is not used. A missing state property looks the same on a live window as
  // on a vanished one, and this reply tells the two apart.
  auto existsRequest = connection_.sendGeometry(window);
  auto stateRequest = connection_.sendProperty(window, connection_.atom("_NET_WM_STATE"), 64);
  auto wmStateRequest = connection_.sendProperty(window, connection_.atom("WM_STATE"), 2);
  const bool exists = connection_.take(existsRequest).has_value();
  auto state = X11Connection::values32(connection_.take(stateRequest));
  std::optional<XProperty> wmState = connection_.take(wmStateRequest);
  if (!exists) return std::nullopt;
  std::vector<std::string> stateNames;
  if (state) stateNames = atomNames(*state);
  std::vector<unsigned long> wmStateValues;
  if (wmState && wmState->format == 32) wmStateValues = wmState->items;
  return isMinimizedState(stateNames, wmStateValues);
}

bool X11Desktop::isMaximized(XId window) {
  auto state = connection_.read32(window, "_NET_WM_STATE", 64);
  if (!state) return false;
  std::vector<std::string> names = atomNames(*state);
  // One direction is enough: a window maximised only vertically counts as well.
  return std::any_of(names.begin(), names.end(), [](const std::string& n) {
    return n == "_NET_WM_STATE_MAXIMIZED_VERT" || n == "_NET_WM_STATE_MAXIMIZED_HORZ";
  });
}

// The server answers a geometry request for any existing window, mapped or not. The answer holds
// for that moment only; the window can disappear before the next request.
bool X11Desktop::exists(XId window) {
  if (!available() || !window) return false;
  return connection_.take(connection_.sendGeometry(window)).has_value();
}

std::optional<XId> X11Desktop::activeWindow() {
  // Without a live EWMH window manager the property may be a leftover, so it is not consulted.
  if (!hasEwmhWindowManager()) return std::nullopt;
  auto w = connection_.read32One(connection_.root(), "_NET_ACTIVE_WINDOW");
  // Window 0 is how the property says that no window is active.
  if (!w || *w == 0) return std::nullopt;
  return *w;
}

std::optional<std::vector<std::string>> X11Desktop::wmClass(XId window) {
  return connection_.readStrings(window, "WM_CLASS");
}

std::optional<std::string> X11Desktop::gtkApplicationId(XId window) {
  auto id = connection_.readText(window, "_GTK_APPLICATION_ID");
  if (!id || id->empty()) return std::nullopt;
  return id;
}

bool X11Desktop::requestActivate(XId window) {
  // Support is tested first because it comes from memory after the first call, while exists()
  // always costs a round trip.
  if (!wmSupports("_NET_ACTIVE_WINDOW") || !exists(window)) return false;
  // EWMH reserves the third value for the requester's active window. The currently active one is
  // given, or 0 if there is none.
  long current = static_cast<long>(activeWindow().value_or(0));
  return connection_.sendToRoot(window, "_NET_ACTIVE_WINDOW", {kSourcePager, kCurrentTime, current});
}

// Prefers the window manager's close request and otherwise asks the client directly. Either way
// the application may still refuse or show a question, so true does not mean that the window is
// gone.
bool X11Desktop::requestClose(XId window) {
  if (!exists(window)) return false;
  if (wmSupports("_NET_CLOSE_WINDOW")) {
    // Here the time comes first and the source second, the reverse of _NET_ACTIVE_WINDOW.
    return connection_.sendToRoot(window, "_NET_CLOSE_WINDOW", {kCurrentTime, kSourcePager});
  }
  // Without a window manager that closes windows, ask the client itself,
  // but only when it has said it understands the request.
  auto protocols = connection_.read32(window, "WM_PROTOCOLS", 64);
  if (!protocols) return false;
  XId deleteWindow = connection_.atom("WM_DELETE_WINDOW");
  if (std::find(protocols->begin(), protocols->end(), deleteWindow) == protocols->end()) return false;
  // The message type is WM_PROTOCOLS, and the first value says which protocol is meant.
  return connection_.sendToWindow(window, "WM_PROTOCOLS", {static_cast<long>(deleteWindow), kCurrentTime});
}

bool X11Desktop::requestUnmaximize(XId window) {
  constexpr long kRemove = 0;
  // The message has room for two states after the action, so both directions are removed in one
  // request. The source comes fourth.
  return connection_.sendToRoot(window, "_NET_WM_STATE",
                                {kRemove, static_cast<long>(connection_.atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                                 static_cast<long>(connection_.atom("_NET_WM_STATE_MAXIMIZED_HORZ")), kSourcePager});
}

// Absent values leave that part of the window unchanged on both paths below. A maximised window is
// first asked to leave that state.
bool X11Desktop::requestMoveResize(XId window, std::optional<long> x, std::optional<long> y,
                                   std::optional<long> width, std::optional<long> height) {
  if (!exists(window)) return false;
  // A maximised window stays where the window manager put it (openbox
  // ignores move and resize requests for it; LibreOffice starts that way):
  // a request to place it is a request to take it out of that state first.
  if (isMaximized(window)) requestUnmaximize(window);
  // The server handles requests in the order they were sent, so the window manager receives the
  // unmaximize message, if there was one, before this move.
  if (wmSupports("_NET_MOVERESIZE_WINDOW")) {
    // Static gravity: x and y place the client window itself, whatever
    // frame the window manager draws around it.
    long flags = kStaticGravity | (kSourcePager << 12);
    // Bits 8 to 11 say which of the four values count, so an absent part can be sent as 0 without
    // moving anything there. With only x and y given, the flags are 10 + 8192 + 256 + 512 = 8970.
    if (x) flags |= 1L << 8;
    if (y) flags |= 1L << 9;
    if (width) flags |= 1L << 10;
    if (height) flags |= 1L << 11;
    return connection_.sendToRoot(window, "_NET_MOVERESIZE_WINDOW",
                                  {flags, x.value_or(0), y.value_or(0), width.value_or(0), height.value_or(0)});
  }
  // Without a window manager the request itself is the change.
  connection_.configure(window, x, y, width, height);
  return true;
}

// Needs no EWMH support. True means that the message was sent; isMinimized() tells whether a
// window manager acted on it.
bool X11Desktop::requestMinimize(XId window) {
  if (!exists(window)) return false;
  // ICCCM: a client asks to be iconified through WM_CHANGE_STATE.
  return connection_.sendToRoot(window, "WM_CHANGE_STATE", {kIconicState});
}

bool X11Desktop::requestRestore(XId window) {
  if (!exists(window)) return false;
  // An EWMH window manager restores a minimised window when asked to
  // activate it; ICCCM's way is to map the client again.
  if (requestActivate(window)) return true;
  // Reached when activation is unsupported or could not be sent. Mapping a window that is already
  // mapped changes nothing.
  connection_.map(window);
  return true;
}

bool X11Desktop::requestRaise(XId window) {
  if (!exists(window)) return false;
  // Activation goes first, and the plain raise follows whatever its outcome, as the two reach the
  // window manager by different routes.
  bool activated = requestActivate(window);
  // A managed client's raise is redirected to the window manager, which
  // raises the frame; without one this raises the window itself.
  connection_.raise(window);
  // Without an EWMH window manager the plain raise is the expected way and counts as success. With
  // one that does not accept activation the result is false, although the raise was still
  // requested.
  return activated || !hasEwmhWindowManager();
}

}  // namespace vesk::platform
