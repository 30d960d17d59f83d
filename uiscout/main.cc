// uiscout: one JSON request in the first argument, one JSON reply on
// standard output, an exit status that classifies the outcome. Nothing is
// written to standard error.
#include "platform/linux/linux_platform.h"
#include "toolcore/process.h"
#include "uiscout/uiscout.h"

int main(int argc, char** argv) {
  return vesk::toolcore::runToolProcess(argc, argv, [](const std::vector<std::string>& args) {
    vesk::platform::LinuxPlatform platform;
    platform.limitRequestTo(vesk::toolcore::kRequestBudget);
    return vesk::uiscout::runUiscout(platform, args);
  });
}
