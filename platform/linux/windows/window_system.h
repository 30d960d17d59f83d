// The window system as the tools need it: which windows are on screen,
// whose they are, where, in which order, which is active; the requests a
// pager makes of the window manager (activate, close, move, resize,
// minimise, restore, raise); and which of its windows an accessible window
// is.
//
// The accessibility side knows a window only by its accessible object and
// its extents; the window system knows where the window really is, in
// which order windows stand and what the window manager does with them.
// LinuxPlatform composes the two through this interface and never sees
// how a window system is reached.
//
// Contract shared by every implementation:
//   * Every call is bounded in time and reports failure as a value; a
//     window that has vanished in the meantime yields a failure (nothing,
//     false or kAXErrorInvalidUIElement), never a crash.
//   * Windows are named by WindowId, the number that replies carry.
//   * Bounds are in device pixels of the screen, the one coordinate space
//     of every reply (docs/linux-platform.md), and follow one definition
//     for the window list, a window's AXPosition/AXSize and every check.
//   * Reads ask the window system afresh; nothing is remembered between
//     calls but what never changes during a run (the window manager's
//     identity).
//
// Not thread-safe: belongs to the one thread of a tool process.
#ifndef VESK_PLATFORM_LINUX_WINDOWS_WINDOW_SYSTEM_H_
#define VESK_PLATFORM_LINUX_WINDOWS_WINDOW_SYSTEM_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/windows/window_order.h"
#include "platform/linux/windows/window_pairing.h"
#include "platform/platform.h"
#include "platform/value.h"

namespace vesk::platform {

// A window's number as replies carry it (kWindowNumber): 32 bits on every
// window system.
using WindowId = std::uint32_t;

// One window as the window list reports it.
struct WindowInfo {
  WindowId id = 0;
  // The owning process as the window system says; a value that pid_t
  // cannot hold is kept as it is.
  std::optional<std::int64_t> pid;
  std::optional<std::string> title;
  std::int64_t layer = kLayerNormal;
  double alpha = 1.0;
  Rect bounds;
  bool onScreen = false;
  bool minimized = false;
  bool popUp = false;  // a menu, tooltip or other window outside the window manager's care
};

// What a window says about the application that owns it.
struct WindowOwner {
  WindowId window = 0;
  std::optional<pid_t> pid;
  // The application's class as its windows declare it: instance, class.
  std::optional<std::vector<std::string>> windowClass;
  std::optional<std::string> applicationId;  // when not empty
};

// What the accessibility side knows of a window when looking for it.
struct WindowQuery {
  // As the toolkit reports them (scaled to device pixels); nothing when it
  // reports none (Java's Swing: "nowhere").
  std::optional<Rect> extents;
  bool windowRelative = false;  // the toolkit reports positions relative to its window (GTK 4)
  std::string title;            // the accessible name
  bool active = false;          // the toolkit says the window is active
};

// A query by extents in screen coordinates alone.
inline WindowQuery screenQuery(const Rect& extents) { return WindowQuery{extents, false, {}, false}; }

// Which system window one accessible window is (window_pairing.h).
struct PairedWindow {
  std::optional<WindowId> window;
  std::optional<Rect> bounds;  // as bounds() gives them, read with the pairing
  // Several windows could be this one and nothing tells which: no
  // change may be made to any of them on its behalf.
  bool ambiguous = false;
  // As WindowMatch::relativeOrigin.
  std::optional<Point> relativeOrigin;
};

struct WindowPairs {
  std::vector<PairedWindow> windows;  // one per query
  std::vector<std::size_t> order;     // the queries that are windows on screen, front to back
};

// For implementations: what pairing needs to know of each query, and the
// answer from a pairing with the process's windows (`ids` and `bounds`
// front to back, as pairAccessibleWindows saw them).
std::vector<AccessibleSide> accessibleSidesOf(const std::vector<WindowQuery>& queries);
WindowPairs windowPairsOf(const Pairing& pairing, const std::vector<WindowId>& ids, const std::vector<Rect>& bounds);

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // True when the window system can be reached.
  virtual bool available() = 0;

  // --- What is on screen ---------------------------------------------------

  struct ListQuery {
    bool onScreenOnly = false;
    bool excludeDesktop = false;
    // Only the number, owner, layer and bounds of application windows: no
    // titles or opacity (alpha 1), and no pop-ups.
    bool identityOnly = false;
  };
  // The windows front to back. `owners`: when given (and not identityOnly),
  // set to what applicationWindows() gives, from the same reads.
  virtual std::vector<WindowInfo> windows(const ListQuery& query, std::vector<WindowOwner>* owners = nullptr) = 0;
  // The applications' own windows front to back, with their owners.
  virtual std::vector<WindowOwner> applicationWindows() = 0;
  // The application windows of one process, front to back.
  virtual std::vector<WindowId> windowsOf(pid_t pid) = 0;
  // Every window of one process front to back, its shown pop-ups included.
  virtual std::vector<StackedWindow> stackOf(pid_t pid) = 0;
  virtual std::optional<WindowId> activeWindow() = 0;
  // The owner, when it is a possible pid.
  virtual std::optional<pid_t> ownerPid(WindowId window) = 0;
  virtual std::optional<Rect> bounds(WindowId window) = 0;
  virtual std::optional<bool> isMinimized(WindowId window) = 0;
  // The top-left corners of the screens (monitors) the desktop spans, in
  // device pixels: a toolkit that scales each screen apart keeps them where
  // they are (window_order.h). Nothing where none are known, or where the
  // window system's space is the toolkits' own.
  virtual std::vector<Point> screenOrigins() { return {}; }

  // --- Which window an accessible window is -------------------------------

  struct WindowMatch {
    WindowId window = 0;
    std::optional<Rect> bounds;  // as bounds() gives them, read with the match
    // Where on the screen the toolkit's window-relative positions start,
    // when its positions are relative to this window (see
    // clientPositionsMayBeRelative).
    std::optional<Point> relativeOrigin;
  };
  // The window of `pid` that an accessible window's extents describe, in
  // any form its toolkit reports them; when several match, the first in
  // stacking order (front to back), and for window-relative extents (which
  // give only a size) the first whose title is the accessible name.
  // Failing that, the pid's only minimised window of that size (window
  // managers may move hidden windows). Nothing if none. For one window
  // seen alone (whether a top-level object has a window at all); which
  // window each of an application's windows is, is pairWindows' to say.
  virtual std::optional<WindowMatch> windowFor(pid_t pid, const WindowQuery& query) = 0;

  // All of an application's accessible top-level windows paired at once
  // with the windows of `pid` (window_pairing.h): each is described by its
  // extents in any form its toolkit reports them (a minimised window also
  // by its size alone), never two with one window, and ordered front to
  // back with pop-ups and windows on no screen left out.
  virtual WindowPairs pairWindows(pid_t pid, const std::vector<WindowQuery>& windows) = 0;

  // Whether applications may not know where their windows are, so that the
  // positions they report are relative to their window (Wayland): then an
  // element's screen position is its window's relativeOrigin plus what the
  // toolkit reports.
  virtual bool clientPositionsMayBeRelative() const { return false; }

  // --- Changes that wait until they can be read back -----------------------
  // A change the window manager ignores ends in kAXErrorCannotComplete; a
  // window that has gone, in kAXErrorInvalidUIElement; a place or size the
  // window system cannot express, in kAXErrorIllegalArgument (never
  // wrapped: a wrapped request would put the window somewhere else and
  // still look carried out).

  // Whether the window system can place a window at this coordinate, or
  // give it this extent, at all.
  virtual bool fitsPosition(double v) const = 0;
  virtual bool fitsSize(double v) const = 0;
  // Moves the window so that its bounds' top-left corner becomes topLeft.
  virtual AXError move(WindowId window, Point topLeft) = 0;
  virtual AXError resize(WindowId window, Size size) = 0;
  // Minimises or restores.
  virtual AXError setMinimized(WindowId window, bool minimized) = 0;
  // Raises and activates the window.
  virtual AXError raise(WindowId window) = 0;

  // --- Typing ---------------------------------------------------------------
  // Types `text` into what holds the keyboard focus in `window`, only while
  // `window` is the active window and holds the input focus. `landed(n)` is
  // asked after each batch of keys with the number of characters typed so
  // far; it waits (bounded) for them to show where they were meant to and
  // answers whether they did, and typing stops at its first false.
  // kAXErrorSuccess once all have landed; kAXErrorIllegalArgument for a
  // character no key can type (a control character), before anything is
  // typed; kAXErrorCannotComplete otherwise, and where the window system
  // offers no way for one client to type into another's window.
  virtual AXError typeText(WindowId /*window*/, std::u32string_view /*text*/,
                           const std::function<bool(std::size_t typed)>& /*landed*/) {
    return kAXErrorCannotComplete;
  }

  // --- Requests that do not wait ------------------------------------------
  // Each returns whether the request was sent.
  virtual bool requestActivate(WindowId window) = 0;
  virtual bool requestClose(WindowId window) = 0;

  // Asks `seen` until it returns true or `seconds` have passed, giving the
  // window system time to carry out what was requested; returns its last
  // answer.
  virtual bool waitUntil(const std::function<bool()>& seen, double seconds) = 0;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_WINDOWS_WINDOW_SYSTEM_H_
