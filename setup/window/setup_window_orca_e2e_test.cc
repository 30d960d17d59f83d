// The setup window with Orca, the screen reader Debian ships: what Orca says
// as a user goes through the window with the keyboard alone, read from
// Orca's own debug log ("SPEECH OUTPUT" lines are written whether or not a
// speech synthesiser is reachable).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/desktop/desktop_apps.h"

namespace vesk {
namespace {

using testing::LaunchedApp;

// Orca's debug log, read from where the last expected line was found on.
class SpeechLog {
 public:
  explicit SpeechLog(std::string path) : path_(std::move(path)) {}

  // Waits until Orca has said `utterance` (the whole of one SPEECH OUTPUT)
  // after everything found so far.
  bool waitFor(const std::string& utterance) {
    const std::string line = "SPEECH OUTPUT: '" + utterance + "'";
    return testing::pollUntil([&] {
      const std::string text = contents();
      const std::size_t at = text.find(line, from_);
      if (at == std::string::npos) return false;
      from_ = at + line.size();
      return true;
    });
  }

  // Everything Orca has said so far, one utterance a line, for messages.
  std::string spoken() const {
    std::istringstream in(contents());
    std::string out, line;
    while (std::getline(in, line)) {
      const std::size_t at = line.find("SPEECH OUTPUT: ");
      if (at != std::string::npos) out += line.substr(at + 15) + "\n";
    }
    return out;
  }

 private:
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string path_;
  std::size_t from_ = 0;
};

// Runs Orca with every text file it writes line-buffered. Orca's debug log
// is block-buffered: its last lines reach the file only when later events
// fill the buffer, so a wait for them would hang once the window is quiet.
constexpr char kLineBufferedOrca[] = R"(import builtins, runpy, sys
_open = builtins.open
def _line_buffered(file, mode="r", *args, **kwargs):
    if "w" in mode and "b" not in mode and not args and "buffering" not in kwargs:
        kwargs["buffering"] = 1
    return _open(file, mode, *args, **kwargs)
builtins.open = _line_buffered
sys.argv = sys.argv[1:]
runpy.run_path(sys.argv[0], run_name="__main__")
)";

class SetupWindowOrcaE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/vesk-orca-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    log_ = std::make_unique<SpeechLog>(dir_ + "/orca-debug.log");
    // Orca keeps its settings under the private HOME it is given. Started
    // without --replace, which would stop every Orca of this user.
    orca_ = LaunchedApp::start({"/usr/bin/python3", "-c", kLineBufferedOrca, "/usr/bin/orca",
                                "--debug-file=" + dir_ + "/orca-debug.log"});
    ASSERT_TRUE(orca_ != nullptr);
    app_ = LaunchedApp::start({VESK_SETUP_PROGRAM});
    ASSERT_TRUE(app_ != nullptr);
    // Orca finishes its start only once an application has registered.
    ASSERT_TRUE(log_->waitFor("Screen reader on.")) << log_->spoken() << orca_->stderrText();
    const std::vector<unsigned long> windows = testing::waitForClientWindows(app_->pid(), 1);
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(testing::waitForAccessible(app_->pid()));
    window_ = windows[0];
  }

  void TearDown() override {
    app_.reset();
    orca_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "150"};
    argv.insert(argv.end(), names.begin(), names.end());
    testing::runCommand(argv);
  }
  void type(const std::string& text) { testing::runCommand({"xdotool", "type", "--delay", "60", text}); }

  std::string dir_;
  std::unique_ptr<SpeechLog> log_;
  std::unique_ptr<LaunchedApp> orca_;
  std::unique_ptr<LaunchedApp> app_;
  unsigned long window_ = 0;
};

// Each key waits for what it makes Orca say, as a user listening would:
// Orca reads keys and the window's events on separate paths, and keys sent
// ahead of its speech can reach it after the events they caused.
TEST_F(SetupWindowOrcaE2e, EveryChangeOfTheConnectPanelIsSpokenInBothLanguages) {
  // The window may have become active before Orca was listening: the first
  // keys move the focus so that Orca follows it from here.
  testing::runCommand({"xdotool", "windowactivate", "--sync", std::to_string(window_)});
  keys({"Tab"});
  ASSERT_TRUE(log_->waitFor("Show code check box not checked.")) << log_->spoken();
  keys({"shift+Tab"});
  ASSERT_TRUE(log_->waitFor("ONE-TIME CODE password text.")) << log_->spoken();

  // Show code gives a plain field, read with its contents.
  type("EXPIRED-1");
  keys({"Tab"});
  ASSERT_TRUE(log_->waitFor("Show code check box not checked.")) << log_->spoken();
  keys({"space"});
  ASSERT_TRUE(log_->waitFor("checked")) << log_->spoken();
  keys({"shift+Tab"});
  ASSERT_TRUE(log_->waitFor("ONE-TIME CODE text.")) << log_->spoken();
  ASSERT_TRUE(log_->waitFor("EXPIRED-1.")) << log_->spoken();

  // Return on the focused button starts the install; the busy state and
  // the failure are said.
  keys({"Tab"});
  ASSERT_TRUE(log_->waitFor("Show code check box checked.")) << log_->spoken();
  keys({"Tab"});
  ASSERT_TRUE(log_->waitFor("Connect & install push button.")) << log_->spoken();
  keys({"Return"});
  ASSERT_TRUE(log_->waitFor("notification Connecting securely…")) << log_->spoken();
  ASSERT_TRUE(log_->waitFor(
      "notification The pairing code was rejected or expired. Get a fresh code and try again."))
      << log_->spoken();

  // The language switch, from the keyboard, is confirmed in the new
  // language; the rest of the way in Russian ends in success.
  keys({"shift+Tab"});
  ASSERT_TRUE(log_->waitFor("Русский push button.")) << log_->spoken();
  keys({"Return"});
  ASSERT_TRUE(log_->waitFor("notification Русский.")) << log_->spoken();
  keys({"Tab"});
  ASSERT_TRUE(log_->waitFor("ОДНОРАЗОВЫЙ КОД text.")) << log_->spoken();
  type("OK-1");
  keys({"Tab"});
  ASSERT_TRUE(log_->waitFor("Показать код check box checked.")) << log_->spoken();
  keys({"Tab"});
  ASSERT_TRUE(log_->waitFor("Подключить и установить push button.")) << log_->spoken();
  keys({"Return"});
  ASSERT_TRUE(log_->waitFor("notification Подключаем…")) << log_->spoken();
  // The focus goes to what is left to act on, then the outcome is said.
  ASSERT_TRUE(log_->waitFor("English push button.")) << log_->spoken();
  ASSERT_TRUE(log_->waitFor("notification Вы подключены! VESK установлен, проверка подключения пройдена."))
      << log_->spoken();
}

}  // namespace
}  // namespace vesk
