// Which system window each of an application's accessible top-level
// windows is, and which of them are windows on screen, front to back.
//
// Toolkits list their windows in creation order, expose pop-ups (menus,
// combo lists) as top-level windows too, and some expose frames that are
// on no screen at all (Chromium's nameless frames that say they are
// showing). The window system knows which windows exist, which are
// pop-ups and which stands in front. Pairing decides, for every accessible
// window, which of the process's system windows it is, and never gives one
// system window to two accessible windows: where nothing tells two
// candidates apart it says so (ambiguous), and callers refuse to act on a
// guess.
//
// What tells windows apart, strongest first:
//   * extents that describe a window at its place (kPlace), over extents
//     that give only its size (kSize: window-relative toolkits, or a
//     minimised window the window manager may have moved);
//   * the title, when some candidates carry the accessible window's name;
//   * the active window: when exactly one accessible window says it is
//     active and the window system's active window is among its
//     candidates, they are one, and no other accessible window is it;
//   * elimination: an accessible window left with one candidate takes it,
//     which may leave another with one.
// A process with one accessible window that has no extents (Java's Swing
// reports none) and one system window that is no pop-up: they are one.
// An accessible window without extents otherwise pairs by its title, when
// exactly one unpaired system window carries it.
//
// Neutral logic: the window system says how each accessible window's
// extents fit each of its windows (in whatever forms it knows), and this
// decides the rest.
#ifndef VESK_PLATFORM_LINUX_WINDOWS_WINDOW_PAIRING_H_
#define VESK_PLATFORM_LINUX_WINDOWS_WINDOW_PAIRING_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::platform {

// How an accessible window's extents describe one system window.
enum class Fit : std::uint8_t {
  kNone,
  kPlace,  // its place and size, in a form the window system knows
  kSize,   // its size only
};

struct AccessibleSide {
  bool placed = false;  // it reports extents
  std::string title;    // its accessible name
  bool active = false;  // the toolkit says it is the active window
};

// One of the process's system windows; they come front to back.
struct SystemSide {
  std::string title;
  bool popUp = false;
  bool active = false;  // the window system's active window
};

struct PairResult {
  std::optional<std::size_t> system;  // the system window it is
  bool ambiguous = false;             // several could be, and nothing tells which
};

struct Pairing {
  std::vector<PairResult> pairs;   // one per accessible window
  std::vector<std::size_t> order;  // the accessible windows that are windows on screen, front to back
};

// `fits[i][j]`: how accessible window i fits system window j.
//
// The order leaves out pop-ups and accessible windows whose extents
// describe none of the process's system windows (no window on screen); an
// ambiguous window stands where the frontmost of its candidates stands;
// windows without extents that pair with nothing follow in the toolkit's
// order. When no accessible window pairs with a window that is no pop-up
// (the window system cannot see the process, or the toolkit reports its
// extents in a form the window system does not know) every accessible
// window that is no pop-up is kept, the unpaired ones in the toolkit's
// order.
Pairing pairAccessibleWindows(const std::vector<AccessibleSide>& accessible, const std::vector<SystemSide>& system,
                              const std::vector<std::vector<Fit>>& fits);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_WINDOWS_WINDOW_PAIRING_H_
