// The two command-line modes of VESKSetup. Each returns the process's exit
// status; the caller ends the process with it and never opens a window.
//
// Self-test: preflight() of the payload, then exactly one line on `out`:
//   {"ok":true,"detail":"integrity-ok"}       exit 0
//   {"ok":false,"detail":"integrity-failed"}  exit 1
// Which check failed is not shown. Reads nothing from the home folder and
// never runs the installer script.
//
// Lab install: configured only by VESK_R143_TEST_HOME (present, any value,
// even empty), VESK_R143_TEST_CODE (present, not empty) and
// VESK_R143_ALLOW_LAB (exactly "1"), tested in the order: home present, code
// present, allow is "1", code not empty. A refusal writes "R143_LAB_DENIED\n"
// to `err`, nothing to `out`, and gives 73; all refusals look the same.
// Otherwise install(code, home), with the code as it is (not trimmed), and
// one line on `out`:
//   "R143_NATIVE_LAB_PASS"                       exit 0
//   "R143_NATIVE_LAB_FAIL " followed by the message   exit 1
#ifndef VESK_SETUP_ENGINE_COMMAND_MODES_H_
#define VESK_SETUP_ENGINE_COMMAND_MODES_H_

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace vesk::setup::Engine {

inline constexpr int kLabDeniedStatus = 73;

// Reads one variable of the process environment; nullopt when absent.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// getenv() as an EnvironmentLookup.
std::optional<std::string> processVariable(const char* name);

int selfTest(const std::string& payload, std::ostream& out);

int labInstall(const EnvironmentLookup& variable, const std::string& payload, std::ostream& out,
               std::ostream& err);

}  // namespace vesk::setup::Engine

#endif  // VESK_SETUP_ENGINE_COMMAND_MODES_H_
