// What /proc tells about a process: its command name, state and start time
// (/proc/PID/stat), and its executable (/proc/PID/exe).
//
// The start time (field 22 of stat, in clock ticks since boot) tells a
// process apart from a later one that reuses its pid.
//
// `procRoot` is "/proc" except in tests, which give a folder laid out the
// same way.
#ifndef VESK_PLATFORM_LINUX_PROC_PROC_STAT_H_
#define VESK_PLATFORM_LINUX_PROC_PROC_STAT_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::platform {

struct ProcStat {
  pid_t pid = 0;
  std::string comm;  // as in stat: at most 15 bytes, may hold spaces and parentheses
  char state = '?';  // R, S, D, Z (zombie), X (dead), ...
  std::uint64_t startTime = 0;
};

// Parses the text of /proc/PID/stat. The command name runs from the first
// "(" to the last ")", since the name itself may contain both.
std::optional<ProcStat> parseProcStat(std::string_view text);

std::optional<ProcStat> readProcStat(pid_t pid, const std::string& procRoot = "/proc");
// The process is still there and is no zombie.
bool isLiveProcess(const ProcStat& stat);
// /proc/PID/comm without its newline.
std::optional<std::string> readProcComm(pid_t pid, const std::string& procRoot = "/proc");
// The target of /proc/PID/exe (absent for processes of other users and
// for kernel threads).
std::optional<std::string> readProcExe(pid_t pid, const std::string& procRoot = "/proc");

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_PROC_PROC_STAT_H_
