// safepress REQUEST
//
// Writes one compact JSON reply to standard output (no newline) and exits
// with 0, 6 or 12. Nothing is written to standard error.
#include "platform/linux/linux_platform.h"
#include "platform/linux/tool_process.h"
#include "safepress/safepress.h"

int main(int argc, char** argv) {
  vesk::platform::silenceStandardError();
  vesk::platform::LinuxPlatform platform;
  const vesk::safepress::ToolReply reply =
      vesk::safepress::runSafepress(platform, vesk::platform::toolArguments(argc, argv));
  vesk::platform::writeReply(reply.json);
  return reply.status;
}
