// Runs one of the built tools the way a caller does: one process, the
// request as its only argument; gives the reply, the exit status and
// whatever reached standard error (which must stay empty).
#ifndef VESK_TESTS_SAFEPRESS_TOOL_RUN_H_
#define VESK_TESTS_SAFEPRESS_TOOL_RUN_H_

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/desktop/reply_log.h"

extern char** environ;

namespace vesk::testing {

struct ToolRun {
  std::string out;
  std::string err;
  int status = -1;
  nlohmann::json reply() const { return nlohmann::json::parse(out, nullptr, false); }
};

inline ToolRun runTool(const std::vector<std::string>& argv) {
  ToolRun run;
  char errPath[] = "/tmp/vesk-tool-err.XXXXXX";
  const int errFd = mkstemp(errPath);
  int pipeFds[2];
  if (errFd < 0 || pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  close(pipeFds[0]);
  close(errFd);
  std::ifstream err(errPath);
  std::stringstream text;
  text << err.rdbuf();
  run.err = text.str();
  unlink(errPath);
  logReply(argv.front(), run.out);
  return run;
}

}  // namespace vesk::testing

#endif  // VESK_TESTS_SAFEPRESS_TOOL_RUN_H_
