// The start-up dispatch of VESKSetup, before any window exists.
//
// A switch is recognised when one argument equals it exactly (case-sensitive,
// whole argument, anywhere on the command line; no "=value" forms). Every
// other argument is ignored. "--self-test" is tested first, so with both
// switches only the self-test runs.
#ifndef VESK_SETUP_APP_DISPATCH_H_
#define VESK_SETUP_APP_DISPATCH_H_

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vesk::setup {

enum class StartMode { kSelfTest, kLabInstall, kWindow };

// `arguments` is the full argument list, program name included.
StartMode startModeFor(const std::vector<std::string>& arguments);

// Runs the command-line mode the arguments choose, against the payload that
// ships with the program, and returns the process's exit status; nullopt
// when the window is to open instead.
std::optional<int> dispatch(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace vesk::setup

#endif  // VESK_SETUP_APP_DISPATCH_H_
