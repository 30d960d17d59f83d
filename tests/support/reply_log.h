// Keeps a copy of every reply the end-to-end tests receive from the tools,
// so that one check after the suites can hold each of them against the
// tool's published JSON Schema (tests/schema/check_replies.py). Logging is
// on only when VESK_REPLY_LOG names a folder.
#ifndef VESK_TESTS_SUPPORT_REPLY_LOG_H_
#define VESK_TESTS_SUPPORT_REPLY_LOG_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vesk::testing {

// Appends `reply` as one line to <VESK_REPLY_LOG>/<tool>.reply.jsonl, where
// <tool> is the file name of `program`. One write() on an O_APPEND file, so
// suites running side by side never interleave their lines.
inline void logReply(const std::string& program, const std::string& reply) {
  const char* folder = std::getenv("VESK_REPLY_LOG");
  if (folder == nullptr || *folder == '\0') return;
  const std::string tool = program.substr(program.find_last_of('/') + 1);
  const std::string path = std::string(folder) + "/" + tool + ".reply.jsonl";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = reply + "\n";
  // A short write leaves a broken line, which the schema check then reports.
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace vesk::testing

#endif  // VESK_TESTS_SUPPORT_REPLY_LOG_H_
