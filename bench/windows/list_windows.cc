// Lists the on-screen windows (or the running applications) once through
// LinuxPlatform and prints how many there were: one whole tool run's worth
// of work, for timing the process from start to end (run.sh).
#include <cstdio>
#include <cstring>

#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  vesk::platform::LinuxPlatform platform;
  // The cost of starting a process with the platform's libraries, for
  // comparison.
  if (argc > 1 && std::strcmp(argv[1], "--none") == 0) return 0;
  if (argc > 1 && std::strcmp(argv[1], "--apps") == 0) {
    std::printf("%zu\n", platform.runningApplications().size());
    return 0;
  }
  auto list = platform.copyWindowList(vesk::platform::kWindowListOnScreenOnly |
                                          vesk::platform::kWindowListExcludeDesktopElements,
                                      0);
  std::printf("%zu\n", list && list->asList() ? list->asList()->size() : 0);
  return 0;
}
