/*
 * Reads the desktop entries found below the XDG data folders into a list and matches a running
 * process against it. load turns each file's path into an id, parses the text and keeps the Exec
 * program's file name and the StartupWMClass. find then scans that list once per rule and name, so
 * the order built by load settles ties. The list is a snapshot: find does not go back to the disk.
 * Files and folders that cannot be read are left out without an error.
 */
#include "platform/linux/proc/proc_desktop_entries.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

// Bounds on what one lookup reads: desktop entries are small and few.
constexpr size_t kMaxEntryBytes = 256 * 1024;
// Counts the .desktop files collected from one data folder; other files do not use it up.
constexpr size_t kMaxEntriesPerDir = 10000;

// The sizes are compared first because std::equal reads as many characters from b as a has. Only A
// to Z are folded, so the locale has no effect and other bytes must match exactly.
bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// "\r" is in the set so that files with CRLF line ends parse the same way.
std::string_view trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Read whole with plain system calls: every lookup reads every entry, and a
// desktop has a few hundred of them.
std::optional<DesktopEntryFields> parseEntry(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[16 * 1024];
  ssize_t n = 0;
  // The size is tested before reading, so the text can pass the limit by at most one chunk; a file
  // of exactly 262144 bytes is still accepted.
  while (text.size() <= kMaxEntryBytes && (n = ::read(fd, chunk, sizeof chunk)) > 0) {
    text.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  // A read error discards the part already read, so a truncated entry is not taken for a whole
  // one.
  if (n < 0 || text.size() > kMaxEntryBytes) return std::nullopt;
  return parseDesktopEntryText(text);
}

}  // namespace

DesktopEntryFields parseDesktopEntryText(std::string_view text) {
  DesktopEntryFields entry;
  bool inMainGroup = false;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    std::string_view line = trim(text.substr(0, newline));
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Another group's header switches reading off again, so the Exec of a "[Desktop Action ...]"
      // group does not replace the main one.
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    // Splits at the first "=", which keeps later ones in the value: "Exec=env A=b app" gives "env
    // A=b app".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key == "Exec") entry.exec = value;
    else if (key == "StartupWMClass") entry.startupWMClass = value;
    else if (key == "Hidden") entry.hidden = value == "true";
  }
  return entry;
}

std::string execProgramName(const std::string& exec) {
  // Split into words, honouring double quotes as the desktop entry format
  // does.
  std::vector<std::string> words;
  std::string current;
  // `any` records that a quote was opened, so that "" counts as an empty word and a run of spaces
  // does not.
  bool quoted = false, any = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      // Inside quotes a backslash makes the next character literal, so an escaped quote does not
      // end the word.
      if (c == '\\' && i + 1 < exec.size()) {
        current.push_back(exec[++i]);
      } else if (c == '"') {
        quoted = false;
      } else {
        current.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ' ' || c == '\t') {
      if (any || !current.empty()) words.push_back(current);
      current.clear();
      any = false;
    } else {
      current.push_back(c);
    }
  }
  if (any || !current.empty()) words.push_back(current);

  size_t i = 0;
  // For `env -u FOO LANG=C /usr/bin/app %U`, i goes from 1 to 3 past -u and its argument, then to
  // 4 past the assignment, and the result is "app".
  if (i < words.size() && fs::path(words[i]).filename() == "env") {
    ++i;
    while (i < words.size() && (words[i].find('=') != std::string::npos || words[i].starts_with("-"))) {
      // env's options that take the next word as their argument.
      bool takesArgument = words[i] == "-u" || words[i] == "-C" || words[i] == "--unset" || words[i] == "--chdir";
      i += takesArgument ? 2 : 1;
    }
  }
  // Skipping two words can put i one past the end, hence >= and not ==.
  if (i >= words.size()) return "";
  return fs::path(words[i]).filename().string();
}

DesktopEntries DesktopEntries::load(const std::vector<std::string>& dataDirs) {
  DesktopEntries result;
  std::set<std::string> seen;  // ids already taken by a more important folder
  for (const std::string& dir : dataDirs) {
    fs::path apps = fs::path(dir) / "applications";
    std::error_code ec;
    if (!fs::is_directory(apps, ec)) continue;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(apps, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator() && files.size() < kMaxEntriesPerDir; it.increment(ec)) {
      // Files directly in `apps` have depth 0. A folder at depth 5 is not entered, so
      // a/b/c/d/e/x.desktop is still found but nothing one level deeper.
      if (it.depth() > 4) it.disable_recursion_pending();
      if (it->path().extension() == ".desktop" && it->is_regular_file(ec)) files.push_back(it->path());
    }
    // Directory order is arbitrary; sort so that lookups are repeatable.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      // Lexically: the file was found below `apps`, and resolving links on
      // every path would cost four system calls per entry.
      std::string relative = file.lexically_relative(apps).string();
      if (relative.empty()) continue;
      // The extension test above guarantees the suffix, so the subtraction cannot wrap.
      // "kde/viewer.desktop" becomes "kde-viewer" after the replacement.
      std::string id = relative.substr(0, relative.size() - std::string(".desktop").size());
      std::replace(id.begin(), id.end(), '/', '-');
      // The id is claimed before the file is parsed, so a hidden or unreadable entry still shadows
      // the same id in later folders.
      if (!seen.insert(id).second) continue;
      auto parsed = parseEntry(file);
      if (!parsed || parsed->hidden) continue;
      result.entries_.push_back({id, file.string(), execProgramName(parsed->exec), parsed->startupWMClass});
    }
  }
  return result;
}

std::optional<DesktopEntry> DesktopEntries::find(const DesktopEntryHints& hints) const {
  auto first = [&](auto predicate) -> std::optional<DesktopEntry> {
    for (const DesktopEntry& e : entries_) {
      if (predicate(e)) return e;
    }
    return std::nullopt;
  };
  if (hints.applicationId && !hints.applicationId->empty()) {
    if (auto e = first([&](const DesktopEntry& e) { return e.id == *hints.applicationId; })) return e;
  }
  // Runs backwards so that the class, which comes second, is tried before the instance.
  for (auto it = hints.windowClass.rbegin(); it != hints.windowClass.rend(); ++it) {
    const std::string& name = *it;
    // Entries without a StartupWMClass store "", so an empty name would match the first of them.
    if (name.empty()) continue;
    if (auto e = first([&](const DesktopEntry& e) { return e.startupWMClass == name; })) return e;
  }
  std::vector<std::string> names(hints.windowClass.begin(), hints.windowClass.end());
  if (hints.executableName) names.push_back(*hints.executableName);
  // One name is tried on all entries before the next name, so an instance match wins over an
  // executable match that stands earlier in the list.
  for (const std::string& name : names) {
    if (name.empty()) continue;
    if (auto e = first([&](const DesktopEntry& e) { return equalsIgnoringAsciiCase(e.id, name); })) return e;
  }
  if (hints.executableName && !hints.executableName->empty()) {
    if (auto e = first([&](const DesktopEntry& e) { return e.program == *hints.executableName; })) return e;
  }
  return std::nullopt;
}

std::vector<std::string> xdgDataDirs() {
  std::vector<std::string> dirs;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && *dataHome) {
    dirs.push_back(dataHome);
  } else if (home && *home) {
    dirs.push_back(std::string(home) + "/.local/share");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  // With <=, a list ending in ":" gets one last round with an empty piece, which is skipped:
  // "/a::/b:" gives /a and /b.
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty()) dirs.push_back(dir);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return dirs;
}

}  // namespace vesk::platform
