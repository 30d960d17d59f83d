// Runs a program to its end for a test: arguments, optional standard input,
// standard output and standard error kept apart, the exit status, and a hard
// time-out. A program that hangs is killed with its whole process group and
// comes back as a timed-out result, so one stuck tool fails its own case
// instead of holding the suite until ctest gives up on it.
#ifndef VESK_TESTS_SUPPORT_TOOL_RUNNER_H_
#define VESK_TESTS_SUPPORT_TOOL_RUNNER_H_

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesk::testing {

// Long enough for a full tree of a large application on a loaded 2-core
// machine (seconds at most); a tool that takes a minute has hung.
inline constexpr double kToolTimeoutSeconds = 60;

// Every member has a default, so that a caller names only what it sets:
// runProgram(argv, {.input = "..."}).
struct RunOptions {
  std::string input{};                       // written to standard input, then closed
  double timeoutSeconds = kToolTimeoutSeconds;
  bool searchPath = false;                   // look argv[0] up in PATH when it has no "/"
  std::map<std::string, std::string> env{};  // on top of the test's own environment
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;        // exit status; -1 when it did not exit by itself
  int signal = 0;         // the signal that ended it, when one did
  bool started = false;   // false when the program could not be started
  bool timedOut = false;  // killed (with its process group) at the time-out
  double seconds = 0;     // from start to end, for reports only
};

// For posix_spawn: the test's own environment with `overrides` on top, as
// NAME=value strings, and the null-terminated pointer array of strings
// (pointing into `strings`, which must outlive it).
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides);
std::vector<char*> cStrings(std::vector<std::string>& strings);

// Runs argv[0] with the arguments argv[1..]. Never blocks longer than the
// time-out plus the moment it takes to reap a killed process.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// How the run ended and what it wrote to standard error, for failure messages.
std::ostream& operator<<(std::ostream& os, const RunResult& run);

// A run of one of the built tools: a RunResult plus the reply parsed from
// standard output (discarded when it is not JSON).
struct ToolRun : RunResult {
  nlohmann::json reply;
};

// Runs a built tool the way a caller does (one process, the request as an
// argument) and logs its reply for the schema check after the suites
// (reply_log.h). A tool killed at the time-out has no reply to log.
ToolRun runTool(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace vesk::testing

#endif  // VESK_TESTS_SUPPORT_TOOL_RUNNER_H_
