// uiscout: one JSON request in the first argument, one JSON reply on
// standard output, an exit status that classifies the outcome.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "uiscout/uiscout.h"

namespace {

void writeAll(const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody is reading; the status still tells the outcome
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The libraries below the platform may print diagnostics; the tool's
  // only output is its reply.
  if (int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC); devnull >= 0) {
    ::dup2(devnull, STDERR_FILENO);
    ::close(devnull);
  }
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  vesk::platform::LinuxPlatform platform;
  const vesk::uiscout::ToolReply reply = vesk::uiscout::runUiscout(platform, args);
  writeAll(reply.json);
  return reply.status;
}
