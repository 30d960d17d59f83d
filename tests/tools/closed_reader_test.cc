// The built tools, without a display or a session bus, against a reader
// that has gone away before the reply is written: each still ends with the
// exit status of its reply instead of dying of SIGPIPE.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Ended {
  bool exited = false;
  int status = -1;
  int signal = 0;
  std::string out;
};

// Runs `program arg` with an environment that reaches no desktop, standard
// output a pipe; reads it whole, or closes it before the program starts.
Ended runTool(const char* program, const std::string& arg, bool closeReader) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  if (closeReader) ::close(fds[0]);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    if (!closeReader) ::close(fds[0]);
    // A shell or test runner may have set SIGPIPE aside; the tools must not
    // depend on that.
    ::signal(SIGPIPE, SIG_DFL);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(arg.c_str()), nullptr};
    char* envp[] = {const_cast<char*>("HOME=/nonexistent"), const_cast<char*>("XDG_RUNTIME_DIR=/nonexistent"),
                    const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    ::execve(program, argv, envp);
    ::_exit(127);
  }
  ::close(fds[1]);
  Ended e;
  if (!closeReader) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) e.out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
  }
  int wstatus = 0;
  ::waitpid(child, &wstatus, 0);
  e.exited = WIFEXITED(wstatus);
  if (e.exited) e.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) e.signal = WTERMSIG(wstatus);
  return e;
}

struct ToolRun {
  const char* program;
  std::string arg;
  int status;
};

TEST(ClosedReader, EveryToolEndsWithItsReplysStatus) {
  const std::vector<ToolRun> runs = {
      {VESK_UISCOUT_PATH, "{}", 0},
      {VESK_UISCOUT_PATH, R"({"operation":"tree","app":"x"})", 2},
      {VESK_SAFEPRESS_PATH, R"({"operation":"status"})", 0},
      {VESK_SAFEPRESS_PATH, R"({"operation":"guarded_press"})", 12},
      {VESK_PANEROLL_PATH, "", 0},
  };
  for (const ToolRun& r : runs) {
    SCOPED_TRACE(std::string(r.program) + " " + r.arg);
    const Ended read = runTool(r.program, r.arg, false);
    ASSERT_TRUE(read.exited) << "signal " << read.signal;
    EXPECT_EQ(read.status, r.status);
    EXPECT_FALSE(read.out.empty());
    const Ended closed = runTool(r.program, r.arg, true);
    EXPECT_TRUE(closed.exited) << "killed by signal " << closed.signal;
    EXPECT_EQ(closed.status, r.status);
  }
}

}  // namespace
