// paneroll
//
// Writes the on-screen windows as one compact JSON reply to standard output
// (no newline) and exits with 0. Arguments are ignored. Nothing is written
// to standard error.
#include "paneroll/paneroll.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/tool_process.h"

int main() {
  vesk::platform::silenceStandardError();
  vesk::platform::LinuxPlatform platform;
  const vesk::paneroll::ToolReply reply = vesk::paneroll::runPaneroll(platform);
  if (reply.status == 0) vesk::platform::writeReply(reply.json);
  return reply.status;
}
