// The desktop entries (.desktop files) of the installed applications, and
// the lookup that ties a running process to its entry.
//
// Entries come from the "applications" folder of each XDG data folder,
// most important first ($XDG_DATA_HOME, then each of $XDG_DATA_DIRS); an
// entry shadows entries with the same desktop id in later folders, and a
// Hidden entry shadows them without being found itself. The desktop id is
// the file's path below "applications" with "/" turned into "-" and
// without ".desktop".
#ifndef VESK_PLATFORM_LINUX_PROC_PROC_DESKTOP_ENTRIES_H_
#define VESK_PLATFORM_LINUX_PROC_PROC_DESKTOP_ENTRIES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::platform {

// The keys of a desktop entry's main group that the lookup uses.
struct DesktopEntryFields {
  std::string exec;
  std::string startupWMClass;
  bool hidden = false;
};
// Reads them from the text of a .desktop file.
DesktopEntryFields parseDesktopEntryText(std::string_view text);

struct DesktopEntry {
  std::string id;    // "org.gnome.Calculator"
  std::string path;  // the .desktop file
  std::string program;         // file name of Exec's program ("gnome-calculator")
  std::string startupWMClass;  // StartupWMClass, "" when not given
};

// How a running process can be recognised.
struct DesktopEntryHints {
  std::optional<std::string> applicationId;    // e.g. GTK's _GTK_APPLICATION_ID
  std::vector<std::string> windowClass;        // the windows' class: instance, class
  std::optional<std::string> executableName;   // file name of /proc/PID/exe
};

class DesktopEntries {
 public:
  // Reads every entry below <dir>/applications for each folder, most
  // important first. Unreadable folders and files are skipped.
  static DesktopEntries load(const std::vector<std::string>& dataDirs);

  // The entry of a process, by the first rule that finds one:
  //   1. the application id is a desktop id;
  //   2. an entry's StartupWMClass equals the WM_CLASS class or instance;
  //   3. the WM_CLASS instance or class, or the executable's name, is a
  //      desktop id (ignoring ASCII case, as WM_CLASS classes are
  //      capitalised);
  //   4. an entry's Exec program has the executable's name.
  // Within one rule, the first entry in folder order wins.
  std::optional<DesktopEntry> find(const DesktopEntryHints& hints) const;

  const std::vector<DesktopEntry>& entries() const { return entries_; }

 private:
  std::vector<DesktopEntry> entries_;  // in folder order
};

// The XDG data folders from the environment: $XDG_DATA_HOME (default
// $HOME/.local/share), then $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share).
std::vector<std::string> xdgDataDirs();

// The file name of the program an Exec line starts, skipping an "env"
// prefix with its VAR=value assignments; "" when there is none.
std::string execProgramName(const std::string& exec);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_PROC_PROC_DESKTOP_ENTRIES_H_
