// safepress REQUEST
//
// Writes one compact JSON reply to standard output (no newline) and exits
// with 0, 6 or 12. Standard error stays silent: libraries that would print
// warnings there write to /dev/null instead.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "safepress/safepress.h"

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

int main(int argc, char** argv) {
  silenceStandardError();
  const std::vector<std::string> args(argv + 1, argv + argc);
  vesk::platform::LinuxPlatform platform;
  const vesk::safepress::ToolReply reply = vesk::safepress::runSafepress(platform, args);
  writeAll(reply.json);
  return reply.status;
}
