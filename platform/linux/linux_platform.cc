/*
 * Answers platform queries by joining two sources, the window system and the accessibility bus.
 * Calls about an Element are handed straight to the accessibility half, while window lists,
 * activation and closing go through the window system. Descriptions of applications need both:
 * hints from windows and names from the bus are merged by pid and passed with the desktop entries
 * to makeRunningApp. The desktop entries are loaded on first use and kept.
 */
#include "platform/linux/linux_platform.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "platform/linux/proc/proc_stat.h"
#include "platform/linux/window_system_choice.h"
#include "platform/linux/windows/poll.h"

namespace vesk::platform {
namespace {

// How long activation may take to show as the active window.
constexpr double kActivationSeconds = 1.5;

}  // namespace

LinuxPlatform::LinuxPlatform() : LinuxPlatform(atspi::ReaderOptions{}) {}

LinuxPlatform::LinuxPlatform(const atspi::ReaderOptions& options) : LinuxPlatform(chooseWindowSystem(), options) {}

// `windows` must not be null, because the accessibility half is given a reference to the object
// behind it. That reference is taken from windows_, since the parameter is empty after the move,
// so windows_ has to be declared before accessibility_ in the class.
LinuxPlatform::LinuxPlatform(std::unique_ptr<WindowSystem> windows, const atspi::ReaderOptions& options)
    : windows_(std::move(windows)), accessibility_(*windows_, options) {}

LinuxPlatform::~LinuxPlatform() = default;

// The budget becomes a fixed point in time counted from this call, so later accessibility calls
// share it instead of getting a fresh one each. Window system calls are not limited by it.
void LinuxPlatform::limitRequestTo(std::chrono::milliseconds budget) {
  accessibility_.limitTo(std::chrono::steady_clock::now() + budget);
}

// --- Accessibility: the AT-SPI half -----------------------------------------

bool LinuxPlatform::isProcessTrusted() { return accessibility_.isProcessTrusted(); }

Element LinuxPlatform::createApplication(pid_t pid) { return accessibility_.createApplication(pid); }

AXError LinuxPlatform::copyAttributeValue(const Element& element, std::string_view attribute, Value* out) {
  return accessibility_.copyAttributeValue(element, attribute, out);
}

void LinuxPlatform::readAhead(const std::vector<Element>& elements, std::string_view attribute) {
  accessibility_.readAhead(elements, attribute);
}

std::vector<Platform::AttributeResult> LinuxPlatform::copyAttributeValues(
    const Element& element, const std::vector<std::string_view>& attributes) {
  return accessibility_.copyAttributeValues(element, attributes);
}

AXError LinuxPlatform::setAttributeValue(const Element& element, std::string_view attribute, const Value& value) {
  return accessibility_.setAttributeValue(element, attribute, value);
}

AXError LinuxPlatform::copyActionNames(const Element& element, std::vector<std::string>* out) {
  return accessibility_.copyActionNames(element, out);
}

AXError LinuxPlatform::performAction(const Element& element, std::string_view action) {
  return accessibility_.performAction(element, action);
}

AXError LinuxPlatform::getPid(const Element& element, pid_t* out) { return accessibility_.getPid(element, out); }

// --- Window list ----------------------------------------------------------

std::optional<Value> LinuxPlatform::copyWindowList(std::uint32_t options, std::uint32_t /*relativeToWindow*/) {
  // Nothing means that there is no window system to ask; an available one without matching windows
  // gives an empty list.
  if (!windows_->available()) return std::nullopt;
  const bool identityOnly = options & kWindowListIdentityOnly;
  // An identity-only query leaves names out whatever the other flag says. The owners are then not
  // requested either, which spares collecting them.
  const bool withNames = !(options & kWindowListWithoutOwnerNames) && !identityOnly;
  WindowSystem::ListQuery query;
  query.onScreenOnly = options & kWindowListOnScreenOnly;
  query.excludeDesktop = options & kWindowListExcludeDesktopElements;
  query.identityOnly = identityOnly;
  std::vector<WindowOwner> owners;
  std::vector<WindowInfo> windows = windows_->windows(query, withNames ? &owners : nullptr);

  std::map<pid_t, std::optional<std::string>> names;
  if (withNames) names = ownerNames(windows, owners);

  List list;
  for (const WindowInfo& w : windows) {
    Dict entry;
    entry[kWindowNumber] = static_cast<std::int64_t>(w.id);
    if (w.pid) entry[kWindowOwnerPID] = *w.pid;
    // `count` is tested before the subscript, so looking up a name doesn't add an entry to the
    // map. An owner without a name gets no kWindowOwnerName key rather than an empty string.
    if (auto pid = ownerOf(w); pid && names.count(*pid) && names[*pid]) entry[kWindowOwnerName] = *names[*pid];
    if (w.title) entry[kWindowName] = *w.title;
    entry[kWindowLayer] = w.layer;
    if (!identityOnly) entry[kWindowAlpha] = w.alpha;
    entry[kWindowBounds] = dictFromRect(w.bounds);
    list.emplace_back(std::move(entry));
  }
  return Value(std::move(list));
}

std::optional<pid_t> LinuxPlatform::ownerOf(const WindowInfo& window) {
  // The pid is a number reported for the window and may not fit pid_t. Without this check the cast
  // could turn it into another, even negative, pid. Such a window still shows its raw number in
  // the list but gets no owner name.
  if (!window.pid || *window.pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(*window.pid);
}

// The result has an entry for each distinct usable pid, and its value may be empty when no name
// was found.
std::map<pid_t, std::optional<std::string>> LinuxPlatform::ownerNames(
    const std::vector<WindowInfo>& windows, const std::vector<WindowOwner>& owners) {
  std::set<pid_t> pids;
  for (const WindowInfo& w : windows) {
    if (auto pid = ownerOf(w)) pids.insert(*pid);
  }
  // No owner to name, no accessibility bus to reach.
  if (pids.empty()) return {};
  // The accessible names of all owners in one batch; the windows' hints only
  // when an owner has none, as the next source of a name.
  const std::map<pid_t, std::string> accessible = accessibility_.applicationNames(pids);
  // Stays unset until the first pid without an accessible name, so the owners are grouped at most
  // once, and not at all when the bus names everyone.
  std::optional<std::map<pid_t, RunningAppHints>> fromWindows;
  std::map<pid_t, std::optional<std::string>> names;
  for (pid_t pid : pids) {
    RunningAppHints hints;
    if (auto it = accessible.find(pid); it != accessible.end() && !it->second.empty()) {
      hints.accessibleName = it->second;
    } else {
      if (!fromWindows) fromWindows = hintsByOwner(owners);
      if (auto it = fromWindows->find(pid); it != fromWindows->end()) hints = it->second;
    }
    // At this point `hints` holds either the accessible name or what the windows gave, not both.
    names[pid] = localizedAppName(pid, hints);
  }
  return names;
}

// --- Running applications ------------------------------------------------

std::map<pid_t, RunningAppHints> LinuxPlatform::windowHints() { return hintsByOwner(windows_->applicationWindows()); }

// Takes the owners by value because their strings are moved into the result.
std::map<pid_t, RunningAppHints> LinuxPlatform::hintsByOwner(std::vector<WindowOwner> owners) {
  std::map<pid_t, RunningAppHints> hints;
  for (WindowOwner& owner : owners) {
    if (!owner.pid) continue;
    // The subscript creates the entry even when the window has neither class nor application id.
    // Callers rely on that: a key in this map means that the pid has a window.
    RunningAppHints& h = hints[*owner.pid];
    // The first class that isn't empty wins: windows with the classes "", "a" and "b" give "a".
    // The application id is likewise taken from the first window that has one, which may be a
    // different window.
    if (h.windowClass.empty() && owner.windowClass) h.windowClass = std::move(*owner.windowClass);
    if (!h.applicationId) h.applicationId = std::move(owner.applicationId);
  }
  return hints;
}

// Asks the bus about this one pid, which suits a single application. Code that handles many pids
// uses the batch calls instead.
RunningAppHints LinuxPlatform::hintsFor(pid_t pid, const std::map<pid_t, RunningAppHints>& fromWindows) {
  RunningAppHints hints;
  if (auto it = fromWindows.find(pid); it != fromWindows.end()) hints = it->second;
  hints.accessibleName = accessibility_.applicationName(pid);
  return hints;
}

const DesktopEntries& LinuxPlatform::desktopEntries() {
  if (!entries_) entries_ = DesktopEntries::load(xdgDataDirs());
  return *entries_;
}

std::optional<RunningApp> LinuxPlatform::appFor(pid_t pid, const std::map<pid_t, RunningAppHints>& fromWindows) {
  return makeRunningApp(pid, hintsFor(pid, fromWindows), desktopEntries());
}

std::vector<RunningApp> LinuxPlatform::runningApplications() {
  std::map<pid_t, RunningAppHints> fromWindows = windowHints();
  // One listing of the registry for every application, not one per
  // application.
  const std::map<pid_t, std::optional<std::string>> registered = accessibility_.registeredApplications();
  // The union of both sources: an application without windows is found through the bus, and one
  // that isn't registered there through its windows. The set keeps a pid that occurs in both from
  // being listed twice.
  std::set<pid_t> pids;
  for (const auto& [pid, hints] : fromWindows) pids.insert(pid);
  for (const auto& [pid, name] : registered) pids.insert(pid);

  std::vector<RunningApp> apps;
  for (pid_t pid : pids) {
    RunningAppHints hints;
    if (auto it = fromWindows.find(pid); it != fromWindows.end()) hints = it->second;
    if (auto it = registered.find(pid); it != registered.end()) hints.accessibleName = it->second;
    // makeRunningApp may give nothing for a pid, which then drops out of the list.
    if (auto app = makeRunningApp(pid, hints, desktopEntries())) apps.push_back(std::move(*app));
  }
  sortByLaunch(apps);
  return apps;
}

// Goes from the active window to its owner's pid and from there to the application; a missing link
// at either step gives nothing.
std::optional<RunningApp> LinuxPlatform::frontmostApplication() {
  auto active = windows_->activeWindow();
  if (!active) return std::nullopt;
  auto pid = windows_->ownerPid(*active);
  if (!pid) return std::nullopt;
  return appFor(*pid, windowHints());
}

std::optional<RunningApp> LinuxPlatform::runningApplicationWithPid(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::map<pid_t, RunningAppHints> fromWindows = windowHints();
  // Whether it is registered and its name, from one listing of the registry.
  std::set<pid_t> registered;
  std::map<pid_t, std::string> named = accessibility_.applicationNames({pid}, &registered);
  // The registered pids are collected apart from the names, so an application that is registered
  // without a name still counts. A process known to neither source is not reported, even if it is
  // running.
  if (!fromWindows.count(pid) && !registered.count(pid)) return std::nullopt;
  RunningAppHints hints;
  if (auto it = fromWindows.find(pid); it != fromWindows.end()) hints = it->second;
  if (auto it = named.find(pid); it != named.end()) hints.accessibleName = std::move(it->second);
  return makeRunningApp(pid, hints, desktopEntries());
}

bool LinuxPlatform::isTerminated(const RunningApp& app) { return hasTerminated(app); }

bool LinuxPlatform::activate(const RunningApp& app, unsigned options) {
  if (hasTerminated(app)) return false;
  std::vector<WindowId> windows = windows_->windowsOf(app.pid);  // front to back
  if (windows.empty()) return false;
  // Bring forward what the user can see; an application whose windows are
  // all minimised gets its front one restored.
  std::vector<WindowId> targets;
  for (WindowId w : windows) {
    if (windows_->isMinimized(w) == false) targets.push_back(w);
  }
  // From here on `targets` is not empty. The resize below can therefore only shorten it, where on
  // an empty vector it would add a made-up window id, and front() further down is valid.
  if (targets.empty()) targets.push_back(windows.front());
  if (!(options & kActivateAllWindows)) targets.resize(1);

  // Back to front, so that the front window ends up active and on top.
  bool sent = false;
  // The request stands left of `||` so that it is made for every target even after one has
  // succeeded. With windows 5, 7 and 9 from front to back and 5 minimised, the targets are 7 and
  // 9: kActivateAllWindows requests 9 and then 7, and without it 7 alone is requested.
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) sent = windows_->requestActivate(*it) || sent;
  if (!sent) return false;
  WindowId front = targets.front();
  // A request that was sent is not yet success: the result is true only if the front target is
  // seen as the active window within the time limit.
  return windows_->waitUntil([&] { return windows_->activeWindow() == front; }, kActivationSeconds);
}

// Asks all windows of the application to close and doesn't wait for the process to end. True means
// that at least one request was delivered, so the application may still be running afterwards; one
// without windows gives false.
bool LinuxPlatform::terminate(const RunningApp& app) {
  if (hasTerminated(app)) return false;
  bool delivered = false;
  for (WindowId w : windows_->windowsOf(app.pid)) delivered = windows_->requestClose(w) || delivered;
  return delivered;
}

void LinuxPlatform::sleepFor(double seconds) { pauseFor(seconds); }

}  // namespace vesk::platform
