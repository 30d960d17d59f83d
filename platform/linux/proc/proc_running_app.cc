/*
 * Builds the record of a running application from /proc, the caller's hints and a desktop entry
 * lookup, and later decides whether that record still describes a running process. The stat file
 * is read first as a gate, and its start time goes into the record. Pid and start time together
 * identify the process, which sorting and the check for its end rely on.
 */
#include "platform/linux/proc/proc_running_app.h"

#include <algorithm>
#include <filesystem>

#include "platform/linux/proc/proc_stat.h"

namespace vesk::platform {

std::optional<std::string> localizedAppName(pid_t pid, const RunningAppHints& hints, const std::string& procRoot) {
  if (hints.accessibleName && !hints.accessibleName->empty()) return hints.accessibleName;
  // The class is the second of the pair, so the size is checked before indexing. An empty class
  // falls through to the process's own name.
  if (hints.windowClass.size() >= 2 && !hints.windowClass[1].empty()) return hints.windowClass[1];
  if (auto comm = readProcComm(pid, procRoot)) return comm;
  // Reached when the comm file is unreadable or blank, since stat carries the command name too.
  if (auto stat = readProcStat(pid, procRoot)) return stat->comm;
  return std::nullopt;
}

std::optional<RunningApp> makeRunningApp(pid_t pid, const RunningAppHints& hints, const DesktopEntries& entries,
                                         const std::string& procRoot) {
  auto stat = readProcStat(pid, procRoot);
  if (!stat || !isLiveProcess(*stat)) return std::nullopt;

  RunningApp app;
  app.pid = pid;
  app.startTime = stat->startTime;
  app.executableURL = readProcExe(pid, procRoot);

  app.localizedName = localizedAppName(pid, hints, procRoot);

  DesktopEntryHints lookup;
  lookup.applicationId = hints.applicationId;
  lookup.windowClass = hints.windowClass;
  // Only the file name takes part in the lookup: /usr/bin/viewer is looked up as "viewer".
  if (app.executableURL) lookup.executableName = std::filesystem::path(*app.executableURL).filename().string();
  auto entry = entries.find(lookup);
  // An empty application id counts as none, so the entry's id can still fill the field.
  if (hints.applicationId && !hints.applicationId->empty()) {
    app.bundleIdentifier = hints.applicationId;
  } else if (entry) {
    app.bundleIdentifier = entry->id;
  }
  if (entry) app.bundleURL = entry->path;
  return app;
}

void sortByLaunch(std::vector<RunningApp>& apps) {
  std::stable_sort(apps.begin(), apps.end(), [](const RunningApp& a, const RunningApp& b) {
    // Start times are counted in clock ticks, so two processes can share one; the pid then
    // decides.
    if (a.startTime != b.startTime) return a.startTime < b.startTime;
    return a.pid < b.pid;
  });
}

bool hasTerminated(const RunningApp& app, const std::string& procRoot) {
  auto stat = readProcStat(app.pid, procRoot);
  return !stat || !isLiveProcess(*stat) || stat->startTime != app.startTime;
}

}  // namespace vesk::platform
