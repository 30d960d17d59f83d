/*
 * Runs a private sway as a child process and asks it about its windows through swaymsg. start()
 * writes a config into a fresh folder, launches the compositor, then learns its socket names and X
 * display from what appears in the runtime folder. The environment maps and swaymsg calls are
 * built from those discovered names, so callers depend on start() having finished its wait.
 * windowOf() searches the layout that tree() fetches, and contentOf() turns such a window into
 * screen coordinates.
 */
#include "tests/desktop/headless_sway.h"

#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/desktop/desktop_apps.h"
#include "tests/support/tool_runner.h"

namespace vesk::testing {
namespace {

// The setpriv arguments in start() repeat this number as text, so the two must change together.
constexpr uid_t kNobody = 65534;

// glob sorts its matches, so this is the first by name, or an empty string when there is none.
std::string firstMatch(const std::string& pattern) {
  glob_t g{};
  std::string out;
  if (::glob(pattern.c_str(), 0, nullptr, &g) == 0 && g.gl_pathc > 0) out = g.gl_pathv[0];
  ::globfree(&g);
  return out;
}

std::string userName() {
  const passwd* p = ::getpwuid(::geteuid());
  return p != nullptr ? p->pw_name : "root";
}

// A missing or still empty file gives an empty string, which start() reads as "not ready yet".
std::string readLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Searches depth first, tiled children before floating ones, and stops once `out` is filled. The
// "shell" key tells a window from a mere container; a tree that is null or not an object leaves
// `out` null.
void findIn(const nlohmann::json& node, pid_t pid, nlohmann::json* out) {
  if (!out->is_null() || !node.is_object()) return;
  if (node.contains("shell") && node.value("pid", -1) == pid) {
    *out = node;
    return;
  }
  for (const char* key : {"nodes", "floating_nodes"}) {
    if (auto it = node.find(key); it != node.end() && it->is_array()) {
      for (const nlohmann::json& kid : *it) findIn(kid, pid, out);
    }
  }
}

}  // namespace

std::unique_ptr<HeadlessSway> HeadlessSway::start(const Options& options) {
  std::unique_ptr<HeadlessSway> sway(new HeadlessSway());
  char dir[] = "/tmp/vesk-sway-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return nullptr;
  sway->dir_ = dir;
  sway->runtime_ = sway->dir_ + "/runtime";
  sway->logPath_ = sway->dir_ + "/sway.log";
  // mkdtemp makes the folder private to its owner. As root, the outer folder is opened for reading
  // so that nobody can reach the config, and the runtime folder is handed over so that sway can
  // create its sockets there.
  const bool root = ::geteuid() == 0;
  ::mkdir(sway->runtime_.c_str(), 0700);
  ::chmod(dir, 0755);
  if (root && ::chown(sway->runtime_.c_str(), kNobody, kNobody) != 0) return nullptr;

  const std::string config = sway->dir_ + "/config";
  {
    std::ofstream out(config);
    // The display is written only after xhost succeeds, so a filled xdisplay file also means that
    // the test's user may connect.
    out << "output HEADLESS-1 resolution " << options.width << "x" << options.height << " scale " << options.scale
        << "\n"
        << "xwayland enable\n"
        // Lets the test's user onto XWayland, then says where it is.
        << "exec sh -c 'xhost +si:localuser:" << userName() << " && echo \"$DISPLAY\" > " << sway->runtime_
        << "/xdisplay'\n";
  }
  ::chmod(config.c_str(), 0644);

  std::vector<std::string> argv;
  // setpriv and env each replace themselves with the next program, so the spawned pid ends up
  // being sway's.
  if (root) {
    argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  for (const std::string& a :
       {std::string("/usr/bin/env"), std::string("-i"), "XDG_RUNTIME_DIR=" + sway->runtime_,
        std::string("WLR_BACKENDS=headless"), std::string("WLR_LIBINPUT_NO_DEVICES=1"),
        std::string("WLR_RENDERER=pixman"), std::string("PATH=/usr/bin:/bin"), std::string("sway"),
        std::string("-c"), config}) {
    argv.push_back(a);
  }
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens the log before setpriv runs, thus still as root, in a folder where nobody may
  // not create files.
  posix_spawn_file_actions_addopen(&actions, 1, sway->logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const int spawned = ::posix_spawn(&sway->pid_, args[0], &actions, nullptr, args.data(), ::environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // A failed posix_spawn leaves the pid unspecified, and the destructor must not signal it.
    sway->pid_ = -1;
    return nullptr;
  }
  const bool up = pollUntil([&] {
    sway->socket_ = firstMatch(sway->runtime_ + "/sway-ipc.*.sock");
    // The pattern takes "wayland-1" but not the lock file "wayland-1.lock" beside it.
    sway->waylandDisplay_ = firstMatch(sway->runtime_ + "/wayland-[0-9]");
    sway->xDisplay_ = readLine(sway->runtime_ + "/xdisplay");
    // command() comes last because it uses the socket_ found just above and starts a process on
    // each try.
    return !sway->socket_.empty() && !sway->waylandDisplay_.empty() && !sway->xDisplay_.empty() &&
           sway->command("nop");
  });
  if (!up) return nullptr;
  // Clients look the name up in XDG_RUNTIME_DIR, so the path ending in "/runtime/wayland-1"
  // becomes "wayland-1".
  sway->waylandDisplay_ = std::filesystem::path(sway->waylandDisplay_).filename();
  return sway;
}

HeadlessSway::~HeadlessSway() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    if (!pollUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::map<std::string, std::string> HeadlessSway::waylandClientEnv() const {
  return {{"XDG_RUNTIME_DIR", runtime_},   {"WAYLAND_DISPLAY", waylandDisplay_}, {"GDK_BACKEND", "wayland"},
          {"QT_QPA_PLATFORM", "wayland"}, {"XDG_SESSION_TYPE", "wayland"}};
}

// Both toolkits are told to use X11, so that they do not choose Wayland by themselves.
std::map<std::string, std::string> HeadlessSway::xwaylandClientEnv() const {
  return {{"DISPLAY", xDisplay_}, {"GDK_BACKEND", "x11"}, {"QT_QPA_PLATFORM", "xcb"}};
}

std::map<std::string, std::string> HeadlessSway::toolEnv() const {
  return {{"XDG_RUNTIME_DIR", runtime_},
          {"WAYLAND_DISPLAY", waylandDisplay_},
          {"SWAYSOCK", socket_},
          {"XDG_SESSION_TYPE", "wayland"},
          {"DISPLAY", xDisplay_}};
}

nlohmann::json HeadlessSway::tree() const {
  RunResult run = runProgram({"/usr/bin/swaymsg", "-s", socket_, "-r", "-t", "get_tree"}, {.timeoutSeconds = 10});
  if (run.status != 0) return nullptr;
  // Output that is not JSON does not throw; findIn() passes over the discarded value because it is
  // not an object.
  return nlohmann::json::parse(run.out, nullptr, false);
}

nlohmann::json HeadlessSway::windowOf(pid_t pid) const {
  nlohmann::json out;
  findIn(tree(), pid, &out);
  return out;
}

// The whole command travels as one argument. An unreachable socket gives false just as a rejected
// command does, which is why start() can poll with it.
bool HeadlessSway::command(const std::string& command) const {
  RunResult run = runProgram({"/usr/bin/swaymsg", "-s", socket_, command}, {.timeoutSeconds = 10});
  return run.status == 0;
}

// window_rect is relative to rect, so the origins add up while the size is taken from window_rect
// alone. A rect at (100, 50) with a window_rect of (2, 0, 796, 598) gives (102, 50, 796, 598).
// Both must be present in `window`.
ContentRect contentOf(const nlohmann::json& window) {
  const nlohmann::json& r = window["rect"];
  const nlohmann::json& w = window["window_rect"];
  return {r["x"].get<double>() + w["x"].get<double>(), r["y"].get<double>() + w["y"].get<double>(),
          w["width"].get<double>(), w["height"].get<double>()};
}

}  // namespace vesk::testing
