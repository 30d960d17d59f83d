// paneroll
//
// Writes the on-screen windows as one compact JSON reply to standard output
// (no newline) and exits with 0. Arguments are ignored. Standard error stays
// silent: libraries that would print warnings there write to /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "paneroll/paneroll.h"
#include "platform/linux/linux_platform.h"

namespace {

void silenceStandardError() {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
}

void writeAll(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

int main() {
  silenceStandardError();
  vesk::platform::LinuxPlatform platform;
  const vesk::paneroll::ToolReply reply = vesk::paneroll::runPaneroll(platform);
  if (reply.status == 0) writeAll(reply.json);
  return reply.status;
}
