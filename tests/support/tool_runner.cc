/*
 * Spawns a program, exchanges data with it through pipes and turns its end into a result.
 * runProgram feeds the input and drains both outputs in one poll loop, then waits for the exit; a
 * single deadline, counted from just before the spawn, covers both phases, and passing it kills
 * the process group. The parent has to drop its copies of the child's pipe ends before the loop,
 * since end-of-file on both outputs is the normal way out of it. runTool adds JSON parsing and the
 * reply log on top.
 */
#include "tests/support/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

#include "tests/support/reply_log.h"

extern char** environ;

namespace vesk::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Both ends of a pipe, closed when the object goes unless handed over.
struct Pipe {
  int fds[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends out of the child, except the copies dup2 makes. Otherwise a
  // cat fed through `in` would hold a write end of its own input and never see it end.
  bool open() { return pipe2(fds, O_CLOEXEC) == 0; }
  void closeEnd(int i) {
    if (fds[i] >= 0) ::close(fds[i]);
    fds[i] = -1;
  }
  ~Pipe() {
    closeEnd(0);
    closeEnd(1);
  }
};

// A child that stops reading its input must not end the test with SIGPIPE:
// the signal is held back for this thread while writing, and one it raised
// is taken off again before it is let through.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  const ssize_t n = ::write(fd, data, size);
  const int writeErrno = errno;
  // A blocked SIGPIPE stays pending after EPIPE and would strike once the old mask returns. The
  // zero time-out takes it without waiting for one.
  if (n < 0 && writeErrno == EPIPE) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = writeErrno;
  return n;
}

}  // namespace

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    // Split at the first '=' only, so A=b=c gives the name A and the value b=c. The map keeps one
    // entry per name, which lets an override replace the inherited value.
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : overrides) merged[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> cStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult run;
  if (argv.empty()) return run;
  Pipe out, err, in;
  if (!out.open() || !err.open() || (!options.input.empty() && !in.open())) return run;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out.fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.fds[1], STDERR_FILENO);
  if (options.input.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, in.fds[0], STDIN_FILENO);
  }
  // A group of its own: at the time-out, whatever the program started goes
  // with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<std::string> args = argv;
  std::vector<std::string> envStrings = environmentWith(options.env);
  std::vector<char*> cargs = cStrings(args);
  std::vector<char*> cenv = cStrings(envStrings);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int rc = options.searchPath
                     ? posix_spawnp(&pid, cargs[0], &actions, &attr, cargs.data(), cenv.data())
                     : posix_spawn(&pid, cargs[0], &actions, &attr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While the parent holds these write ends, read() can't return 0, and a finished program would
  // look busy until the deadline.
  out.closeEnd(1);
  err.closeEnd(1);
  in.closeEnd(0);
  if (rc != 0) return run;
  run.started = true;

  const auto deadline = start + std::chrono::duration<double>(options.timeoutSeconds);
  size_t written = 0;
  // poll() reports room for some bytes, not for the whole rest. A blocking write of 1 MiB would
  // stall here while the child, its output pipe full, waits to be read.
  if (in.fds[1] >= 0) fcntl(in.fds[1], F_SETFL, fcntl(in.fds[1], F_GETFL) | O_NONBLOCK);
  std::string* sinks[2] = {&run.out, &run.err};
  int* sources[2] = {&out.fds[0], &err.fds[0]};
  while (*sources[0] >= 0 || *sources[1] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      run.timedOut = true;
      break;
    }
    pollfd fds[3] = {{*sources[0], POLLIN, 0}, {*sources[1], POLLIN, 0}, {in.fds[1], POLLOUT, 0}};
    // poll() ignores negative descriptors: closed ones drop out by themselves.
    const int ready = poll(fds, 3, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive with data still in the pipe, so the end is closed only when read()
      // returns 0 or fails for good, not on POLLHUP itself.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        (i == 0 ? out : err).closeEnd(0);
      }
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = writeWithoutSigpipe(in.fds[1], options.input.data() + written, options.input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // The input is complete, or the program will not read the rest.
      if (written == options.input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) in.closeEnd(1);
    }
  }
  // Input can be left over when the program closes both outputs first; it must see end-of-file, or
  // one still reading would wait until the deadline.
  in.closeEnd(1);

  int status = 0;
  if (!run.timedOut) {
    // Output closed: the program has ended or is about to; it still gets
    // until the deadline to do so.
    while (true) {
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid || (r < 0 && errno != EINTR)) break;
      if (Clock::now() >= deadline) {
        run.timedOut = true;
        break;
      }
      usleep(5000);
    }
  }
  if (run.timedOut) {
    // The child has not been reaped yet, so its pid, also the group id, can't have passed to
    // another process, even if the program has exited and only its own child holds the output.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (run.timedOut) return run;
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

std::ostream& operator<<(std::ostream& os, const RunResult& run) {
  if (!run.started) {
    os << "[did not start]";
  } else if (run.timedOut) {
    os << "[timed out after " << std::lround(run.seconds) << " s, killed]";
  } else if (run.signal != 0) {
    os << "[ended by signal " << run.signal << "]";
  } else {
    os << "[exit " << run.status << "]";
  }
  if (!run.err.empty()) os << " stderr: " << run.err;
  return os;
}

ToolRun runTool(const std::vector<std::string>& argv, const RunOptions& options) {
  ToolRun run;
  static_cast<RunResult&>(run) = runProgram(argv, options);
  // With exceptions off, output that isn't JSON, or none after a failed start, gives a discarded
  // value instead of a throw.
  run.reply = nlohmann::json::parse(run.out, nullptr, false);
  if (run.started && !run.timedOut) logReply(argv.front(), run.out);
  return run;
}

}  // namespace vesk::testing
