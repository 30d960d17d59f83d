#include "platform/linux/linux_platform.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "platform/linux/proc_stat.h"

namespace vesk::platform {
namespace {

// How long activation may take to show in _NET_ACTIVE_WINDOW.
constexpr double kActivationSeconds = 1.5;

}  // namespace

LinuxPlatform::LinuxPlatform() : LinuxPlatform(atspi::ReaderOptions{}) {}

LinuxPlatform::LinuxPlatform(const atspi::ReaderOptions& options)
    : desktop_(x11_), windowOps_(desktop_), accessibility_(windowOps_, options) {}

LinuxPlatform::~LinuxPlatform() = default;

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
  if (!desktop_.available()) return std::nullopt;
  const bool identityOnly = options & kWindowListIdentityOnly;
  const bool withNames = !(options & kWindowListWithoutOwnerNames) && !identityOnly;
  std::vector<X11Desktop::ClientHints> clients;
  std::vector<X11WindowInfo> windows = desktop_.windows(
      options & kWindowListOnScreenOnly, options & kWindowListExcludeDesktopElements,
      identityOnly ? X11Desktop::Facts::kIdentity : X11Desktop::Facts::kAll, withNames ? &clients : nullptr);

  std::map<pid_t, std::optional<std::string>> names;
  if (withNames) names = ownerNames(windows, clients);

  List list;
  for (const X11WindowInfo& w : windows) {
    Dict entry;
    entry[kWindowNumber] = static_cast<std::int64_t>(w.id);
    if (w.pid) entry[kWindowOwnerPID] = *w.pid;
    if (auto pid = ownerOf(w); pid && names.count(*pid) && names[*pid]) entry[kWindowOwnerName] = *names[*pid];
    if (w.name) entry[kWindowName] = *w.name;
    entry[kWindowLayer] = w.layer;
    if (!identityOnly) entry[kWindowAlpha] = w.alpha;
    entry[kWindowBounds] = dictFromRect(w.bounds);
    list.emplace_back(std::move(entry));
  }
  return Value(std::move(list));
}

std::optional<pid_t> LinuxPlatform::ownerOf(const X11WindowInfo& window) {
  if (!window.pid || *window.pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(*window.pid);
}

std::map<pid_t, std::optional<std::string>> LinuxPlatform::ownerNames(
    const std::vector<X11WindowInfo>& windows, const std::vector<X11Desktop::ClientHints>& clients) {
  std::set<pid_t> pids;
  for (const X11WindowInfo& w : windows) {
    if (auto pid = ownerOf(w)) pids.insert(*pid);
  }
  // No owner to name, no accessibility bus to reach.
  if (pids.empty()) return {};
  // The accessible names of all owners in one batch; the windows' hints only
  // when an owner has none, as the next source of a name.
  const std::map<pid_t, std::string> accessible = accessibility_.applicationNames(pids);
  std::optional<std::map<pid_t, RunningAppHints>> fromWindows;
  std::map<pid_t, std::optional<std::string>> names;
  for (pid_t pid : pids) {
    RunningAppHints hints;
    if (auto it = accessible.find(pid); it != accessible.end() && !it->second.empty()) {
      hints.accessibleName = it->second;
    } else {
      if (!fromWindows) fromWindows = hintsByOwner(clients);
      if (auto it = fromWindows->find(pid); it != fromWindows->end()) hints = it->second;
    }
    names[pid] = localizedAppName(pid, hints);
  }
  return names;
}

// --- Running applications ------------------------------------------------

std::map<pid_t, RunningAppHints> LinuxPlatform::windowHints() { return hintsByOwner(desktop_.managedClientHints()); }

std::map<pid_t, RunningAppHints> LinuxPlatform::hintsByOwner(std::vector<X11Desktop::ClientHints> clients) {
  std::map<pid_t, RunningAppHints> hints;
  for (X11Desktop::ClientHints& client : clients) {
    if (!client.pid) continue;
    RunningAppHints& h = hints[*client.pid];
    if (h.wmClass.empty() && client.wmClass) h.wmClass = std::move(*client.wmClass);
    if (!h.applicationId) h.applicationId = std::move(client.applicationId);
  }
  return hints;
}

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
  std::set<pid_t> pids;
  for (const auto& [pid, hints] : fromWindows) pids.insert(pid);
  for (const auto& [pid, name] : registered) pids.insert(pid);

  std::vector<RunningApp> apps;
  for (pid_t pid : pids) {
    RunningAppHints hints;
    if (auto it = fromWindows.find(pid); it != fromWindows.end()) hints = it->second;
    if (auto it = registered.find(pid); it != registered.end()) hints.accessibleName = it->second;
    if (auto app = makeRunningApp(pid, hints, desktopEntries())) apps.push_back(std::move(*app));
  }
  sortByLaunch(apps);
  return apps;
}

std::optional<RunningApp> LinuxPlatform::frontmostApplication() {
  auto active = desktop_.activeWindow();
  if (!active) return std::nullopt;
  auto pid = desktop_.ownerPid(*active);
  if (!pid) return std::nullopt;
  return appFor(*pid, windowHints());
}

std::optional<RunningApp> LinuxPlatform::runningApplicationWithPid(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::map<pid_t, RunningAppHints> fromWindows = windowHints();
  // Whether it is registered and its name, from one listing of the registry.
  std::set<pid_t> registered;
  std::map<pid_t, std::string> named = accessibility_.applicationNames({pid}, &registered);
  if (!fromWindows.count(pid) && !registered.count(pid)) return std::nullopt;
  RunningAppHints hints;
  if (auto it = fromWindows.find(pid); it != fromWindows.end()) hints = it->second;
  if (auto it = named.find(pid); it != named.end()) hints.accessibleName = std::move(it->second);
  return makeRunningApp(pid, hints, desktopEntries());
}

bool LinuxPlatform::isTerminated(const RunningApp& app) { return hasTerminated(app); }

bool LinuxPlatform::activate(const RunningApp& app, unsigned options) {
  if (hasTerminated(app)) return false;
  std::vector<XId> windows = desktop_.clientsOf(app.pid);  // front to back
  if (windows.empty()) return false;
  // Bring forward what the user can see; an application whose windows are
  // all minimised gets its front one restored.
  std::vector<XId> targets;
  for (XId w : windows) {
    if (desktop_.isMinimized(w) == false) targets.push_back(w);
  }
  if (targets.empty()) targets.push_back(windows.front());
  if (!(options & kActivateAllWindows)) targets.resize(1);

  // Back to front, so that the front window ends up active and on top.
  bool sent = false;
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) sent = desktop_.requestActivate(*it) || sent;
  if (!sent) return false;
  XId front = targets.front();
  return waitUntil([&] { return desktop_.activeWindow() == front; }, kActivationSeconds);
}

bool LinuxPlatform::terminate(const RunningApp& app) {
  if (hasTerminated(app)) return false;
  bool delivered = false;
  for (XId w : desktop_.clientsOf(app.pid)) delivered = desktop_.requestClose(w) || delivered;
  return delivered;
}

void LinuxPlatform::sleepFor(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  timespec ts;
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace vesk::platform
