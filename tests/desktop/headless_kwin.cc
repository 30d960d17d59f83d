/*
 * Runs a private KWin and its system bus as child processes, and questions KWin by loading small
 * scripts whose printed answers are read back from its log. start() lays out a temporary folder,
 * brings up the bus, then the compositor, and waits for each to answer before going on. Window
 * data comes back through run(): windows() hands it a script, and windowOf() searches what
 * windows() returns. The object holds the folder and both pids from the moment they exist, so one
 * destructor cleans up after a failed start as well as a finished test.
 */
#include "tests/desktop/headless_kwin.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/desktop/desktop_apps.h"
#include "tests/support/tool_runner.h"

namespace vesk::testing {
namespace {

constexpr const char* kInstalledKWin = "/usr/bin/kwin_wayland";

// Returns the child's pid, or -1 when it could not be started. The program must be given by its
// full path, because posix_spawn does not search PATH.
pid_t spawn(std::vector<std::string> argv, const std::string& logPath) {
  std::vector<char*> args;
  // These pointers lead into the strings of `argv`, which must therefore stay unchanged until the
  // spawn.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Has to follow the opening of descriptor 1, so that stderr joins stdout in the log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), ::environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

void stop(pid_t pid) {
  // kill() with 0 or -1 would signal a whole process group or every process within reach, so a pid
  // that was never set stops here.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // A successful waitpid also reaps the child, so no zombie is left; SIGKILL follows only when
  // SIGTERM did not end it in time.
  if (!pollUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 5)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

// A path that does not exist yet gives false, which lets callers poll for a server's socket.
bool isSocket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A call to KWin's scripting service with gdbus; its output, or nothing.
std::optional<std::string> gdbus(const std::string& object, const std::string& method,
                                 const std::vector<std::string>& args) {
  // No shell sees these arguments, so nothing in them is split or expanded.
  std::vector<std::string> argv = {"/usr/bin/gdbus", "call", "--session", "--dest", "org.kde.KWin",
                                   "--object-path", object, "--method", method};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult run = runProgram(argv, {.timeoutSeconds = 10});
  if (run.status != 0) return std::nullopt;
  return run.out;
}

}  // namespace

// KWin runs from a copy, so reading it is enough.
bool HeadlessKWin::installed() { return ::access(kInstalledKWin, R_OK) == 0; }

std::unique_ptr<HeadlessKWin> HeadlessKWin::start(const Options& options) {
  const auto began = std::chrono::steady_clock::now();
  // Owned from here on: each early return below destroys the object, which stops whatever was
  // already started.
  std::unique_ptr<HeadlessKWin> kwin(new HeadlessKWin());
  char dir[] = "/tmp/kw-kwin-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return nullptr;
  kwin->dir_ = dir;
  kwin->runtime_ = kwin->dir_ + "/runtime";
  kwin->home_ = kwin->dir_ + "/home";
  kwin->logPath_ = kwin->dir_ + "/kwin.log";
  // The folder's own suffix keeps the socket apart from other runs'.
  kwin->socket_ = "kw-" + kwin->dir_.substr(kwin->dir_.size() - 6);
  const std::string bin = kwin->dir_ + "/bin";
  const std::string program = bin + "/kwin_wayland";
  std::error_code error;
  std::filesystem::create_directory(bin, error);
  // A plain copy: file capabilities live in extended attributes, which
  // copy_file leaves behind.
  if (error || !std::filesystem::copy_file(kInstalledKWin, program, error) || ::chmod(program.c_str(), 0755) != 0 ||
      ::mkdir(kwin->runtime_.c_str(), 0700) != 0 || ::mkdir(kwin->home_.c_str(), 0700) != 0) {
    return nullptr;
  }

  const std::string systemBus = kwin->runtime_ + "/system_bus";
  // --nofork keeps the daemon in the spawned process, so the pid kept here is the one to stop
  // later.
  kwin->systemBus_ = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--address=unix:path=" + systemBus},
                           kwin->dir_ + "/system-bus.log");
  if (kwin->systemBus_ < 0 || !pollUntil([&] { return isSocket(systemBus); })) return nullptr;

  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (session == nullptr) return nullptr;
  // env -i clears the environment, so KWin sees only the variables listed here. env then replaces
  // itself with KWin, which keeps the same pid.
  kwin->kwin_ = spawn({"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "XDG_RUNTIME_DIR=" + kwin->runtime_,
                       "HOME=" + kwin->home_, std::string("DBUS_SESSION_BUS_ADDRESS=") + session,
                       "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + systemBus,
                       // QPainter compositing: no GPU, no EGL needed.
                       "KWIN_COMPOSE=Q", program, "--virtual", "--width", std::to_string(options.width), "--height",
                       std::to_string(options.height), "--socket", kwin->socket_},
                      kwin->logPath_);
  if (kwin->kwin_ < 0) return nullptr;
  // An early exit of KWin also ends the wait with true, rather than using up the time limit. The
  // pid is then -1, which the check after the wait takes as failure and which keeps the destructor
  // from signalling a reaped pid.
  const bool up = pollUntil([&] {
    if (::waitpid(kwin->kwin_, nullptr, WNOHANG) == kwin->kwin_) {
      kwin->kwin_ = -1;
      return true;
    }
    // The Wayland socket alone does not show that scripting can be reached, so the bus must answer
    // as well.
    return isSocket(kwin->runtime_ + "/" + kwin->socket_) &&
           gdbus("/Scripting", "org.freedesktop.DBus.Peer.Ping", {}).has_value();
  });
  if (!up || kwin->kwin_ < 0) return nullptr;
  // Counts the copying of the program and the start of the system bus too.
  kwin->startSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return kwin;
}

// KWin goes first because it is a client of the system bus. The folder name is empty when mkdtemp
// failed, and then there is nothing to remove.
HeadlessKWin::~HeadlessKWin() {
  stop(kwin_);
  stop(systemBus_);
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::map<std::string, std::string> HeadlessKWin::waylandClientEnv() const {
  return {{"XDG_RUNTIME_DIR", runtime_},   {"WAYLAND_DISPLAY", socket_},   {"GDK_BACKEND", "wayland"},
          {"QT_QPA_PLATFORM", "wayland"}, {"XDG_SESSION_TYPE", "wayland"}, {"GSK_RENDERER", "cairo"}};
}

std::map<std::string, std::string> HeadlessKWin::toolEnv() const {
  return {{"XDG_RUNTIME_DIR", runtime_},
          {"WAYLAND_DISPLAY", socket_},
          {"XDG_SESSION_TYPE", "wayland"},
          {"XDG_CURRENT_DESKTOP", "KDE"}};
}

// Must name the same socket path that start() gives to the bus daemon.
std::string HeadlessKWin::busWithoutKWin() const { return "unix:path=" + runtime_ + "/system_bus"; }

nlohmann::json HeadlessKWin::run(const std::string& body) {
  const int n = ++scripts_;
  // The number gives each run its own marker, so older answers in the log are not picked up. The
  // closing space matters: without it, "kw-harness-1" would also match the start of
  // "kw-harness-10".
  const std::string marker = "kw-harness-" + std::to_string(n) + " ";
  const std::string path = dir_ + "/harness-" + std::to_string(n) + ".js";
  {
    // The inner scope closes the file, so the script is complete on disk before KWin is told to
    // load it.
    std::ofstream out(path);
    out << "var report = function (value) { print(\"" << marker << "\" + JSON.stringify(value)); };\n"
        << body << "\n";
  }
  const std::string plugin = "kw-harness-" + std::to_string(n);
  const auto loaded = gdbus("/Scripting", "org.kde.kwin.Scripting.loadScript", {path, plugin});
  nlohmann::json result;
  if (loaded) {
    // "(7,)": the script's object is "/7".
    const std::string id = loaded->substr(1, loaded->find(',') - 1);
    if (gdbus("/" + id, "org.kde.kwin.Script.run", {})) {
      pollUntil(
          [&] {
            const std::string log = readAll(logPath_);
            const size_t at = log.find(marker);
            if (at == std::string::npos) return false;
            const size_t end = log.find('\n', at);
            // Without a newline the answer may be only half written, so the next poll reads the
            // log again.
            if (end == std::string::npos) return false;
            // With exceptions off, malformed JSON gives a discarded value, which is turned into
            // null on return.
            result = nlohmann::json::parse(log.substr(at + marker.size(), end - at - marker.size()), nullptr, false);
            return true;
          },
          10);
    }
  }
  // Reached on failure and timeout too, so a script does not stay loaded after its run.
  gdbus("/Scripting", "org.kde.kwin.Scripting.unloadScript", {plugin});
  return result.is_discarded() ? nlohmann::json() : result;
}

// The list keeps the order of clientList(); a window's place in the stack is in its `stacking`
// field.
nlohmann::json HeadlessKWin::windows() {
  return run(
      "var rect = function (g) { return {x: g.x, y: g.y, width: g.width, height: g.height}; };\n"
      "report(workspace.clientList().map(function (w) {\n"
      "  return {uuid: String(w.internalId), pid: w.pid, caption: String(w.caption), frame: rect(w.frameGeometry),\n"
      "          buffer: rect(w.bufferGeometry), minimized: w.minimized, active: w.active,\n"
      "          stacking: w.stackingOrder};\n"
      "}));");
}

nlohmann::json HeadlessKWin::windowOf(pid_t pid) {
  const nlohmann::json all = windows();
  if (!all.is_array()) return nullptr;
  for (const nlohmann::json& w : all) {
    // An entry without a pid counts as -1, which matches no real process.
    if (w.value("pid", -1) == pid) return w;
  }
  return nullptr;
}

std::uint32_t kwinWindowNumber(const std::string& uuid) {
  std::string hex;
  for (char c : uuid) {
    // Braces and dashes drop out here, leaving 32 hex digits of a full uuid. The cast is needed
    // because isxdigit is undefined for negative char values.
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  }
  std::uint32_t h = 2166136261u;
  // Each pair of digits is one byte, and the multiplication wraps at 32 bits. The digits "01"
  // alone would give (2166136261 ^ 1) * 16777619 modulo 2^32, which is 67918732. An unpaired last
  // digit is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    h ^= static_cast<std::uint32_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
    h *= 16777619u;
  }
  return h;
}

// `rect` must hold all four keys, since reading a missing key of a const object is undefined.
nlohmann::json boundsJson(const nlohmann::json& rect) {
  return {{"x", rect["x"]}, {"y", rect["y"]}, {"width", rect["width"]}, {"height", rect["height"]}};
}

}  // namespace vesk::testing
