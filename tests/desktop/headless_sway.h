// A headless sway compositor for end-to-end tests, inside the private
// desktop of run-in-desktop.sh: its own runtime folder under /tmp, one
// virtual output, XWayland on a display of its choosing. sway refuses to
// run as root, so a test run as root starts it as the unprivileged user
// nobody; applications and tools run as the test's own user and reach the
// compositor through the runtime folder (root may enter it).
//
// Destroying it stops the compositor (and with it XWayland) by pid and
// removes the folder.
#ifndef VESK_TESTS_DESKTOP_HEADLESS_SWAY_H_
#define VESK_TESTS_DESKTOP_HEADLESS_SWAY_H_

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vesk::testing {

class HeadlessSway {
 public:
  struct Options {
    int width = 1600;
    int height = 1000;
    double scale = 1.0;
  };
  // Nothing when sway cannot be started (or its sockets do not appear).
  static std::unique_ptr<HeadlessSway> start(const Options& options);
  static std::unique_ptr<HeadlessSway> start() { return start(Options{}); }
  ~HeadlessSway();
  HeadlessSway(const HeadlessSway&) = delete;
  HeadlessSway& operator=(const HeadlessSway&) = delete;

  // The environment of a native Wayland application on this compositor.
  std::map<std::string, std::string> waylandClientEnv() const;
  // The environment of an X11 application under its XWayland.
  std::map<std::string, std::string> xwaylandClientEnv() const;
  // The environment of a tool run on this desktop.
  std::map<std::string, std::string> toolEnv() const;

  // The compositor's layout tree, read with swaymsg (not with the code
  // under test); null when it does not answer.
  nlohmann::json tree() const;
  // The window of `pid` in the layout tree, the first one found; null when
  // it has none.
  nlohmann::json windowOf(pid_t pid) const;
  // Runs a sway command (swaymsg); true when it succeeded.
  bool command(const std::string& command) const;

  const std::string& log() const { return logPath_; }

 private:
  HeadlessSway() = default;

  pid_t pid_ = -1;
  std::string dir_;
  std::string runtime_;
  std::string socket_;
  std::string waylandDisplay_;
  std::string xDisplay_;
  std::string logPath_;
};

// The content rectangle (on the screen, without the title bar and border) of
// a window in sway's layout tree.
struct ContentRect {
  double x = 0, y = 0, width = 0, height = 0;
};
ContentRect contentOf(const nlohmann::json& window);

}  // namespace vesk::testing

#endif  // VESK_TESTS_DESKTOP_HEADLESS_SWAY_H_
