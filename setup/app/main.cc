// VESKSetup: the command-line modes first, the window only when neither
// switch is given. Neither command-line mode ever creates a window or loads
// the window's module.
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "setup/app/dispatch.h"
#include "setup/app/window_module.h"

int main(int argc, char** argv) {
  // A parent that ignores SIGCHLD hands that on: children would then be
  // reaped by the kernel, waitpid() would fail, and an intact payload would
  // look damaged. The checks need the default.
  ::signal(SIGCHLD, SIG_DFL);
  const std::vector<std::string> arguments(argv, argv + argc);
  if (const std::optional<int> status = vesk::setup::dispatch(arguments, std::cout, std::cerr)) return *status;
  return vesk::setup::runWindowModule(argc, argv, std::cerr);
}
