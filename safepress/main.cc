// safepress REQUEST
//
// Writes one compact JSON reply to standard output (no newline) and exits
// with 0, 6 or 12. Nothing is written to standard error.
#include "platform/linux/linux_platform.h"
#include "safepress/safepress.h"
#include "toolcore/process.h"

int main(int argc, char** argv) {
  return vesk::toolcore::runToolProcess(argc, argv, [](const std::vector<std::string>& args) {
    vesk::platform::LinuxPlatform platform;
    platform.limitRequestTo(vesk::toolcore::kRequestBudget);
    return vesk::safepress::runSafepress(platform, args);
  });
}
