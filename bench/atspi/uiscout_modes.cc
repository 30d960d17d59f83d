// uiscout with the accessibility reader's ways of saving calls chosen, so
// that their cost can be compared whole-process and the replies compared
// for equality (the shipped uiscout always has them on):
//
//   uiscout_modes all|no-bulk REQUEST
//
// Writes the reply and exits with uiscout's status.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "uiscout/uiscout.h"

int main(int argc, char** argv) {
  const std::string mode = argc >= 3 ? argv[1] : "";
  if (mode != "all" && mode != "no-bulk") {
    std::fputs("usage: uiscout_modes all|no-bulk REQUEST\n", stderr);
    return 2;
  }
  vesk::platform::atspi::ReaderOptions options;
  options.bulkCache = mode == "all";
  vesk::platform::LinuxPlatform platform(options);
  const vesk::toolcore::ToolReply reply =
      vesk::uiscout::runUiscout(platform, std::vector<std::string>(argv + 2, argv + argc));
  std::fwrite(reply.json.data(), 1, reply.json.size(), stdout);
  std::fputc('\n', stdout);
  return reply.status;
}
