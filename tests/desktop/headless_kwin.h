// A headless KWin (Plasma's compositor) for end-to-end tests, inside the
// private desktop of run-in-desktop.sh: one virtual output, its own runtime
// folder and HOME under /tmp, and a system bus of its own (KWin will not
// start without one). It joins the desktop's session bus, where the tools
// reach its scripting interface.
//
// /usr/bin/kwin_wayland carries a file capability that containers may
// refuse to execute; KWin runs from a copy without it, which must keep the
// name kwin_wayland (its platform plugin checks the program's name). KWin
// runs as the test's own user, root included.
//
// What the tests compare the tools with is read independently of the code
// under test: a script of the harness's own, loaded with gdbus, that
// prints the windows into KWin's log.
//
// Destroying it stops KWin and its system bus by pid and removes the
// folder.
#ifndef VESK_TESTS_DESKTOP_HEADLESS_KWIN_H_
#define VESK_TESTS_DESKTOP_HEADLESS_KWIN_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace vesk::testing {

class HeadlessKWin {
 public:
  struct Options {
    int width = 1280;
    int height = 800;
  };
  // Whether kwin_wayland is installed at all.
  static bool installed();
  // Nothing when KWin cannot be started (or does not answer on the bus).
  static std::unique_ptr<HeadlessKWin> start(const Options& options);
  static std::unique_ptr<HeadlessKWin> start() { return start(Options{}); }
  ~HeadlessKWin();
  HeadlessKWin(const HeadlessKWin&) = delete;
  HeadlessKWin& operator=(const HeadlessKWin&) = delete;

  // The environment of a native Wayland application on this compositor.
  std::map<std::string, std::string> waylandClientEnv() const;
  // The environment of a tool run on this desktop.
  std::map<std::string, std::string> toolEnv() const;
  // The address of a bus on which KWin is not (its private system bus).
  std::string busWithoutKWin() const;

  // Runs `body` as a KWin script; what it passes to report(text) (at most
  // once), or null when it reported nothing in time.
  nlohmann::json run(const std::string& body);
  // Every window KWin manages: uuid, pid, caption, frame and buffer
  // ({x, y, width, height}), minimized, active, stacking; null when KWin
  // does not answer.
  nlohmann::json windows();
  // The window of `pid`, the first one listed; null when it has none.
  nlohmann::json windowOf(pid_t pid);

  double startSeconds() const { return startSeconds_; }
  const std::string& log() const { return logPath_; }

 private:
  HeadlessKWin() = default;

  pid_t kwin_ = -1;
  pid_t systemBus_ = -1;
  std::string dir_;
  std::string runtime_;
  std::string home_;
  std::string socket_;
  std::string logPath_;
  int scripts_ = 0;
  double startSeconds_ = 0;
};

// A window's number as the tools give it: FNV-1a (32 bits) of the 16 bytes
// of KWin's internalId.
std::uint32_t kwinWindowNumber(const std::string& uuid);

// {x, y, width, height} as the tools write bounds.
nlohmann::json boundsJson(const nlohmann::json& rect);

}  // namespace vesk::testing

#endif  // VESK_TESTS_DESKTOP_HEADLESS_KWIN_H_
