// A headless GNOME Shell on Wayland for end-to-end tests, inside the private
// desktop of run-in-desktop.sh: its own HOME and runtime folder under /tmp,
// one virtual monitor, our window-list extension installed for the user and
// enabled before the Shell starts, and a system bus of its own (the Shell
// does not start without one). It joins the desktop's session bus, so that
// applications, tools and the Shell share one accessibility bus.
//
// It runs as the test's own user, root included (the Shell, unlike sway,
// does not refuse root), and without XWayland: Mutter would take the lowest
// free X display numbers, which belong to whoever else runs a display on
// the machine.
//
// What the Shell knows of its windows is read here with dbus-send from the
// extension, not with the code under test.
//
// Destroying it stops the Shell and the system bus by pid and removes the
// folder.
#ifndef VESK_TESTS_DESKTOP_HEADLESS_GNOME_H_
#define VESK_TESTS_DESKTOP_HEADLESS_GNOME_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesk::testing {

class HeadlessGnome {
 public:
  struct Options {
    int width = 1280;
    int height = 800;
  };
  // Nothing when the Shell cannot be started or its extension does not
  // answer; `why` then says what failed.
  static std::unique_ptr<HeadlessGnome> start(const Options& options, std::string* why);
  ~HeadlessGnome();
  HeadlessGnome(const HeadlessGnome&) = delete;
  HeadlessGnome& operator=(const HeadlessGnome&) = delete;

  // The environment of a native Wayland application on this Shell.
  std::map<std::string, std::string> waylandClientEnv() const;
  // The environment of a tool run on this desktop.
  std::map<std::string, std::string> toolEnv() const;

  // The extension's window list, front to back; null when it does not
  // answer.
  nlohmann::json windows() const;
  // The first window of `pid` in that list; null when it has none.
  nlohmann::json windowOf(pid_t pid) const;
  // Calls a method of the extension that answers a boolean, with arguments
  // in dbus-send's notation ("uint32:5"); nothing when it does not answer.
  std::optional<bool> call(const std::string& method, const std::vector<std::string>& args) const;
  // The extension's Version property.
  std::optional<std::uint32_t> version() const;
  // Enables or disables the extension through the Shell, as
  // gnome-extensions does, and waits until its bus name is owned or
  // released accordingly; true when it was.
  bool setExtensionEnabled(bool enabled) const;

  // Seconds from starting the Shell to its extension's first answer.
  double startSeconds() const { return startSeconds_; }
  const std::string& log() const { return logPath_; }

 private:
  HeadlessGnome() = default;
  // dbus-send's reply to a call on the session bus; "" when none.
  std::string send(const std::string& destination, const std::string& path, const std::string& method,
                   const std::vector<std::string>& args) const;

  pid_t shellPid_ = -1;
  pid_t systemBusPid_ = -1;
  std::string dir_;
  std::string runtime_;
  std::string uuid_;
  std::string waylandDisplay_;
  std::string logPath_;
  double startSeconds_ = 0;
};

// A rectangle of the extension's reply ({x, y, width, height}).
struct ShellRect {
  double x = 0, y = 0, width = 0, height = 0;
};
ShellRect shellRect(const nlohmann::json& rect);

}  // namespace vesk::testing

#endif  // VESK_TESTS_DESKTOP_HEADLESS_GNOME_H_
