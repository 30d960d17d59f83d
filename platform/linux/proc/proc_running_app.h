// Builds the running-application record of one process from what the
// accessibility interface, its windows and /proc say about it.
//
//   localizedName     the accessible application's name; else the WM_CLASS
//                     class; else /proc/PID/comm
//   bundleIdentifier  the toolkit's application id (GTK's
//                     _GTK_APPLICATION_ID); else the desktop id of the
//                     process's desktop entry; else absent
//   bundleURL         the desktop entry's file; else absent
//   executableURL     the target of /proc/PID/exe; else absent
//   startTime         field 22 of /proc/PID/stat
#ifndef VESK_PLATFORM_LINUX_PROC_PROC_RUNNING_APP_H_
#define VESK_PLATFORM_LINUX_PROC_PROC_RUNNING_APP_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/proc/proc_desktop_entries.h"
#include "platform/platform.h"

namespace vesk::platform {

struct RunningAppHints {
  std::optional<std::string> accessibleName;
  std::vector<std::string> windowClass;  // instance, class (empty when unknown)
  std::optional<std::string> applicationId;
};

// The localizedName rule above on its own (no desktop entry lookup), for
// callers that need only the name.
std::optional<std::string> localizedAppName(pid_t pid, const RunningAppHints& hints,
                                            const std::string& procRoot = "/proc");

// Nothing when the process is gone or a zombie.
std::optional<RunningApp> makeRunningApp(pid_t pid, const RunningAppHints& hints, const DesktopEntries& entries,
                                         const std::string& procRoot = "/proc");

// Launch order: by start time, then by pid.
void sortByLaunch(std::vector<RunningApp>& apps);

// True when the process `app` was made for has ended: its pid is gone, is a
// zombie, or now belongs to a process that started at another time.
bool hasTerminated(const RunningApp& app, const std::string& procRoot = "/proc");

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_PROC_PROC_RUNNING_APP_H_
