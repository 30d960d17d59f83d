/*
 * Turns the small files and the exe link of a process folder into values, with nothing as the
 * answer for whatever is missing or malformed. The readers share one way of building the path and,
 * for stat and comm, one bounded file read. The text of stat then goes through a parser that
 * touches no files, and the result must name the pid that was asked for. No state is kept, so two
 * calls for the same pid may see different moments of its life.
 */
#include "platform/linux/proc/proc_stat.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace vesk::platform {
namespace {

std::optional<std::string> readSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // stat and comm are one short line; read a bounded amount.
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A read shorter than the buffer sets the stream's fail bit, so the count is what tells how much
  // arrived. A failed read gives an empty text, which both callers turn into nothing.
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

std::string pidPath(const std::string& procRoot, pid_t pid, const char* leaf) {
  return procRoot + "/" + std::to_string(pid) + "/" + leaf;
}

}  // namespace

std::optional<ProcStat> parseProcStat(std::string_view text) {
  size_t open = text.find('(');
  size_t close = text.rfind(')');
  // The last test covers text such as ")(", where both marks exist but enclose no name.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;

  ProcStat stat;
  std::string_view pidText = text.substr(0, open);
  while (!pidText.empty() && pidText.back() == ' ') pidText.remove_suffix(1);
  long long pid = 0;
  auto [end, ec] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
  // from_chars stops at the first character that does not fit and still reports success, so "12x"
  // would pass as 12 without the check that it reached the end.
  if (ec != std::errc() || end != pidText.data() + pidText.size() || pid <= 0) return std::nullopt;
  stat.pid = static_cast<pid_t>(pid);
  stat.comm = std::string(text.substr(open + 1, close - open - 1));

  // Fields after the name, counted from 3 (the state).
  std::vector<std::string_view> fields;
  std::string_view rest = text.substr(close + 1);
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\n')) ++i;
    size_t start = i;
    while (i < rest.size() && rest[i] != ' ' && rest[i] != '\n') ++i;
    if (i > start) fields.push_back(rest.substr(start, i - start));
  }
  constexpr size_t kStateIndex = 0;       // field 3
  constexpr size_t kStartTimeIndex = 19;  // field 22
  // An index is the field's number minus 3, hence 19 for field 22. At least 20 fields must follow
  // the name; later ones are ignored, so a longer line does no harm.
  if (fields.size() <= kStartTimeIndex || fields[kStateIndex].size() != 1) return std::nullopt;
  stat.state = fields[kStateIndex][0];
  std::string_view start = fields[kStartTimeIndex];
  // The target is unsigned, for which from_chars takes no minus sign: "-5" is refused and does not
  // wrap to a huge time.
  auto [startEnd, startEc] = std::from_chars(start.data(), start.data() + start.size(), stat.startTime);
  if (startEc != std::errc() || startEnd != start.data() + start.size()) return std::nullopt;
  return stat;
}

std::optional<ProcStat> readProcStat(pid_t pid, const std::string& procRoot) {
  if (pid <= 0) return std::nullopt;
  auto text = readSmallFile(pidPath(procRoot, pid, "stat"));
  if (!text) return std::nullopt;
  auto stat = parseProcStat(*text);
  if (stat && stat->pid != pid) return std::nullopt;
  return stat;
}

bool isLiveProcess(const ProcStat& stat) { return stat.state != 'Z' && stat.state != 'X' && stat.state != 'x'; }

std::optional<std::string> readProcComm(pid_t pid, const std::string& procRoot) {
  if (pid <= 0) return std::nullopt;
  auto text = readSmallFile(pidPath(procRoot, pid, "comm"));
  if (!text) return std::nullopt;
  while (!text->empty() && text->back() == '\n') text->pop_back();
  if (text->empty()) return std::nullopt;
  return text;
}

std::optional<std::string> readProcExe(pid_t pid, const std::string& procRoot) {
  if (pid <= 0) return std::nullopt;
  std::string path = pidPath(procRoot, pid, "exe");
  std::string target(4096, '\0');
  ssize_t n = readlink(path.c_str(), target.data(), target.size());
  // readlink neither ends the text with a zero nor reports that it cut it. A result that fills the
  // buffer may be incomplete and is refused.
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<size_t>(n));
  // A binary replaced on disk (an upgrade) while the process runs.
  constexpr std::string_view kDeleted = " (deleted)";
  // The mark is 10 characters long: "/usr/bin/old-app (deleted)" shrinks from 26 to 16. A target
  // that is nothing but the mark is kept, so the result is never empty.
  if (target.size() > kDeleted.size() && target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return target;
}

}  // namespace vesk::platform
