#include "setup/engine/run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace vesk::setup::Engine {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attributes_);
  }
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

// A null-terminated array of pointers into `strings`, which must outlive it.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The calling thread may have signals blocked (worker threads often do) or
// SIGPIPE ignored (GUI toolkits often do); the child should start with the
// ordinary defaults either way.
bool prepareAttributes(SpawnAttributes& attributes) {
  if (!attributes.ok()) return false;
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  return posix_spawnattr_setsigmask(attributes.get(), &empty) == 0 &&
         posix_spawnattr_setsigdefault(attributes.get(), &defaults) == 0 &&
         posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
}

// Both duplications clear close-on-exec on 1 and 2, also when the pipe's
// writing end already is one of them (a parent started with its standard
// output closed). Every other descriptor of ours is close-on-exec.
bool prepareActions(SpawnActions& actions, int writeEnd, const std::optional<std::string>& directory) {
  if (!actions.ok()) return false;
  if (posix_spawn_file_actions_adddup2(actions.get(), writeEnd, STDOUT_FILENO) != 0) return false;
  if (posix_spawn_file_actions_adddup2(actions.get(), writeEnd, STDERR_FILENO) != 0) return false;
  if (directory && posix_spawn_file_actions_addchdir_np(actions.get(), directory->c_str()) != 0) return false;
  return true;
}

std::string readToEnd(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      break;
    }
  }
  return bytes;
}

// The exit status, or for a child ended by a signal the signal's number.
// -1 only when the child cannot be reaped at all (SIGCHLD set to be ignored
// by someone else in this process).
std::int32_t reap(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  return -1;
}

RunResult startFailed() { return RunResult{kStartFailedStatus, std::string(kStartFailedOutput)}; }

}  // namespace

std::string decodeUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::int64_t length = static_cast<std::int64_t>(bytes.size());
  std::int64_t i = 0;
  while (i < length) {
    const std::int64_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      text += "\xEF\xBF\xBD";
    } else {
      text.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return text;
}

Environment currentEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    environment.emplace(std::string(*entry, static_cast<std::size_t>(equals - *entry)), std::string(equals + 1));
  }
  return environment;
}

RunResult run(const std::string& executable, const std::vector<std::string>& arguments,
              const std::optional<Environment>& environment, const std::optional<std::string>& directory) {
  // Everything the child needs is built before it exists.
  std::vector<std::string> argvStrings;
  argvStrings.reserve(arguments.size() + 1);
  argvStrings.push_back(executable);
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = pointersTo(argvStrings);

  std::vector<std::string> envStrings;
  std::vector<char*> envp;
  if (environment) {
    envStrings.reserve(environment->size());
    for (const auto& [name, value] : *environment) envStrings.push_back(name + "=" + value);
    envp = pointersTo(envStrings);
  }

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return startFailed();
  Descriptor readEnd(ends[0]);
  Descriptor writeEnd(ends[1]);

  SpawnActions actions;
  SpawnAttributes attributes;
  if (!prepareActions(actions, writeEnd.get(), directory) || !prepareAttributes(attributes)) return startFailed();

  pid_t pid = -1;
  // glibc reports a failed exec (or chdir) in the child as posix_spawn's
  // result, so no separate error channel is needed.
  const int spawned = ::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(),
                                    environment ? envp.data() : environ);
  writeEnd.reset();
  if (spawned != 0) return startFailed();

  std::string bytes = readToEnd(readEnd.get());
  // Should reading stop early on an error, a child still writing must see a
  // broken pipe rather than block forever on a full one.
  readEnd.reset();
  const std::int32_t status = reap(pid);
  return RunResult{status, decodeUtf8(bytes)};
}

}  // namespace vesk::setup::Engine
