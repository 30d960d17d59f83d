// paneroll
//
// Writes the on-screen windows as one compact JSON reply to standard output
// (no newline) and exits with 0; a reply that cannot be written as JSON is
// not written at all and the exit status is 1. Arguments are ignored.
// Nothing is written to standard error.
#include "paneroll/paneroll.h"
#include "platform/linux/linux_platform.h"
#include "toolcore/process.h"

int main(int argc, char** argv) {
  return vesk::toolcore::runToolProcess(argc, argv, [](const std::vector<std::string>&) {
    vesk::platform::LinuxPlatform platform;
    return vesk::paneroll::runPaneroll(platform);
  });
}
