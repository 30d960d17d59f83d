// The operations through which uiscout, safepress and paneroll reach other
// applications: the accessibility tree, the on-screen window list and the
// running applications.
//
// Contract shared by every implementation (the Linux backend in linux/, the
// scriptable in-memory world in fake/):
//   * Reads never throw and never end the process. A read that fails returns
//     a non-zero AXError and leaves its output untouched; callers treat that
//     as "absent".
//   * Changing calls (set, perform, activate, terminate) report their outcome
//     as a value and nothing else.
//   * An element whose object has gone away behaves like any other element
//     whose calls all fail with kAXErrorInvalidUIElement.
//   * Every call returns within a short, bounded time, even when the other
//     application hangs (kAXErrorCannotComplete).
//
// Thread safety: none. A Platform belongs to the one thread of a one-shot
// tool process.
#ifndef VESK_PLATFORM_PLATFORM_H_
#define VESK_PLATFORM_PLATFORM_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value.h"

namespace vesk::platform {

// Result of an accessibility call: 0 for success, otherwise one of the codes
// below. Passed through to replies uninterpreted (axErrorCode gives the
// number). A type of its own, so that it never mixes with other integers,
// and [[nodiscard]], so that no call's outcome is dropped unseen: a call
// whose result really does not matter says so with a (void) cast.
enum class [[nodiscard]] AXError : std::int32_t {};

inline constexpr AXError kAXErrorSuccess = AXError{0};
inline constexpr AXError kAXErrorFailure = AXError{-25200};
inline constexpr AXError kAXErrorIllegalArgument = AXError{-25201};
inline constexpr AXError kAXErrorInvalidUIElement = AXError{-25202};
inline constexpr AXError kAXErrorCannotComplete = AXError{-25204};
inline constexpr AXError kAXErrorAttributeUnsupported = AXError{-25205};
inline constexpr AXError kAXErrorActionUnsupported = AXError{-25206};
inline constexpr AXError kAXErrorAPIDisabled = AXError{-25211};
inline constexpr AXError kAXErrorNoValue = AXError{-25212};

// The number of a result, as replies carry it.
constexpr std::int32_t axErrorCode(AXError error) { return static_cast<std::int32_t>(error); }

// Options of copyWindowList.
inline constexpr std::uint32_t kWindowListOnScreenOnly = 1;
inline constexpr std::uint32_t kWindowListExcludeDesktopElements = 16;
// The caller reads no kWindowOwnerName: the entries may leave it out. On
// Linux an owner's name comes from the accessibility bus, which costs calls
// that a check of pids, ids, layers and bounds has no use for.
inline constexpr std::uint32_t kWindowListWithoutOwnerNames = 1u << 16;
// The caller reads only the number, owner pid, layer and bounds of windows
// in the normal layer: the entries may leave out every other key (owner
// names among them), and windows that bypass the window manager, which are
// never in the normal layer, may be left out. On Linux that spares the
// reads of titles and opacity and the placing of pop-ups in the stacking
// order.
inline constexpr std::uint32_t kWindowListIdentityOnly = 1u << 17;

// Keys of one window-list entry (a Dict). Bounds are a Dict with the keys
// "X", "Y", "Width", "Height".
inline constexpr const char* kWindowNumber = "kCGWindowNumber";
inline constexpr const char* kWindowOwnerPID = "kCGWindowOwnerPID";
inline constexpr const char* kWindowOwnerName = "kCGWindowOwnerName";
inline constexpr const char* kWindowName = "kCGWindowName";
inline constexpr const char* kWindowLayer = "kCGWindowLayer";
inline constexpr const char* kWindowAlpha = "kCGWindowAlpha";
inline constexpr const char* kWindowBounds = "kCGWindowBounds";

// Window layers reported in kCGWindowLayer. 0 is every normal application
// window; the others follow the type the window declares, so that docks, menus,
// pop-ups and notifications never count as an application's normal window.
inline constexpr std::int64_t kLayerNormal = 0;
inline constexpr std::int64_t kLayerDock = 20;
inline constexpr std::int64_t kLayerMenu = 24;        // drop-down and pop-up menus
inline constexpr std::int64_t kLayerUtility = 3;      // toolbars, utility windows, splash
inline constexpr std::int64_t kLayerPopUp = 101;      // tooltips, combo pop-ups, drag-and-drop
inline constexpr std::int64_t kLayerNotification = 23;

// Options of activate().
inline constexpr unsigned kActivateAllWindows = 1;
inline constexpr unsigned kActivateIgnoringOtherApps = 2;

// A running application as the platform knows it at the moment of asking.
// `startTime` tells this process apart from a later one that reuses the pid
// (on Linux: the start time field of /proc/PID/stat).
struct RunningApp {
  pid_t pid = 0;
  std::uint64_t startTime = 0;
  std::optional<std::string> localizedName;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> bundleURL;      // a file path, e.g. a .desktop file
  std::optional<std::string> executableURL;  // a file path, e.g. /proc/PID/exe's target

  friend bool operator==(const RunningApp&, const RunningApp&) = default;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Accessibility -------------------------------------------------------

  // True when the accessibility interface is reachable and enabled for this
  // session. Reported only; never turned on.
  virtual bool isProcessTrusted() = 0;

  // The accessibility element of the application with this pid. Made without
  // any check: an element for a pid that has no accessible application
  // simply fails every call.
  virtual Element createApplication(pid_t pid) = 0;

  // Reads one attribute ("AXRole", "AXTitle", "AXChildren", ...). On success
  // stores the value in *out and returns 0.
  virtual AXError copyAttributeValue(const Element& element, std::string_view attribute, Value* out) = 0;

  // Reads several attributes of one element: the i-th result is what
  // copyAttributeValue gives for attributes[i], read at this call. A
  // platform may ask for the facts behind them in one round trip; this one
  // reads them one by one.
  struct AttributeResult {
    AXError error = kAXErrorFailure;
    Value value;
  };
  virtual std::vector<AttributeResult> copyAttributeValues(const Element& element,
                                                           const std::vector<std::string_view>& attributes) {
    std::vector<AttributeResult> results(attributes.size());
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      results[i].error = copyAttributeValue(element, attributes[i], &results[i].value);
    }
    return results;
  }

  // Says that the next reads of `attribute` will be of these elements, in
  // this order (a walk about to open their children lists). A platform may
  // fetch them together; each element's next read of it is then answered
  // from what was fetched, as a first read may be (the answer is at most as
  // old as any batched read). Only a hint: this platform ignores it.
  virtual void readAhead(const std::vector<Element>& elements, std::string_view attribute) {
    (void)elements;
    (void)attribute;
  }

  // Changes one attribute ("AXValue", "AXFocused", "AXPosition", "AXSize",
  // "AXMinimized").
  virtual AXError setAttributeValue(const Element& element, std::string_view attribute, const Value& value) = 0;

  // The names of the actions the element offers ("AXPress", "AXRaise", ...).
  virtual AXError copyActionNames(const Element& element, std::vector<std::string>* out) = 0;

  virtual AXError performAction(const Element& element, std::string_view action) = 0;

  // The pid of the process that owns the element.
  virtual AXError getPid(const Element& element, pid_t* out) = 0;

  // --- Window list ---------------------------------------------------------

  // The windows, front to back, each a Dict with the kWindow* keys. Nothing
  // when no list can be had.
  virtual std::optional<Value> copyWindowList(std::uint32_t options, std::uint32_t relativeToWindow) = 0;

  // --- Running applications ------------------------------------------------

  // Every running application, in launch order.
  virtual std::vector<RunningApp> runningApplications() = 0;
  // The application that owns the active window, if any.
  virtual std::optional<RunningApp> frontmostApplication() = 0;
  virtual std::optional<RunningApp> runningApplicationWithPid(pid_t pid) = 0;
  // True when the process has ended, or when its pid now belongs to a
  // process other than the one `app` was made for.
  virtual bool isTerminated(const RunningApp& app) = 0;
  // Brings the application forward; true when the request was carried out.
  virtual bool activate(const RunningApp& app, unsigned options) = 0;
  // Asks the application politely to quit (never a kill); true when the
  // request was delivered.
  virtual bool terminate(const RunningApp& app) = 0;

  // --- Time ----------------------------------------------------------------

  // Pauses the calling thread. Through the platform so that tests need not
  // wait.
  virtual void sleepFor(double seconds) = 0;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_PLATFORM_H_
