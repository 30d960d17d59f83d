// The Platform of Linux desktops: accessibility through AT-SPI2, windows
// through the desktop's window system (windows/window_system.h), running
// applications through /proc. This is what the tools bind.
//
// The window system is chosen once, at construction, and serves the window
// list, the running applications and the window operations that the
// accessibility half performs on accessible windows (docs/linux-platform.md
// describes what each call gives and where the limits are).
//
// Not thread-safe: belongs to the one thread of a tool process.
#ifndef VESK_PLATFORM_LINUX_LINUX_PLATFORM_H_
#define VESK_PLATFORM_LINUX_LINUX_PLATFORM_H_

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/atspi/atspi_reader_options.h"
#include "platform/linux/proc/proc_desktop_entries.h"
#include "platform/linux/proc/proc_running_app.h"
#include "platform/linux/windows/window_system.h"
#include "platform/platform.h"

namespace vesk::platform {

class LinuxPlatform final : public Platform {
 public:
  // On the window system this desktop runs (window_system_choice.h).
  LinuxPlatform();
  // With the accessibility reader's ways of saving calls chosen
  // (atspi_reader.h): the same answers, for comparing.
  explicit LinuxPlatform(const atspi::ReaderOptions& options);
  // On this window system.
  explicit LinuxPlatform(std::unique_ptr<WindowSystem> windows,
                         const atspi::ReaderOptions& options = atspi::ReaderOptions{});
  ~LinuxPlatform() override;

  // One request's reads and actions on other applications end within
  // `budget` from now: past it, every accessibility call fails at once
  // with kAXErrorCannotComplete, which the tools report as unanswered.
  // Window changes still wait their own bounded read-back.
  void limitRequestTo(std::chrono::milliseconds budget);

  bool isProcessTrusted() override;
  Element createApplication(pid_t pid) override;
  AXError copyAttributeValue(const Element& element, std::string_view attribute, Value* out) override;
  std::vector<AttributeResult> copyAttributeValues(const Element& element,
                                                  const std::vector<std::string_view>& attributes) override;
  void readAhead(const std::vector<Element>& elements, std::string_view attribute) override;
  AXError setAttributeValue(const Element& element, std::string_view attribute, const Value& value) override;
  AXError copyActionNames(const Element& element, std::vector<std::string>* out) override;
  AXError performAction(const Element& element, std::string_view action) override;
  AXError getPid(const Element& element, pid_t* out) override;

  // `relativeToWindow` is not used: the tools always list the whole screen.
  std::optional<Value> copyWindowList(std::uint32_t options, std::uint32_t relativeToWindow) override;

  std::vector<RunningApp> runningApplications() override;
  std::optional<RunningApp> frontmostApplication() override;
  std::optional<RunningApp> runningApplicationWithPid(pid_t pid) override;
  bool isTerminated(const RunningApp& app) override;
  bool activate(const RunningApp& app, unsigned options) override;
  bool terminate(const RunningApp& app) override;

  void sleepFor(double seconds) override;

  WindowSystem& windowSystem() { return *windows_; }

 private:
  // The pid of a window's owner, when it is one that pid_t holds.
  static std::optional<pid_t> ownerOf(const WindowInfo& window);
  // The owners' names as runningApplications gives them, once per pid.
  // `owners`: the application windows' owners, read with the windows.
  std::map<pid_t, std::optional<std::string>> ownerNames(const std::vector<WindowInfo>& windows,
                                                         const std::vector<WindowOwner>& owners);
  // What the windows of each process say about it (first window that has
  // it, front to back).
  std::map<pid_t, RunningAppHints> windowHints();
  static std::map<pid_t, RunningAppHints> hintsByOwner(std::vector<WindowOwner> owners);
  RunningAppHints hintsFor(pid_t pid, const std::map<pid_t, RunningAppHints>& fromWindows);
  std::optional<RunningApp> appFor(pid_t pid, const std::map<pid_t, RunningAppHints>& fromWindows);
  const DesktopEntries& desktopEntries();

  std::unique_ptr<WindowSystem> windows_;
  AtspiAccessibility accessibility_;
  std::optional<DesktopEntries> entries_;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_LINUX_PLATFORM_H_
