// The built tools against the applications people automate, as Debian 12
// ships them, on the private desktop of tests/desktop/run-in-desktop.sh:
// Firefox ESR on a page of ours, LibreOffice Calc, gtk4-widget-factory,
// SpeedCrunch (Qt 5), qt6ct (Qt 6) and gtk3-widget-factory in German.
//
// In each: a button found by its title and pressed, with its effect seen in
// the application; a text set and read back; the window moved, resized,
// minimised and restored, each confirmed by the X server; the paneroll ->
// uiscout -> safepress chain; a default find and a full tree, with the
// application answering and at rest afterwards.
//
// Then the cases that matter for three more: gnome-calculator (GTK 4 with
// libadwaita) with its About dialog in front of it, mousepad (GTK 3) with
// twin windows and a file dialog, and Chromium on the same page as Firefox.
//
// Every application runs in a process group of its own (setsid), with its
// own HOME, and the whole group is stopped at the end of its test: some of
// them (LibreOffice) leave their starter behind. Every wait is a poll with
// a bound; every tool run has a hard time-out.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/desktop/desktop_apps.h"
#include "tests/support/tool_runner.h"

namespace vesk::compat {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using testing::pollUntil;

// A full tree of LibreOffice takes 3 to 8 s on a busy machine; a tool that
// takes a minute has hung.
constexpr double kToolTimeout = 60;

// --- The tools ---------------------------------------------------------------

// The reply is an object even when the tool gave none (it failed to start,
// was killed at the time-out, or wrote no JSON), so that such a run fails
// the expectations on it instead of throwing out of the test.
struct ToolRun : testing::RunResult {
  Json reply = Json::object();
};

ToolRun runTool(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  testing::ToolRun tool = testing::runTool(argv, {.timeoutSeconds = kToolTimeout});
  ToolRun run;
  static_cast<testing::RunResult&>(run) = tool;
  if (!tool.timedOut && !tool.reply.is_discarded()) run.reply = std::move(tool.reply);
  return run;
}

ToolRun uiscout(const Json& request) { return runTool(VESK_UISCOUT_PATH, {request.dump()}); }
ToolRun safepress(const Json& request) { return runTool(VESK_SAFEPRESS_PATH, {request.dump()}); }
ToolRun paneroll() { return runTool(VESK_PANEROLL_PATH, {}); }

std::string str(const Json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// --- An application in a process group of its own------------------------------

class AppGroup {
 public:
  // Starts argv with HOME (and the XDG folders) in a fresh folder under
  // /tmp; `prepare` may fill that folder first.
  AppGroup(std::vector<std::string> argv, std::map<std::string, std::string> env,
             const std::function<void(const std::string& home)>& prepare = {}) {
    char pattern[] = "/tmp/vesk-compat.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    home_ = pattern;
    env["HOME"] = home_;
    env["XDG_CONFIG_HOME"] = home_ + "/.config";
    env["XDG_CACHE_HOME"] = home_ + "/.cache";
    env["XDG_DATA_HOME"] = home_ + "/.local/share";
    if (prepare) prepare(home_);
    std::vector<std::string> envStrings = testing::environmentWith(env);
    for (std::string& a : argv) {
      for (size_t at = a.find("$HOME"); at != std::string::npos; at = a.find("$HOME", at + home_.size())) {
        a.replace(at, 5, home_);
      }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string log = home_ + "/output.txt";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // setsid: everything it starts can be stopped as one group.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    auto args = testing::cStrings(argv);
    auto envp = testing::cStrings(envStrings);
    if (posix_spawnp(&leader_, args[0], &actions, &attr, args.data(), envp.data()) != 0) leader_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }

  ~AppGroup() {
    if (leader_ > 0) {
      // The group, and whatever moved to a group of its own but stayed in
      // the setsid session.
      auto signal = [&](int sig) {
        kill(-leader_, sig);
        for (pid_t p : members()) kill(p, sig);
      };
      signal(SIGTERM);
      if (!pollUntil([&] { return !alive(); }, 5)) signal(SIGKILL);
      pollUntil([&] { return !alive(); });
    }
    if (!home_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(home_, ec);
    }
  }
  AppGroup(const AppGroup&) = delete;
  AppGroup& operator=(const AppGroup&) = delete;

  bool started() const { return leader_ > 0; }
  const std::string& home() const { return home_; }
  bool owns(pid_t pid) const { return leader_ > 0 && getsid(pid) == leader_; }

 private:
  // Every process of the setsid session, the leader aside.
  std::vector<pid_t> members() const {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      if (pid != leader_ && getsid(pid) == leader_) out.push_back(pid);
    }
    return out;
  }
  bool alive() {
    int status = 0;
    waitpid(leader_, &status, WNOHANG);  // reap the leader so that it stops counting
    return kill(-leader_, 0) == 0 || !members().empty();
  }

  pid_t leader_ = -1;
  std::string home_;
};

// --- What the X server says ----------------------------------------------------

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// The window's bounds as the X server has them: the client window less the
// shadow GTK draws inside it (_GTK_FRAME_EXTENTS: left, right, top, bottom).
std::optional<Geometry> xBounds(unsigned long window) {
  auto facts = testing::xWindowFacts(window);
  if (!facts) return std::nullopt;
  Geometry g{facts->x, facts->y, facts->width, facts->height};
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  std::string out = testing::runCommand({"xprop", "-id", id, "-notype", "_GTK_FRAME_EXTENTS"});
  std::smatch m;
  if (std::regex_search(out, m, std::regex("= (\\d+), (\\d+), (\\d+), (\\d+)"))) {
    int left = std::stoi(m[1]), right = std::stoi(m[2]), top = std::stoi(m[3]), bottom = std::stoi(m[4]);
    g = Geometry{g.x + left, g.y + top, g.width - left - right, g.height - top - bottom};
  }
  return g;
}

// Processor time (user + system, in clock ticks) the process has used.
std::optional<long long> cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

// Processor time the process uses in half a second, in clock ticks.
long long ticksInHalfASecond(pid_t pid) {
  auto before = cpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto after = cpuTicks(pid);
  return before && after ? *after - *before : 1'000'000;
}

// Whether the process comes back to rest within `seconds`: some half second
// in which it used at most 10 % of a processor more than it did at rest
// before (`idle`; gtk4-widget-factory animates all the time).
bool comesToRest(pid_t pid, long long idle, double seconds) {
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  return pollUntil([&] { return (ticksInHalfASecond(pid) - idle) * 20 <= ticksPerSecond; }, seconds);
}

// --- One application under test -------------------------------------------------

struct Target {
  std::string query;
  std::string role;
  int windowIndex = 0;
  // 0: the tool's own depth. GTK 4 nests a pop-over's items 19 deep.
  int maxDepth = 0;
};

class Application {
 public:
  Application(AppGroup& group, std::string name) : group_(group), name_(std::move(name)) {}

  // Waits for the application's one normal window in the window list and
  // for its accessible tree (a default find that examines something).
  ::testing::AssertionResult waitUntilReady(double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    auto left = [&] { return std::chrono::duration<double>(deadline - Clock::now()).count(); };
    if (!pollUntil([&] { return window().has_value(); }, left())) {
      return ::testing::AssertionFailure() << name_ << ": no window within " << seconds << " s";
    }
    if (!pollUntil(
            [&] {
              ToolRun r = uiscout({{"operation", "find"}, {"app", name_}, {"role", "AXWindow"}, {"maxNodes", 1}});
              return r.status == 0 && r.reply.value("pid", 0) == pid_;
            },
            std::max(left(), 1.0))) {
      return ::testing::AssertionFailure() << name_ << ": its window never registered for accessibility (pid "
                                           << pid_ << ")";
    }
    return ::testing::AssertionSuccess();
  }

  // The application's normal windows in the window list, front to back.
  std::vector<Json> windows() {
    std::vector<Json> out;
    ToolRun r = paneroll();
    if (r.status != 0 || !r.reply.contains("windows")) return out;
    for (const Json& w : r.reply["windows"]) {
      pid_t pid = w.value("pid", 0);
      if (w.value("layer", -1) == 0 && pid > 0 && group_.owns(pid)) out.push_back(w);
    }
    return out;
  }
  std::optional<Json> window() {
    std::vector<Json> all = windows();
    if (all.empty()) return std::nullopt;
    pid_ = all.back().value("pid", 0);
    return all.back();
  }

  Json request(const char* operation) const { return Json{{"operation", operation}, {"app", name_}}; }

  std::optional<Json> find(const Target& t) {
    Json q = request("find");
    q["query"] = t.query;
    q["exact"] = true;
    q["windowIndex"] = t.windowIndex;
    if (!t.role.empty()) q["role"] = t.role;
    if (t.maxDepth > 0) q["maxDepth"] = t.maxDepth;
    ToolRun r = uiscout(q);
    if (r.status != 0 || !r.reply.contains("matches") || r.reply["matches"].empty()) return std::nullopt;
    return r.reply["matches"][0];
  }
  std::optional<Json> waitFind(const Target& t, double seconds = testing::kPollSeconds) {
    std::optional<Json> m;
    pollUntil([&] { return (m = find(t)).has_value(); }, seconds);
    return m;
  }

  // The element at `path` as uiscout describes it after giving it the focus.
  Json describe(const Json& path, int windowIndex = 0) {
    Json q = request("focus");
    q["path"] = path;
    q["windowIndex"] = windowIndex;
    return uiscout(q).reply.value("element", Json::object());
  }

  ToolRun perform(const Json& path, int windowIndex = 0) {
    Json q = request("perform");
    q["path"] = path;
    q["windowIndex"] = windowIndex;
    return uiscout(q);
  }
  ToolRun setValue(const Json& path, const std::string& value) {
    Json q = request("set_value");
    q["path"] = path;
    q["value"] = value;
    return uiscout(q);
  }

  // paneroll -> uiscout find -> safepress guarded_press on the target.
  ToolRun guardedPress(const Target& t) {
    std::optional<Json> w = window();
    std::optional<Json> m = find(t);
    if (!w || !m) return ToolRun{};
    const Json& b = (*w)["bounds"];
    Json element = {{"role", (*m)["role"]}, {"title", (*m)["title"]}, {"description", (*m)["description"]}};
    // LibreOffice's buttons have a value (0) too.
    if (m->contains("value")) element["value"] = (*m)["value"];
    return safepress({{"operation", "guarded_press"},
                      {"app", name_},
                      {"expectedPid", (*w)["pid"]},
                      {"expectedWindowId", (*w)["windowId"]},
                      {"expectedBounds", {{"x", b["x"]}, {"y", b["y"]}, {"width", b["width"]}, {"height", b["height"]}}},
                      {"path", (*m)["path"]},
                      {"expectedElement", element}});
  }

  // Moves, resizes, minimises and restores the window through uiscout, each
  // confirmed by the X server.
  void checkWindowOperations(Geometry want) {
    std::optional<Json> w = window();
    ASSERT_TRUE(w) << name_;
    const unsigned long id = (*w)["windowId"].get<unsigned long>();
    Json move = request("window_set");
    move["position"] = {want.x, want.y};
    ToolRun r = uiscout(move);
    EXPECT_EQ(r.status, 0) << name_ << " move: " << r.reply.dump() << " " << r;
    EXPECT_TRUE(pollUntil(
        [&] {
          auto g = xBounds(id);
          return g && g->x == want.x && g->y == want.y;
        }))
        << name_ << " did not move to " << want.x << "," << want.y;

    Json resize = request("window_set");
    resize["size"] = {want.width, want.height};
    r = uiscout(resize);
    EXPECT_EQ(r.status, 0) << name_ << " resize: " << r.reply.dump() << " " << r;
    EXPECT_TRUE(pollUntil(
        [&] {
          auto g = xBounds(id);
          return g && g->width == want.width && g->height == want.height;
        }))
        << name_ << " did not take the size " << want.width << "x" << want.height;
    auto g = xBounds(id);
    ASSERT_TRUE(g);
    // The reply's window is where the X server has it.
    const Json& size = r.reply["window"]["size"];
    EXPECT_EQ(size, Json::array({double(g->width), double(g->height)})) << name_;

    Json minimise = request("window_set");
    minimise["minimized"] = true;
    r = uiscout(minimise);
    EXPECT_EQ(r.status, 0) << name_ << " minimise: " << r.reply.dump() << " " << r;
    EXPECT_TRUE(pollUntil([&] { return testing::xWmState(id) == "Iconic"; })) << name_ << " not minimised";
    minimise["minimized"] = false;
    r = uiscout(minimise);
    EXPECT_EQ(r.status, 0) << name_ << " restore: " << r.reply.dump() << " " << r;
    EXPECT_TRUE(pollUntil([&] { return testing::xWmState(id) == "Normal"; })) << name_ << " not restored";
  }

  // The title bar's minimise button pressed through uiscout minimises the
  // window; restoring it through window_set brings it back.
  void checkMinimiseButton(const std::optional<Json>& button, unsigned long id) {
    ASSERT_TRUE(button) << name_;
    ToolRun pressed = perform((*button)["path"]);
    EXPECT_EQ(pressed.status, 0) << name_ << ": " << pressed.reply.dump() << " " << pressed;
    EXPECT_TRUE(pollUntil([&] { return testing::xWmState(id) == "Iconic"; }))
        << name_ << ": " << str(*button, "title") << " did not minimise";
    Json restore = request("window_set");
    restore["minimized"] = false;
    EXPECT_EQ(uiscout(restore).status, 0) << name_;
    EXPECT_TRUE(pollUntil([&] { return testing::xWmState(id) == "Normal"; })) << name_ << " not restored";
  }

  // The chain paneroll -> uiscout -> safepress presses the maximise button,
  // and the window manager maximises the window.
  void checkGuardedMaximise(const std::string& buttonTitle, unsigned long id) {
    ToolRun chain = guardedPress({buttonTitle, "AXButton"});
    EXPECT_EQ(chain.status, 0) << name_ << ": " << chain.reply.dump() << " " << chain;
    EXPECT_TRUE(pollUntil(
        [&] {
          auto atoms = testing::xAtoms(id, "_NET_WM_STATE");
          return std::find(atoms.begin(), atoms.end(), "_NET_WM_STATE_MAXIMIZED_VERT") != atoms.end();
        }))
        << name_ << ": the guarded press did not maximise";
  }

  // A default find and a full tree; the application answers at once and
  // comes back to rest afterwards (within seconds: a loaded machine gives it
  // less of a processor to finish with; a tool that left it busy keeps it
  // busy for good).
  void checkWholeTree() {
    const long long idle = ticksInHalfASecond(pid_);
    ToolRun found = uiscout(request("find"));
    EXPECT_EQ(found.status, 0) << name_ << " find: " << found.reply.dump().substr(0, 300) << " " << found;
    Json tree = request("tree");
    tree["maxDepth"] = 20;
    tree["maxNodes"] = 3000;
    ToolRun all = uiscout(tree);
    EXPECT_EQ(all.status, 0) << name_ << " tree " << all;
    EXPECT_FALSE(all.reply.value("nodes", Json::array()).empty()) << name_;
    ToolRun after = uiscout({{"operation", "find"}, {"app", name_}, {"role", "AXWindow"}, {"maxNodes", 1}});
    EXPECT_EQ(after.status, 0) << name_ << " does not answer after the tree " << after;
    EXPECT_LT(after.seconds, 2.0) << name_;
    EXPECT_TRUE(comesToRest(pid_, idle, 10)) << name_ << " keeps working after the tree";
    std::printf("%s: find %.2f s, tree of %zu nodes %.2f s\n", name_.c_str(), found.seconds,
                all.reply.value("nodes", Json::array()).size(), all.seconds);
  }

  pid_t pid() const { return pid_; }
  const std::string& name() const { return name_; }

 private:
  AppGroup& group_;
  std::string name_;
  pid_t pid_ = 0;
};

// --- Firefox ESR --------------------------------------------------------------------

TEST(CompatTest, FirefoxOnALocalPage) {
  AppGroup group({"firefox-esr", "--no-remote", "--profile", "$HOME/profile", "file://" VESK_COMPAT_PAGE},
                     {{"MOZ_CRASHREPORTER_DISABLE", "1"}}, [](const std::string& home) {
                       std::filesystem::create_directories(home + "/profile");
                       // No first-run pages, no questions: just the page.
                       std::ofstream prefs(home + "/profile/user.js");
                       prefs << "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                                "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                                "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                                "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                                "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                                "user_pref(\"browser.startup.page\", 0);\n";
                     });
  ASSERT_TRUE(group.started());
  Application app(group, "Firefox");
  ASSERT_TRUE(app.waitUntilReady(60));

  // Firefox builds its tree on the first request: the page's button comes
  // a moment after the window.
  const Target button{"Press me", "AXButton"};
  std::optional<Json> b;
  pollUntil(
      [&] {
        b = app.find(button);
        return b && (*b)["actions"] == Json::array({"AXPress"});
      });
  ASSERT_TRUE(b) << "the page's button never appeared";
  EXPECT_EQ((*b)["actions"], Json::array({"AXPress"}));
  ToolRun pressed = app.perform((*b)["path"]);
  EXPECT_EQ(pressed.status, 0) << pressed.reply.dump() << " " << pressed;
  EXPECT_TRUE(app.waitFind({"Pressed 1", "AXButton"})) << "the page did not count the press";

  // Gecko answers true to setting a form input's text and changes nothing:
  // the text is typed instead, whatever its characters, and replaces what
  // the field held; the page hears it as typing.
  std::optional<Json> field = app.waitFind({"Name", "AXTextField"});
  ASSERT_TRUE(field);
  for (const char* text : {"hello", "Grüße, Жанна €5"}) {
    ToolRun set = app.setValue((*field)["path"], text);
    EXPECT_EQ(set.status, 0) << set.reply.dump() << " " << set;
    EXPECT_EQ(str(app.describe((*field)["path"]), "value"), text);
  }
  EXPECT_TRUE(app.waitFind({"echo:Grüße, Жанна €5", "AXGroup"})) << "the page saw no typing";
  // A line break would be a key of its own (Return submits a form): such
  // text is not typed.
  ToolRun lines = app.setValue((*field)["path"], "one\ntwo");
  EXPECT_EQ(lines.status, 8) << lines.reply.dump() << " " << lines;
  EXPECT_EQ(str(app.describe((*field)["path"]), "value"), "Grüße, Жанна €5");

  // A check box is set both ways by the action Gecko names for it (it keeps
  // calling it "check" once checked), and only as it reads back.
  std::optional<Json> agree = app.waitFind({"Agree", "AXCheckBox"});
  ASSERT_TRUE(agree);
  for (const char* want : {"1", "0"}) {
    ToolRun checked = app.setValue((*agree)["path"], want);
    EXPECT_EQ(checked.status, 0) << checked.reply.dump() << " " << checked;
    EXPECT_EQ(str(checked.reply.value("element", Json::object()), "value"), want) << checked.reply.dump();
  }
  // A <select> reads as its chosen option.
  std::optional<Json> fruit = app.waitFind({"Fruit", "AXPopUpButton"});
  ASSERT_TRUE(fruit);
  EXPECT_EQ(str(*fruit, "value"), "Banana") << fruit->dump();

  app.checkWindowOperations({40, 30, 900, 700});

  ToolRun chain = app.guardedPress({"Pressed 1", "AXButton"});
  EXPECT_EQ(chain.status, 0) << chain.reply.dump() << " " << chain;
  EXPECT_TRUE(app.waitFind({"Pressed 2", "AXButton"})) << "the guarded press did not reach the page";

  app.checkWholeTree();
}

// --- LibreOffice Calc ---------------------------------------------------------------

TEST(CompatTest, LibreOfficeCalc) {
  AppGroup group({"localc", "--norestore", "--nologo"}, {},
                     [](const std::string& home) {
                       // The "Tip of the Day" dialog would open on the first
                       // start, at a moment of its own choosing.
                       std::string dir = home + "/.config/libreoffice/4/user";
                       std::filesystem::create_directories(dir);
                       std::ofstream(dir + "/registrymodifications.xcu")
                           << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                              "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                              "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop "
                              "oor:name=\"ShowTipOfTheDay\" oor:op=\"fuse\"><value>false</value></prop></item>\n"
                              "<item oor:path=\"/org.openoffice.Setup/Office\"><prop oor:name=\"ooSetupInstCompleted\" "
                              "oor:op=\"fuse\"><value>true</value></prop></item>\n"
                              "</oor:items>\n";
                     });
  ASSERT_TRUE(group.started());
  Application app(group, "soffice");
  ASSERT_TRUE(app.waitUntilReady(60));

  // The standard toolbar's Navigator button is one of the items
  // LibreOffice keeps hidden (0x0): not pressed.
  std::optional<Json> hiddenButton = app.waitFind({"Navigator", "AXCheckBox"});
  ASSERT_TRUE(hiddenButton);
  ToolRun refused = app.perform((*hiddenButton)["path"]);
  EXPECT_EQ(refused.status, 6) << "a hidden toolbar item was pressed " << refused.reply.dump();
  EXPECT_EQ(refused.reply.value("errorCode", 0), -25204) << refused.reply.dump();

  // The View menu's item opens the Navigator as a window of its own, and
  // closes it again: a menu's items carry out their command while the menu
  // is closed, as their shortcut does.
  // LibreOffice enables the item only once the document has loaded, which
  // takes a while longer than its window on a busy machine.
  const Target navigator{"Navigator", "AXMenuItem"};
  std::optional<Json> n;
  pollUntil([&] { return (n = app.find(navigator)) && n->value("enabled", false); });
  ASSERT_TRUE(n);
  ASSERT_TRUE(n->value("enabled", false)) << n->dump();
  auto navigators = [&] {
    int count = 0;
    for (const Json& w : app.windows()) count += str(w, "title") == "Navigator";
    return count;
  };
  ToolRun pressed = app.perform((*n)["path"]);
  EXPECT_EQ(pressed.status, 0) << pressed.reply.dump() << " " << pressed;
  EXPECT_TRUE(pollUntil([&] { return navigators() == 1; })) << "the Navigator did not open";
  // It opens in front of the document (whose frame is what LibreOffice
  // reports as its extents): window 0, the document window 1.
  ToolRun front = uiscout(app.request("frontmost"));
  ASSERT_EQ(front.reply.value("windows", Json::array()).size(), 2u) << front.reply.dump();
  EXPECT_EQ(str(front.reply["windows"][0], "title"), "Navigator") << front.reply.dump();
  pressed = app.perform((*n)["path"], 1);
  EXPECT_EQ(pressed.status, 0) << pressed.reply.dump() << " " << pressed;
  EXPECT_TRUE(pollUntil([&] { return navigators() == 0; })) << "the Navigator did not close";

  // The sheet manages its 2^31 - 1 cells; the first is A1.
  std::optional<Json> sheet = app.find({"Sheet Sheet1", "AXTable"});
  ASSERT_TRUE(sheet);
  Json a1 = (*sheet)["path"];
  a1.push_back(0);
  Json cell = app.describe(a1);
  EXPECT_EQ(str(cell, "title"), "A1");
  ToolRun set = app.setValue(a1, "42");
  EXPECT_EQ(set.status, 0) << set.reply.dump() << " " << set;
  EXPECT_EQ(str(app.describe(a1), "value"), "42");

  // Undo, pressed through the guarded chain, takes the number back.
  ToolRun chain = app.guardedPress({"Undo", "AXButton"});
  EXPECT_EQ(chain.status, 0) << chain.reply.dump() << " " << chain;
  EXPECT_TRUE(pollUntil([&] { return str(app.describe(a1), "value") == str(cell, "value"); }))
      << "the guarded press did not undo";

  app.checkWindowOperations({40, 30, 900, 700});
  app.checkWholeTree();
}

// --- GTK 4 --------------------------------------------------------------------------

TEST(CompatTest, Gtk4WidgetFactory) {
  AppGroup group({"gtk4-widget-factory"}, {{"GSK_RENDERER", "cairo"}});
  ASSERT_TRUE(group.started());
  Application app(group, "gtk4-widget-factory");
  ASSERT_TRUE(app.waitUntilReady(60));

  std::optional<Json> field = app.waitFind({"GtkEntry", "AXTextField"});
  ASSERT_TRUE(field);
  ToolRun set = app.setValue((*field)["path"], "Grüße");
  EXPECT_EQ(set.status, 0) << set.reply.dump() << " " << set;
  EXPECT_EQ(str(app.describe((*field)["path"]), "value"), "Grüße");

  // GTK 4 lists only an entry's enabled actions but numbers all of them:
  // an entry with a secondary icon and no primary one offers the secondary
  // icon, under its own name, and pressing it presses that icon.
  Json q = app.request("find");
  q["role"] = "AXTextField";
  std::optional<Json> iconEntry;
  for (const Json& m : uiscout(q).reply.value("matches", Json::array())) {
    const Json actions = m.value("actions", Json::array());
    if (std::find(actions.begin(), actions.end(), "AXActivateSecondaryIcon") != actions.end()) {
      EXPECT_EQ(actions, Json::array({"AXConfirm", "AXActivateSecondaryIcon"}));
      iconEntry = m;
      break;
    }
  }
  ASSERT_TRUE(iconEntry) << "no entry offers its secondary icon";
  Json press = app.request("perform");
  press["path"] = (*iconEntry)["path"];
  press["action"] = "AXActivateSecondaryIcon";
  ToolRun pressed = uiscout(press);
  EXPECT_EQ(pressed.status, 0) << pressed.reply.dump() << " " << pressed;
  EXPECT_EQ(pressed.reply.value("errorCode", -1), 0) << pressed.reply.dump();

  // Its window is at least 1342 px wide, more than the screen: openbox
  // gives it no more than that.
  app.checkWindowOperations({0, 30, 1342, 800});

  std::optional<Json> w = app.window();
  ASSERT_TRUE(w);
  const unsigned long id = (*w)["windowId"].get<unsigned long>();
  std::optional<Json> minimize = app.find({"Minimize", "AXButton"});
  ASSERT_TRUE(minimize);
  EXPECT_TRUE((*minimize)["enabled"].get<bool>());
  app.checkMinimiseButton(minimize, id);

  app.checkGuardedMaximise("Maximize", id);

  app.checkWholeTree();
}

// --- GTK 3 in German ----------------------------------------------------------------

TEST(CompatTest, Gtk3WidgetFactoryInGerman) {
  AppGroup group({"gtk3-widget-factory"}, {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de"}, {"LC_ALL", "de_DE.UTF-8"}});
  ASSERT_TRUE(group.started());
  Application app(group, "gtk3-widget-factory");
  ASSERT_TRUE(app.waitUntilReady(60));

  std::optional<Json> w = app.window();
  ASSERT_TRUE(w);
  const unsigned long id = (*w)["windowId"].get<unsigned long>();
  // The buttons' action is "Klicken" to the user and "click" to GTK.
  std::optional<Json> minimize = app.waitFind({"Minimieren", "AXButton"});
  ASSERT_TRUE(minimize);
  EXPECT_EQ((*minimize)["actions"], Json::array({"AXPress"}));
  app.checkMinimiseButton(minimize, id);

  // The first text field that is enabled and empty.
  Json q = app.request("find");
  q["role"] = "AXTextField";
  ToolRun fields = uiscout(q);
  std::optional<Json> field;
  for (const Json& m : fields.reply.value("matches", Json::array())) {
    if (m.value("enabled", false) && str(m, "value").empty() && m.contains("position")) {
      field = m;
      break;
    }
  }
  ASSERT_TRUE(field) << fields.reply.dump();
  ToolRun set = app.setValue((*field)["path"], "Grüße");
  EXPECT_EQ(set.status, 0) << set.reply.dump() << " " << set;
  EXPECT_EQ(str(app.describe((*field)["path"]), "value"), "Grüße");

  app.checkWindowOperations({0, 30, 1391, 800});

  app.checkGuardedMaximise("Maximieren", id);

  app.checkWholeTree();
}

// A Qt button that closes its own dialog: its click fires about 100 ms after
// the press was taken, and the dialog and the button are gone before the
// tool can look at the button again. A click cannot be told from a button
// destroyed before it, so the press is either seen done (exit 0) or
// reported not seen (exit 6, -25204), never anything else; the dialog
// closing is what shows that it happened.
void expectDoneOrUnseen(const ToolRun& run) {
  EXPECT_TRUE(run.status == 0 || (run.status == 6 && run.reply.value("errorCode", 0) == -25204))
      << run.reply.dump() << " " << run;
}

// --- Qt 5: SpeedCrunch --------------------------------------------------------------

TEST(CompatTest, SpeedCrunchQt5) {
  AppGroup group({"speedcrunch"}, {});
  ASSERT_TRUE(group.started());
  Application app(group, "SpeedCrunch");
  ASSERT_TRUE(app.waitUntilReady(60));

  // The expression editor is the text area that takes the focus.
  Json q = app.request("find");
  q["role"] = "AXTextArea";
  std::optional<Json> editor;
  pollUntil(
      [&] {
        for (const Json& m : uiscout(q).reply.value("matches", Json::array())) {
          auto actions = m.value("actions", Json::array());
          if (std::find(actions.begin(), actions.end(), "AXSetFocus") != actions.end()) editor = m;
        }
        return editor.has_value();
      });
  ASSERT_TRUE(editor);
  ToolRun set = app.setValue((*editor)["path"], "1+2");
  EXPECT_EQ(set.status, 0) << set.reply.dump() << " " << set;
  EXPECT_EQ(str(app.describe((*editor)["path"]), "value"), "1+2");

  std::optional<Json> clear = app.find({"Clear Expression", "AXMenuItem"});
  ASSERT_TRUE(clear);
  ToolRun pressed = app.perform((*clear)["path"]);
  EXPECT_EQ(pressed.status, 0) << pressed.reply.dump() << " " << pressed;
  EXPECT_TRUE(pollUntil([&] { return str(app.describe((*editor)["path"]), "value").empty(); }))
      << "Clear Expression did not clear";

  app.checkWindowOperations({40, 30, 600, 440});

  // "Load..." opens a modal file dialog inside the press, and the
  // application answers the press only when the dialog closes. The press
  // was taken: it is reported done (exit 0), so a caller never presses
  // twice, and exactly one dialog opens.
  std::optional<Json> load = app.find({"Load...", "AXMenuItem"});
  ASSERT_TRUE(load);
  ToolRun loading = app.perform((*load)["path"]);
  EXPECT_EQ(loading.status, 0) << loading.reply.dump() << " " << loading;
  EXPECT_LT(loading.seconds, 5.0);
  auto dialogs = [&] {
    int n = 0;
    for (const Json& w : app.windows()) n += str(w, "title") == "Load Session";
    return n;
  };
  EXPECT_TRUE(pollUntil([&] { return dialogs() > 0; }));
  EXPECT_EQ(dialogs(), 1);
  std::optional<Json> cancel = app.waitFind({"Cancel", "AXButton", 0});
  ASSERT_TRUE(cancel);
  expectDoneOrUnseen(app.perform((*cancel)["path"], 0));
  EXPECT_TRUE(pollUntil([&] { return dialogs() == 0; })) << "the dialog did not close";

  // The keypad's buttons, pressed through the guarded chain.
  std::optional<Json> keypad = app.find({"Keypad", "AXMenuItem"});
  ASSERT_TRUE(keypad);
  EXPECT_EQ(app.perform((*keypad)["path"]).status, 0);
  ASSERT_TRUE(app.waitFind({"7", "AXButton"})) << "no keypad";
  ToolRun chain = app.guardedPress({"7", "AXButton"});
  EXPECT_EQ(chain.status, 0) << chain.reply.dump() << " " << chain;
  EXPECT_TRUE(pollUntil([&] { return str(app.describe((*editor)["path"]), "value") == "7"; }))
      << "the guarded press did not reach the editor";

  app.checkWholeTree();
}

// --- Qt 6: qt6ct --------------------------------------------------------------------

TEST(CompatTest, Qt6ctQt6) {
  AppGroup group({"qt6ct"}, {});
  ASSERT_TRUE(group.started());
  Application app(group, "qt6ct");
  ASSERT_TRUE(app.waitUntilReady(60));

  // Its main window is a top-level "filler": a window all the same.
  ToolRun front = uiscout(app.request("activate"));
  EXPECT_EQ(front.status, 0) << front.reply.dump() << " " << front;
  ToolRun frontmost = uiscout({{"operation", "frontmost"}});
  ASSERT_EQ(frontmost.status, 0) << frontmost.reply.dump();
  EXPECT_EQ(frontmost.reply.value("pid", 0), app.pid());
  ASSERT_EQ(frontmost.reply.value("windows", Json::array()).size(), 1u) << frontmost.reply.dump();
  EXPECT_EQ(frontmost.reply["windows"][0]["role"], "AXWindow");

  // Qt hides the pages of a tab widget that are not chosen, and their
  // controls are not pressed (0x0, neither visible nor showing): the page is
  // chosen first, as a user would.
  auto showPage = [&](const char* tab, const Target& control) {
    std::optional<Json> page = app.waitFind({tab, "AXRadioButton"});
    if (!page) return std::optional<Json>();
    ToolRun chosen = app.perform((*page)["path"]);
    EXPECT_EQ(chosen.status, 0) << chosen.reply.dump() << " " << chosen;
    std::optional<Json> shown;
    pollUntil([&] {
      shown = app.find(control);
      return shown && shown->value("size", Json::array({0, 0}))[0].get<double>() > 0;
    });
    return shown;
  };
  std::optional<Json> unseen = app.waitFind({"Enable gui effects", "AXCheckBox"});
  ASSERT_TRUE(unseen);
  ToolRun refused = app.perform((*unseen)["path"]);
  EXPECT_EQ(refused.status, 6) << "a control of a hidden page was pressed " << refused.reply.dump();
  EXPECT_EQ(refused.reply.value("errorCode", 0), -25204) << refused.reply.dump();

  const Target effects{"Enable gui effects", "AXCheckBox"};
  std::optional<Json> before = showPage("Interface", effects);
  ASSERT_TRUE(before) << "the Interface page never showed";
  ToolRun pressed = app.perform((*before)["path"]);
  EXPECT_EQ(pressed.status, 0) << pressed.reply.dump() << " " << pressed;
  EXPECT_TRUE(pollUntil([&] { auto m = app.find(effects); return m && str(*m, "value") != str(*before, "value"); }))
      << "the press did not toggle the box";

  Json q = app.request("find");
  q["role"] = "AXIncrementor";
  ToolRun spins = uiscout(q);
  ASSERT_FALSE(spins.reply.value("matches", Json::array()).empty()) << spins.reply.dump();
  Json spin = spins.reply["matches"][0];
  std::string want = str(spin, "value") == "500" ? "600" : "500";
  ToolRun set = app.setValue(spin["path"], want);
  EXPECT_EQ(set.status, 0) << set.reply.dump() << " " << set;
  EXPECT_EQ(str(app.describe(spin["path"]), "value"), want);

  app.checkWindowOperations({40, 30, 800, 600});

  // A font button opens a modal font dialog inside the press (Qt 6, like
  // Qt 5 above): reported done, and exactly one dialog opens.
  auto fontDialogs = [&] {
    int n = 0;
    for (const Json& w : app.windows()) n += str(w, "title") == "Select Font";
    return n;
  };
  std::optional<Json> font = showPage("Fonts", {"...", "AXButton"});
  ASSERT_TRUE(font) << "the Fonts page never showed";
  ToolRun choosing = app.perform((*font)["path"]);
  EXPECT_EQ(choosing.status, 0) << choosing.reply.dump() << " " << choosing;
  EXPECT_LT(choosing.seconds, 5.0);
  EXPECT_TRUE(pollUntil([&] { return fontDialogs() > 0; }));
  EXPECT_EQ(fontDialogs(), 1);
  std::optional<Json> cancel = app.waitFind({"Cancel", "AXButton", 0});
  ASSERT_TRUE(cancel);
  expectDoneOrUnseen(app.perform((*cancel)["path"], 0));
  EXPECT_TRUE(pollUntil([&] { return fontDialogs() == 0; })) << "the font dialog did not close";

  auto warnings = [&] {
    int n = 0;
    for (const Json& w : app.windows()) n += str(w, "title") == "Warning";
    return n;
  };
  ToolRun chain = app.guardedPress({"Information", "AXButton"});
  EXPECT_EQ(chain.status, 0) << chain.reply.dump() << " " << chain;
  EXPECT_TRUE(pollUntil([&] { return warnings() == 1; })) << "Information did not open its message";
  std::optional<Json> ok = app.waitFind({"OK", "AXButton", 0});
  ASSERT_TRUE(ok);
  expectDoneOrUnseen(app.perform((*ok)["path"], 0));
  EXPECT_TRUE(pollUntil([&] { return warnings() == 0; })) << "the message did not close";

  app.checkWholeTree();
}


// GSettings in a key file under the application's own HOME: nothing is read
// from or written to the desktop's settings.
void writeSettings(const std::string& home, const std::string& keyfile) {
  const std::string dir = home + "/.config/glib-2.0/settings";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/keyfile") << keyfile;
}

// The X server's idea of where a window is: (x, y) of its bounds.
std::optional<std::pair<int, int>> xPlace(const Json& window) {
  auto g = xBounds(window["windowId"].get<unsigned long>());
  if (!g) return std::nullopt;
  return std::make_pair(g->x, g->y);
}

// The window of `windows` whose title is `title`, if exactly one.
std::optional<Json> onlyTitled(const std::vector<Json>& windows, const std::string& title) {
  std::optional<Json> out;
  for (const Json& w : windows) {
    if (str(w, "title") != title) continue;
    if (out) return std::nullopt;
    out = w;
  }
  return out;
}

// --- gnome-calculator (GTK 4, libadwaita) ------------------------------------------

TEST(CompatTest, GnomeCalculatorAboutDialog) {
  // No currency rates from the network.
  AppGroup group({"gnome-calculator"}, {{"GSK_RENDERER", "cairo"}, {"GSETTINGS_BACKEND", "keyfile"}},
                 [](const std::string& home) {
                   writeSettings(home, "[org/gnome/calculator]\nrefresh-interval=0\nbutton-mode='basic'\n");
                 });
  ASSERT_TRUE(group.started());
  Application app(group, "gnome-calculator");
  ASSERT_TRUE(app.waitUntilReady(60));

  // GTK 4.8 names a button after its label twice ("7 7"). The keys go
  // through the guarded chain; the display shows the product a moment
  // after the last press.
  std::optional<Json> display = app.waitFind({"GtkSourceView", "AXTextArea", 0, 20});
  ASSERT_TRUE(display);
  for (const char* key : {"7 7", "\u00d7 \u00d7", "6 6", "= ="}) {
    ToolRun chain = app.guardedPress({key, "AXButton", 0, 20});
    EXPECT_EQ(chain.status, 0) << key << ": " << chain.reply.dump() << " " << chain;
  }
  EXPECT_TRUE(pollUntil([&] { return str(app.describe((*display)["path"]), "value") == "42"; }))
      << "the display reads " << str(app.describe((*display)["path"]), "value");

  // The title bar's close button of the main window, for telling it from
  // the dialog's.
  std::optional<Json> mainClose = app.find({"Close", "AXButton", 0, 20});
  ASSERT_TRUE(mainClose);

  // "About Calculator" is an item of the primary menu's pop-over: shown
  // once the menu button is pressed.
  // The outer button is a frame around the one that takes the press.
  Json q = app.request("find");
  q["query"] = "Primary menu";
  q["exact"] = true;
  q["role"] = "AXButton";
  q["maxDepth"] = 20;
  std::optional<Json> menuButton;
  for (const Json& m : uiscout(q).reply.value("matches", Json::array())) {
    if (m.value("actions", Json::array()) == Json::array({"AXPress"})) menuButton = m;
  }
  ASSERT_TRUE(menuButton) << "no menu button takes a press";
  EXPECT_EQ(app.perform((*menuButton)["path"]).status, 0);
  std::optional<Json> about = app.waitFind({"About Calculator", "AXMenuItem", 0, 20});
  ASSERT_TRUE(about) << "the menu did not open";
  ToolRun opened = app.perform((*about)["path"]);
  EXPECT_EQ(opened.status, 0) << opened.reply.dump() << " " << opened;
  ASSERT_TRUE(pollUntil([&] { return onlyTitled(app.windows(), "About").has_value(); }))
      << "the About dialog did not open";

  // The dialog in front is window 0.
  ToolRun front = uiscout(app.request("frontmost"));
  ASSERT_EQ(front.reply.value("windows", Json::array()).size(), 2u) << front.reply.dump();
  EXPECT_EQ(str(front.reply["windows"][0], "title"), "About") << front.reply.dump();
  EXPECT_EQ(str(front.reply["windows"][1], "title"), "Calculator") << front.reply.dump();

  // A find for "Close" looks in the dialog: its pages each have a header
  // bar with a close button, and the pages not shown keep theirs at 0x0.
  // Exactly one is on screen, and it is not the main window's.
  q = app.request("find");
  q["query"] = "Close";
  q["exact"] = true;
  q["role"] = "AXButton";
  q["maxDepth"] = 20;
  ToolRun closes = uiscout(q);
  std::optional<Json> shown, hidden;
  int shownCount = 0;
  for (const Json& m : closes.reply.value("matches", Json::array())) {
    const Json size = m.value("size", Json::array({0, 0}));
    if (size[0].get<double>() > 0 && size[1].get<double>() > 0) {
      shown = m;
      ++shownCount;
    } else if (!hidden) {
      hidden = m;
    }
  }
  EXPECT_EQ(shownCount, 1) << closes.reply.dump();
  ASSERT_TRUE(shown) << closes.reply.dump();
  EXPECT_NE((*shown)["position"], (*mainClose)["position"]) << "the main window's Close was found in the dialog";
  std::optional<Json> behind = app.find({"Close", "AXButton", 1, 20});
  ASSERT_TRUE(behind);
  EXPECT_EQ((*behind)["position"], (*mainClose)["position"]) << "window 1 is not the main window";

  // A hidden page's close button is not pressed; the dialog stays.
  ASSERT_TRUE(hidden) << closes.reply.dump();
  ToolRun refused = app.perform((*hidden)["path"]);
  EXPECT_EQ(refused.status, 6) << "a hidden close button was pressed " << refused.reply.dump();
  EXPECT_EQ(refused.reply.value("errorCode", 0), -25204) << refused.reply.dump();
  EXPECT_TRUE(onlyTitled(app.windows(), "About").has_value()) << "the dialog closed on a refused press";

  // The dialog's Close closes the dialog and nothing else.
  ToolRun closed = app.perform((*shown)["path"]);
  EXPECT_EQ(closed.status, 0) << closed.reply.dump() << " " << closed;
  EXPECT_TRUE(pollUntil([&] { return !onlyTitled(app.windows(), "About").has_value(); }))
      << "the dialog did not close";
  std::vector<Json> left = app.windows();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(str(left[0], "title"), "Calculator");
  EXPECT_EQ(str(app.describe((*display)["path"]), "value"), "42") << "the main window lost its display";
}

// --- mousepad (GTK 3, title bars by the window manager) ------------------------------

TEST(CompatTest, MousepadTwinWindowsAndADialog) {
  // Two files of one name in two windows, titled without their folder:
  // windows of one size and one title.
  AppGroup group({"mousepad", "--opening-mode=window", "$HOME/a/notes.txt", "$HOME/b/notes.txt"},
                 {{"GSETTINGS_BACKEND", "keyfile"}}, [](const std::string& home) {
                   writeSettings(home, "[org/xfce/mousepad/preferences/window]\npath-in-title=false\n");
                   for (const char* dir : {"/a", "/b"}) {
                     std::filesystem::create_directories(home + dir);
                     std::ofstream(home + dir + "/notes.txt") << "notes\n";
                   }
                 });
  ASSERT_TRUE(group.started());
  Application app(group, "mousepad");
  ASSERT_TRUE(app.waitUntilReady(60));
  const std::string title = "notes.txt - Mousepad";
  std::vector<Json> twins;
  ASSERT_TRUE(pollUntil([&] {
    twins = app.windows();
    return twins.size() == 2 && str(twins[0], "title") == title && str(twins[1], "title") == title;
  })) << "no twin windows";
  EXPECT_EQ(twins[0]["bounds"]["width"], twins[1]["bounds"]["width"]);
  EXPECT_EQ(twins[0]["bounds"]["height"], twins[1]["bounds"]["height"]);

  // Where they stand apart, the place tells them apart: window 1 is the
  // one behind, and only it moves.
  auto moveTo = [&](int windowIndex, int x, int y) {
    Json move = app.request("window_set");
    move["windowIndex"] = windowIndex;
    move["position"] = {x, y};
    return uiscout(move);
  };
  const std::optional<std::pair<int, int>> frontPlace = xPlace(twins[0]);
  ASSERT_TRUE(frontPlace);
  ToolRun moved = moveTo(1, 200, 120);
  EXPECT_EQ(moved.status, 0) << moved.reply.dump() << " " << moved;
  EXPECT_TRUE(pollUntil([&] { return xPlace(twins[1]) == std::make_pair(200, 120); }))
      << "the window behind did not move";
  EXPECT_EQ(xPlace(twins[0]), frontPlace) << "the window in front moved";
  // The front one joins it: now place, size and title are the same.
  moved = moveTo(0, 200, 120);
  EXPECT_EQ(moved.status, 0) << moved.reply.dump() << " " << moved;
  EXPECT_TRUE(pollUntil([&] { return xPlace(twins[0]) == std::make_pair(200, 120); }))
      << "the window in front did not move";

  // Only the focus tells them apart: the active window is window 0, and a
  // move of it moves the window the window manager calls active.
  const unsigned long active = twins[0]["windowId"].get<unsigned long>();
  ASSERT_TRUE(pollUntil([&] {
    auto ids = testing::xRootWindows("_NET_ACTIVE_WINDOW");
    return ids.size() == 1 && ids[0] == active;
  })) << "the window in front is not the active one";
  moved = moveTo(0, 260, 150);
  EXPECT_EQ(moved.status, 0) << moved.reply.dump() << " " << moved;
  EXPECT_TRUE(pollUntil([&] { return xPlace(twins[0]) == std::make_pair(260, 150); }))
      << "the active twin did not move";
  EXPECT_EQ(xPlace(twins[1]), std::make_pair(200, 120)) << "the other twin moved";
  moved = moveTo(0, 200, 120);
  EXPECT_EQ(moved.status, 0) << moved.reply.dump() << " " << moved;
  EXPECT_TRUE(pollUntil([&] { return xPlace(twins[0]) == std::make_pair(200, 120); }));

  // The Open File dialog in front is window 0, and it takes the focus:
  // nothing tells the twins apart any more.
  Json q = app.request("find");
  q["query"] = "Open...";  // GTK 3 pads mousepad's item names with spaces
  q["role"] = "AXMenuItem";
  ToolRun items = uiscout(q);
  ASSERT_FALSE(items.reply.value("matches", Json::array()).empty()) << "no Open... item " << items.reply.dump();
  const Json open = items.reply["matches"][0];
  // mousepad runs the dialog inside the press (gtk_dialog_run), as Qt runs
  // its modal dialogs: the press is answered once the application is seen
  // to carry it out, and exactly one dialog opens.
  ToolRun opening = app.perform(open["path"]);
  EXPECT_EQ(opening.status, 0) << opening.reply.dump() << " " << opening;
  EXPECT_LT(opening.seconds, 5.0);
  ASSERT_TRUE(pollUntil([&] {
    int n = 0;
    for (const Json& w : app.windows()) n += str(w, "title") == "Open File";
    return n > 0;
  })) << "the Open File dialog did not open";
  std::optional<Json> dialog = onlyTitled(app.windows(), "Open File");
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(pollUntil([&] {
    auto ids = testing::xRootWindows("_NET_ACTIVE_WINDOW");
    return ids.size() == 1 && ids[0] == (*dialog)["windowId"].get<unsigned long>();
  })) << "the dialog is not the active window";
  ToolRun front = uiscout(app.request("frontmost"));
  ASSERT_EQ(front.reply.value("windows", Json::array()).size(), 3u) << front.reply.dump();
  EXPECT_EQ(str(front.reply["windows"][0], "title"), "Open File") << front.reply.dump();
  EXPECT_EQ(str(front.reply["windows"][0], "subrole"), "AXDialog") << front.reply.dump();

  // A twin that nothing tells apart is never moved, resized or minimised:
  // each would be a guess between the two.
  for (int windowIndex : {1, 2}) {
    ToolRun refused = moveTo(windowIndex, 300, 200);
    EXPECT_EQ(refused.status, 9) << "a twin was moved on a guess " << refused.reply.dump();
    EXPECT_EQ(refused.reply.value("results", Json::object()).value("position", 0), -25204) << refused.reply.dump();
    Json minimise = app.request("window_set");
    minimise["windowIndex"] = windowIndex;
    minimise["minimized"] = true;
    refused = uiscout(minimise);
    EXPECT_EQ(refused.status, 9) << "a twin was minimised on a guess " << refused.reply.dump();
    EXPECT_EQ(refused.reply.value("results", Json::object()).value("minimized", 0), -25204) << refused.reply.dump();
  }
  for (const Json& twin : twins) {
    EXPECT_EQ(xPlace(twin), std::make_pair(200, 120)) << "a twin moved";
    EXPECT_EQ(testing::xWmState(twin["windowId"].get<unsigned long>()), "Normal") << "a twin was minimised";
  }

  std::optional<Json> cancel = app.waitFind({"Cancel", "AXButton", 0});
  ASSERT_TRUE(cancel);
  ToolRun cancelled = app.perform((*cancel)["path"]);
  EXPECT_EQ(cancelled.status, 0) << cancelled.reply.dump() << " " << cancelled;
  EXPECT_TRUE(pollUntil([&] { return !onlyTitled(app.windows(), "Open File").has_value(); }))
      << "the dialog did not close";

  // A text set and read back, line break and all, in the window in front.
  q = app.request("find");
  q["role"] = "AXTextArea";
  q["maxDepth"] = 12;
  std::optional<Json> text;
  pollUntil([&] {
    for (const Json& m : uiscout(q).reply.value("matches", Json::array())) {
      if (str(m, "value") == "notes\n") text = m;
    }
    return text.has_value();
  });
  ASSERT_TRUE(text) << "no text area";
  const std::string wanted = "Gr\u00fc\u00dfe\nzweite Zeile";
  ToolRun set = app.setValue((*text)["path"], wanted);
  EXPECT_EQ(set.status, 0) << set.reply.dump() << " " << set;
  EXPECT_EQ(str(app.describe((*text)["path"]), "value"), wanted);
}

// --- Chromium --------------------------------------------------------------------

TEST(CompatTest, ChromiumOnALocalPage) {
  std::vector<std::string> argv = {"chromium",
                                   "--user-data-dir=$HOME/profile",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--force-renderer-accessibility",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--password-store=basic",
                                   "--host-resolver-rules=MAP * ~NOTFOUND",
                                   "--ozone-platform=x11"};
  // Chromium refuses to start as root inside its sandbox.
  if (geteuid() == 0) argv.push_back("--no-sandbox");
  argv.push_back("file://" VESK_COMPAT_PAGE);
  AppGroup group(argv, {});
  ASSERT_TRUE(group.started());
  Application app(group, "Chromium");
  ASSERT_TRUE(app.waitUntilReady(60));

  // Chromium lists nameless frames that are on no screen beside its
  // window; frontmost counts the window alone.
  const Target button{"Press me", "AXButton", 0, 20};
  ASSERT_TRUE(app.waitFind(button)) << "the page's button never appeared";
  EXPECT_GT(testing::accessibleWindowsOf(app.pid()).size(), 1u) << "no phantom frames to leave out";
  ToolRun front = uiscout(app.request("frontmost"));
  ASSERT_EQ(front.reply.value("windows", Json::array()).size(), 1u) << front.reply.dump();
  EXPECT_EQ(str(front.reply["windows"][0], "title"), "VESK form - Chromium") << front.reply.dump();

  // Its form inputs offer no EditableText: the text is typed, and replaces
  // what the field held; the page hears it as typing.
  std::optional<Json> field = app.waitFind({"Name", "AXTextField", 0, 20});
  ASSERT_TRUE(field);
  for (const char* text : {"hello", "Gr\u00fc\u00dfe, \u0416\u0430\u043d\u043d\u0430 \u20ac5"}) {
    ToolRun set = app.setValue((*field)["path"], text);
    EXPECT_EQ(set.status, 0) << set.reply.dump() << " " << set;
    EXPECT_EQ(str(app.describe((*field)["path"]), "value"), text);
  }
  EXPECT_TRUE(app.waitFind({"echo:Gr\u00fc\u00dfe, \u0416\u0430\u043d\u043d\u0430 \u20ac5", "AXGroup", 0, 20}))
      << "the page saw no typing";
  ToolRun lines = app.setValue((*field)["path"], "one\ntwo");
  EXPECT_EQ(lines.status, 8) << lines.reply.dump() << " " << lines;

  // The check box both ways, by Chromium's own check and uncheck.
  std::optional<Json> agree = app.waitFind({"Agree", "AXCheckBox", 0, 20});
  ASSERT_TRUE(agree);
  for (const char* want : {"1", "0"}) {
    ToolRun checked = app.setValue((*agree)["path"], want);
    EXPECT_EQ(checked.status, 0) << checked.reply.dump() << " " << checked;
    EXPECT_EQ(str(checked.reply.value("element", Json::object()), "value"), want) << checked.reply.dump();
  }
  // The <select> reads as its chosen option.
  std::optional<Json> fruit = app.waitFind({"Fruit", "AXPopUpButton", 0, 20});
  ASSERT_TRUE(fruit);
  EXPECT_EQ(str(*fruit, "value"), "Banana") << fruit->dump();

  ToolRun chain = app.guardedPress(button);
  EXPECT_EQ(chain.status, 0) << chain.reply.dump() << " " << chain;
  EXPECT_TRUE(app.waitFind({"Pressed 1", "AXButton", 0, 20})) << "the guarded press did not reach the page";
}

}  // namespace
}  // namespace vesk::compat
