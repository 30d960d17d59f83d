#include "toolcore/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace vesk::toolcore {
namespace {

struct Exit {
  bool exited = false;
  int status = -1;
  int signal = 0;
};

std::string replyText(std::size_t size) { return std::string(size, 'y') + "end"; }

// Runs the wrapper in a child whose standard output is a pipe and whose
// reply is replyText(size) with `status`; the parent reads `readBytes` of
// the reply and closes its end (or reads to the end when `readBytes` is
// negative). Returns how the child ended and what was read.
Exit runChild(std::size_t size, int status, long readBytes, std::string* read) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    // SIGPIPE as a fresh process has it, whatever the test runner chose.
    ::signal(SIGPIPE, SIG_DFL);
    char name[] = "tool";
    char* argv[] = {name, nullptr};
    ::_exit(runToolProcess(1, argv, [size, status](const std::vector<std::string>&) {
      return ToolReply{replyText(size), status};
    }));
  }
  ::close(fds[1]);
  char buffer[4096];
  while (readBytes != 0) {
    const ssize_t n = ::read(fds[0], buffer, readBytes < 0 ? sizeof buffer : std::min<size_t>(sizeof buffer, readBytes));
    if (n <= 0) break;
    read->append(buffer, static_cast<size_t>(n));
    if (readBytes > 0) readBytes -= n;
  }
  ::close(fds[0]);
  int wstatus = 0;
  ::waitpid(child, &wstatus, 0);
  Exit e;
  e.exited = WIFEXITED(wstatus);
  if (e.exited) e.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) e.signal = WTERMSIG(wstatus);
  return e;
}

TEST(ToolProcess, TheWholeReplyWithoutALineBreakAndTheStatus) {
  std::string read;
  const Exit e = runChild(300000, 5, -1, &read);
  EXPECT_TRUE(e.exited);
  EXPECT_EQ(e.status, 5);
  EXPECT_EQ(read, replyText(300000));
}

TEST(ToolProcess, AReaderThatGoesAwayEarlyLeavesTheStatus) {
  // Larger than any pipe buffer, so the writer is still writing when the
  // reader closes; zero bytes read closes before the first write.
  for (long readBytes : {0L, 1L, 70000L}) {
    std::string read;
    const Exit e = runChild(4 << 20, 9, readBytes, &read);
    EXPECT_TRUE(e.exited) << "killed by signal " << e.signal << " after " << readBytes << " bytes";
    EXPECT_EQ(e.status, 9) << readBytes;
  }
}

TEST(ToolProcess, WritingToAClosedPipeReportsFailure) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  struct sigaction old{};
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  EXPECT_FALSE(writeWhole(fds[1], "text"));
  EXPECT_TRUE(writeWhole(fds[1], ""));
  ::sigaction(SIGPIPE, &old, nullptr);
  ::close(fds[1]);
}

}  // namespace
}  // namespace vesk::toolcore
