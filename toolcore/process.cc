/*
 * Runs a tool's logic between process setup and the writing of its reply. runToolProcess sets up
 * SIGPIPE and standard error first, since the callback may already write, then calls it once and
 * passes its text to writeWhole. The status comes from the reply alone.
 */
#include "toolcore/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace vesk::toolcore {
namespace {

void silenceStandardError() {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
}

}  // namespace

bool writeWhole(int fd, std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    // An interrupted write that returns -1 has written nothing, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too; retrying it could loop forever.
    if (n <= 0) return false;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

int runToolProcess(int argc, char** argv, const std::function<ToolReply(const std::vector<std::string>&)>& run) {
  // Before anything else: the platform's connections write too, and a
  // closed socket must not end the process either.
  ::signal(SIGPIPE, SIG_IGN);
  silenceStandardError();
  // With argc 0 the range argv + 1 to argv + argc would run backwards, hence the test.
  const std::vector<std::string> args = argc > 1 ? std::vector<std::string>(argv + 1, argv + argc)
                                                 : std::vector<std::string>();
  const ToolReply reply = run(args);
  writeWhole(STDOUT_FILENO, reply.json);
  return reply.status;
}

}  // namespace vesk::toolcore
