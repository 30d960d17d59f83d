#include "platform/linux/kwin/kwin_script_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux/kwin/kwin_bus.h"

namespace vesk::platform::kwin {
namespace {

// A folder of our own for one script, removed with it.
class ScriptFile {
 public:
  explicit ScriptFile(const std::string& text) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/vesk-kwin-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    const std::string path = dir_ + "/windows.js";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    ::close(fd);
    if (written == text.size()) path_ = path;
  }
  ~ScriptFile() {
    if (dir_.empty()) return;
    ::unlink((dir_ + "/windows.js").c_str());
    ::rmdir(dir_.c_str());
  }
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;

  // Empty when it could not be written.
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace

KWinScriptSource::KWinScriptSource() : tokens_(std::random_device{}()) {}

KWinScriptSource::~KWinScriptSource() = default;

KWinBus* KWinScriptSource::bus(std::chrono::steady_clock::time_point deadline) {
  if (!busTried_) {
    busTried_ = true;
    bus_ = KWinBus::open(deadline);
  }
  return bus_.get();
}

std::optional<std::string> KWinScriptSource::run(const Script& script, Clock::time_point deadline) {
  KWinBus* b = bus(deadline);
  if (b == nullptr) return std::nullopt;
  // The token tells this script's answer from a late one of an earlier
  // script; the plugin name keeps ours apart from every other script.
  const std::uint32_t token = tokens_();
  const auto text = script(b->name(), token);
  if (!text) return std::nullopt;
  ScriptFile file(*text);
  if (file.path().empty()) return std::nullopt;
  const std::string plugin = "vesk-windows-" + std::to_string(::getpid()) + "-" + std::to_string(++scriptsRun_);
  return b->runScript(file.path(), plugin, token, deadline);
}

std::optional<std::vector<ReportedWindow>> KWinScriptSource::reported(Clock::time_point deadline) {
  const auto answer = run(
      [](const UniqueName& callback, std::uint32_t token) { return listScript(callback, token); }, deadline);
  if (!answer) return std::nullopt;
  return readReport(*answer);
}

std::optional<std::vector<CompositorWindow>> KWinScriptSource::windows() {
  auto all = reported(Clock::now() + kRequestTime);
  if (!all) return std::nullopt;
  std::vector<CompositorWindow> out;
  out.reserve(all->size());
  for (ReportedWindow& r : *all) out.push_back(std::move(r.window));
  return out;
}

bool KWinScriptSource::act(
    WindowId window,
    const std::function<std::optional<std::string>(const UniqueName&, std::uint32_t, const UuidWords&)>& script) {
  // The number names a window only as long as exactly one has it: read now
  // which window that is (readReport leaves shared numbers out). The read
  // and the request share one time limit.
  const auto deadline = Clock::now() + kRequestTime;
  const auto all = reported(deadline);
  if (!all) return false;
  const UuidWords* uuid = nullptr;
  for (const ReportedWindow& r : *all) {
    if (r.window.id == window) uuid = &r.uuid;
  }
  if (uuid == nullptr) return false;
  const UuidWords target = *uuid;
  const auto answer = run(
      [&](const UniqueName& callback, std::uint32_t token) { return script(callback, token, target); }, deadline);
  return answer == kDone;
}

bool KWinScriptSource::request(WindowId window, WindowRequest what) {
  return act(window, [what](const UniqueName& callback, std::uint32_t token, const UuidWords& uuid) {
    return std::optional<std::string>(requestScript(callback, token, uuid, what));
  });
}

bool KWinScriptSource::setFrame(WindowId window, const Rect& frame) {
  return act(window, [&frame](const UniqueName& callback, std::uint32_t token, const UuidWords& uuid) {
    return frameScript(callback, token, uuid, frame);
  });
}

}  // namespace vesk::platform::kwin
