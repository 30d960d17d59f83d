/*
 * Picks a start mode from the arguments and runs the two command-line modes on the spot, returning
 * the engine's exit status to the caller.
 */
#include "setup/app/dispatch.h"

#include <algorithm>

#include "setup/engine/command_modes.h"
#include "setup/engine/preflight.h"

namespace vesk::setup {
namespace {

bool contains(const std::vector<std::string>& arguments, const std::string& flag) {
  return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

}  // namespace

StartMode startModeFor(const std::vector<std::string>& arguments) {
  if (contains(arguments, "--self-test")) return StartMode::kSelfTest;
  if (contains(arguments, "--lab-install")) return StartMode::kLabInstall;
  return StartMode::kWindow;
}

std::optional<int> dispatch(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  switch (startModeFor(arguments)) {
    case StartMode::kSelfTest:
      return Engine::selfTest(Engine::payload(), out);
    case StartMode::kLabInstall:
      return Engine::labInstall(Engine::processVariable, Engine::payload(), out, err);
    case StartMode::kWindow:
      // Nothing has been written to out or err at this point, so the caller can open the window as
      // if dispatch had not run.
      break;
  }
  return std::nullopt;
}

}  // namespace vesk::setup
