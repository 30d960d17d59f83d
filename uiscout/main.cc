// uiscout: one JSON request in the first argument, one JSON reply on
// standard output, an exit status that classifies the outcome. Nothing is
// written to standard error.
#include "platform/linux/linux_platform.h"
#include "platform/linux/tool_process.h"
#include "uiscout/uiscout.h"

int main(int argc, char** argv) {
  vesk::platform::silenceStandardError();
  vesk::platform::LinuxPlatform platform;
  const vesk::uiscout::ToolReply reply = vesk::uiscout::runUiscout(platform, vesk::platform::toolArguments(argc, argv));
  vesk::platform::writeReply(reply.json);
  return reply.status;
}
