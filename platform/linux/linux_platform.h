// The Platform of Linux desktops: accessibility through AT-SPI2, windows and
// running applications through X11 and /proc. This is what the tools bind.
//
// One X11 connection, opened on first use, serves the window list, the
// running applications and the window operations that the accessibility
// half performs on accessible windows (docs/linux-platform.md describes
// what each call gives and where the limits are).
//
// Not thread-safe: belongs to the one thread of a tool process.
#ifndef VESK_PLATFORM_LINUX_LINUX_PLATFORM_H_
#define VESK_PLATFORM_LINUX_LINUX_PLATFORM_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/atspi_accessibility.h"
#include "platform/linux/atspi_reader_options.h"
#include "platform/linux/proc_desktop_entries.h"
#include "platform/linux/proc_running_app.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_desktop.h"
#include "platform/linux/x11_window_ops.h"
#include "platform/platform.h"

namespace vesk::platform {

class LinuxPlatform final : public Platform {
 public:
  LinuxPlatform();
  // With the accessibility reader's ways of saving calls chosen
  // (atspi_reader.h): the same answers, for comparing.
  explicit LinuxPlatform(const atspi::ReaderOptions& options);
  ~LinuxPlatform() override;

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

  WindowOps& windowOps() { return windowOps_; }
  X11Desktop& desktop() { return desktop_; }

 private:
  // The pid of a window's owner, when it is one that pid_t holds.
  static std::optional<pid_t> ownerOf(const X11WindowInfo& window);
  // The owners' names as runningApplications gives them, once per pid.
  // `clients`: the managed clients' hints, read with the windows.
  std::map<pid_t, std::optional<std::string>> ownerNames(const std::vector<X11WindowInfo>& windows,
                                                         const std::vector<X11Desktop::ClientHints>& clients);
  // What the windows of each process say about it (first window that has
  // it, front to back).
  std::map<pid_t, RunningAppHints> windowHints();
  static std::map<pid_t, RunningAppHints> hintsByOwner(std::vector<X11Desktop::ClientHints> clients);
  RunningAppHints hintsFor(pid_t pid, const std::map<pid_t, RunningAppHints>& fromWindows);
  std::optional<RunningApp> appFor(pid_t pid, const std::map<pid_t, RunningAppHints>& fromWindows);
  const DesktopEntries& desktopEntries();

  X11Connection x11_;
  X11Desktop desktop_;
  X11WindowOps windowOps_;
  AtspiAccessibility accessibility_;
  std::optional<DesktopEntries> entries_;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_LINUX_PLATFORM_H_
