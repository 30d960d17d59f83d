/*
 * Redirects standard error, writes a reply to standard output through raw descriptors, and copies
 * the command line for the one-shot tools.
 */
#include "platform/linux/tool_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vesk::platform {

void silenceStandardError() {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
}

void writeReply(std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // A write may take only part of the text, so the rest is offered again from where it stopped.
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::vector<std::string> toolArguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace vesk::platform
