// The accessibility half of the Linux platform: AT-SPI2 accessible objects
// read and operated as accessibility elements.
//
// Contract (docs/accessibility-mapping.md has the full mapping):
//   * Elements are AT-SPI objects; an element's identity is its owner's bus
//     name followed by its object path, so two elements are equal exactly
//     when they denote the same object. createApplication gives the root
//     object of the registered application with that pid, or a placeholder
//     ("pid:<n>") every call on which fails with kAXErrorInvalidUIElement.
//   * Roles, attributes and actions read as atspi_role_map.h and
//     atspi_action_map.h say. Unknown attributes fail with
//     kAXErrorAttributeUnsupported, attributes that exist but have nothing
//     to give (no parent, off-screen extents) with kAXErrorNoValue, objects
//     that are gone with kAXErrorInvalidUIElement, calls that got no answer
//     in time with kAXErrorCannotComplete, values of the wrong kind with
//     kAXErrorIllegalArgument, and everything when no accessibility bus can
//     be reached with kAXErrorAPIDisabled.
//   * Window geometry, minimising and raising go through the window system
//     (windows/window_system.h), on the system window that pairing all the
//     application's shown windows with the windows of its process gives
//     (windows/window_pairing.h); where the pairing cannot tell which
//     window it is, they fail with kAXErrorCannotComplete and change
//     nothing. AXWindows leaves out pop-ups and frames on no screen and
//     lists the rest front to back.
//   * Positions and sizes are in device pixels, the space of the window
//     list, for every toolkit and scale. A toolkit scaled by GDK_SCALE or
//     QT_SCALE_FACTOR reports logical pixels; where they lie is learned
//     once per run for each of an application's top-level windows from its
//     system window and the screens (window_order.h: a factor, and for
//     Qt 6 the corner of the screen the window is on) and applied to every
//     extent read in that window and every position or size set. A
//     top-level window reports the bounds of its system window exactly.
//   * A window's AXPosition and AXSize are the bounds of the system window
//     it pairs with (the window system's one definition), whatever part of
//     it the toolkit reports (the frame, the client, a window-relative
//     inset, or nothing).
//   * A read repeated for the same element and attribute always asks the
//     application again; see atspi_reader.h for what a first read may share.
//   * Actions are requests: the toolkit replies before it acts, so success
//     means "accepted", not "done"; except that a press of a toolkit that
//     clicks after it has answered (Qt's animated click) counts only once the
//     element is seen up again, still there (atspi_press_settle.h), else
//     kAXErrorCannotComplete. A press on a disabled element, or on one
//     the user cannot see (atspi_reachable.h), is not sent: the toolkit
//     would accept it and do nothing, or act behind the user's back
//     (kAXErrorCannotComplete).
//   * AXValue is set only on enabled elements (else
//     kAXErrorAttributeUnsupported) and counts only when it reads back as
//     asked; a number field takes numbers only.
//
// Not thread-safe: belongs to one thread, like every Platform.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_ACCESSIBILITY_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_ACCESSIBILITY_H_

#include <sys/types.h>

#include <functional>
#include <map>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/windows/window_system.h"
#include "platform/platform.h"
#include "platform/value.h"

namespace vesk::platform {

namespace atspi {
class AccessibilityBus;
class ObjectReader;
struct ObjectRef;
struct RoleInfo;
struct ReaderOptions;
enum class TextWay;
}  // namespace atspi

class AtspiAccessibility {
 public:
  explicit AtspiAccessibility(WindowSystem& windows);
  // With the reader's ways of saving calls chosen (atspi_reader.h); the
  // answers are the same.
  AtspiAccessibility(WindowSystem& windows, const atspi::ReaderOptions& options);
  ~AtspiAccessibility();
  AtspiAccessibility(const AtspiAccessibility&) = delete;
  AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

  // No accessibility call waits past `deadline`, and none is made after it
  // (each then fails with kAXErrorCannotComplete).
  void limitTo(std::chrono::steady_clock::time_point deadline);

  bool isProcessTrusted();
  Element createApplication(pid_t pid);
  AXError copyAttributeValue(const Element& element, std::string_view attribute, Value* out);
  // The facts behind the attributes asked in one batch, then each read as
  // copyAttributeValue reads it; a window's position and size share one
  // lookup of its system window.
  std::vector<Platform::AttributeResult> copyAttributeValues(const Element& element,
                                                             const std::vector<std::string_view>& attributes);
  // Children lists only ("AXChildren"); other attributes are read when asked.
  void readAhead(const std::vector<Element>& elements, std::string_view attribute);
  AXError setAttributeValue(const Element& element, std::string_view attribute, const Value& value);
  AXError copyActionNames(const Element& element, std::vector<std::string>* out);
  AXError performAction(const Element& element, std::string_view action);
  AXError getPid(const Element& element, pid_t* out);

  // The accessible name of the application with this pid, if it has one.
  std::optional<std::string> applicationName(pid_t pid);
  // applicationName of each of these pids that has one, asked in one batch
  // of calls sent without waiting for each reply; also the pid of every
  // registered application, when asked for.
  std::map<pid_t, std::string> applicationNames(const std::set<pid_t>& pids, std::set<pid_t>* registered = nullptr);
  // Every registered application's pid, with its applicationName when it has
  // one: one listing and one batch of calls.
  std::map<pid_t, std::optional<std::string>> registeredApplications();

 private:
  struct Kind;
  // The names of the registered applications whose pid is wanted; also
  // collects every registered pid when asked to.
  std::map<pid_t, std::string> namesOf(const std::function<bool(pid_t)>& wanted, std::set<pid_t>* registered);
  // The result for an element that names no object.
  AXError noObject();
  // The object an element names (an indexed child read on first use).
  AXError objectFor(const Element& element, atspi::ObjectRef* out);
  AXError kindOf(const atspi::ObjectRef& o, std::uint32_t reader, Kind* out);
  AXError readValue(const atspi::ObjectRef& o, Value* out);
  // The name of the option a list box or <select> has chosen: the one its
  // Selection (or its pop-up list's) names, else the child marked SELECTED.
  std::optional<std::string> chosenOption(const atspi::ObjectRef& o);
  AXError readMinimized(const atspi::ObjectRef& o, Value* out);
  AXError readWindows(const atspi::ObjectRef& o, Value* out);
  AXError mappedActions(const atspi::ObjectRef& o, std::uint32_t reader, std::vector<std::string>* names,
                        std::vector<int>* indices);
  AXError doAction(const atspi::ObjectRef& o, int index);
  // kAXErrorCannotComplete for an element a press must not be sent to: a
  // disabled one, or one the user cannot see (atspi_reachable.h).
  AXError pressReaches(const atspi::ObjectRef& o);
  // Waits, bounded, until the element is seen present and not held down
  // (atspi_press_settle.h).
  AXError awaitRelease(const atspi::ObjectRef& o);
  AXError setValue(const atspi::ObjectRef& o, const Value& value);
  // Checks or unchecks by the toolkit's action for it, counted only when
  // the state reads back as asked.
  AXError setToggle(const atspi::ObjectRef& o, const Kind& k, std::uint64_t states, const Value& value);
  // Value.CurrentValue, counted only when the value reads back as asked
  // (atspi::numberHeld); a number outside the control's range is refused.
  AXError setNumber(const atspi::ObjectRef& o, double want);
  // EditableText.SetTextContents, counted only when the text reads back;
  // typed at once where the element takes text only from the keyboard.
  AXError setText(const atspi::ObjectRef& o, const std::string& text, bool secret, atspi::TextWay way);
  bool textArrived(const atspi::ObjectRef& o, const std::string& want, bool secret);
  // The keyboard's way, for a field that takes no text through
  // accessibility (Firefox's form inputs): with the field focused in the
  // active window and its contents selected, the window system types the
  // text, batch by batch, each batch waited for in the field before the
  // next; counted only when the whole text reads back.
  AXError typeText(const atspi::ObjectRef& o, const std::string& text, bool secret);
  // Whether the object holds the focus, read afresh.
  bool hasFocus(const atspi::ObjectRef& o);
  // The field's contents selected, or the field empty, read back.
  bool contentsSelected(const atspi::ObjectRef& o);
  // The top-level object under the application that `o` is part of.
  AXError topLevelOf(const atspi::ObjectRef& o, atspi::ObjectRef* out);
  AXError setFocused(const atspi::ObjectRef& o, const Value& value);
  AXError setGeometry(const atspi::ObjectRef& o, const Value& value, bool position);
  AXError setMinimized(const atspi::ObjectRef& o, const Value& value);
  // An application's shown top-level windows, each with what the window
  // system needs to pair it with one of its windows.
  struct ShownWindows {
    std::vector<atspi::ObjectRef> objects;
    std::vector<WindowQuery> queries;
  };
  AXError shownWindows(const atspi::ObjectRef& application, ShownWindows* out);
  // The system window of an accessible window, as the pairing of all the
  // application's shown windows gives it (windows/window_pairing.h);
  // kAXErrorCannotComplete when the pairing cannot tell which window it is.
  // `bounds`: set to the window's bounds when they were read with it.
  AXError windowOf(const atspi::ObjectRef& o, std::optional<WindowId>* out, std::optional<Rect>* bounds = nullptr,
                   std::optional<Point>* relativeOrigin = nullptr);
  // The system window the object's extents describe, looked at alone.
  AXError describedWindow(const atspi::ObjectRef& o, pid_t pid, std::optional<WindowSystem::WindowMatch>* out);
  // AXPosition and AXSize: the object's extents, and for a window the
  // bounds of its system window.
  AXError geometryOf(const atspi::ObjectRef& o, std::uint32_t reader, Rect* out);
  // Whether a top-level object's extents describe a system window of its
  // process (learned once per object).
  bool ownsWindow(const atspi::ObjectRef& o);
  // The object's extents in device pixels (see the header comment):
  // kAXErrorNoValue for an object that is nowhere.
  AXError deviceExtents(const atspi::ObjectRef& o, std::uint32_t reader, Rect* out);
  // Where the object's reported extents lie in device pixels: the
  // placement of its top-level window, else its application's.
  Placement placementOf(const atspi::ObjectRef& o);
  // An application's placements, learned together from its top levels.
  struct Placements {
    std::map<std::string, Placement> windows;  // by the top level's identity
    Placement others;                          // for what lies in no placed window
    bool uniform = true;                       // every window's is `others`
  };
  // Nothing when they cannot be learned now (asked again next time).
  const Placements* placementsOf(const std::string& bus);
  // Waits (bounded) until a scaled window that this process has just moved
  // or resized reports extents that agree with where its system window now
  // is: its placement depends on the screen it is on, and the toolkit
  // learns its new place a moment after the window system has it.
  void awaitPlaced(const atspi::ObjectRef& window);
  // Whether the application on this bus reports window-relative positions.
  bool windowRelative(const std::string& bus);
  // Where the positions of `o` start on the screen when its toolkit reports
  // them relative to its window: nothing when they are screen positions
  // already, kAXErrorNoValue when the window cannot be found.
  AXError relativeOriginOf(const atspi::ObjectRef& o, std::optional<Point>* out);
  // How far inside a window-relative top level's extents its window
  // begins, when the toolkit draws a shadow around it.
  Point shadowInset(const atspi::ObjectRef& top, WindowId window);

  WindowSystem& windows_;
  std::unique_ptr<atspi::AccessibilityBus> bus_;
  std::unique_ptr<atspi::ObjectReader> reader_;
  // The system window last found for each accessible window.
  std::map<std::string, WindowId> windowsFound_;
  // The placements of each application, by bus name, learned once per run;
  // a change of place made by this process forgets them, as the window may
  // now be on another screen.
  std::map<std::string, Placements> placements_;
  std::map<std::string, bool> ownsWindow_;
  // Each top-level window's relative origin, learned once per run; a change
  // of place made by this process forgets them.
  std::map<std::string, std::optional<Point>> relativeOrigins_;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_ACCESSIBILITY_H_
