/*
 * Runs a GNOME Shell without a monitor from a throwaway folder, loads the window-list extension
 * into it and questions it over D-Bus through the dbus-send program. Start-up has a fixed order:
 * files and settings, a private system bus, the Shell, the extension's first answer, then closing
 * the overview. A failed step returns null with a reason, and the destructor of the half-built
 * object stops what was already running. The session bus is the caller's own, which is how the
 * Shell and dbus-send reach each other.
 */
#include "tests/desktop/headless_gnome.h"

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

#include "tests/desktop/desktop_apps.h"
#include "tests/support/tool_runner.h"

namespace vesk::testing {
namespace {

constexpr const char* kBusName = "org.vesk.WindowList";
constexpr const char* kPath = "/org/vesk/WindowList";
constexpr const char* kInterface = "org.vesk.WindowList1";

// The Shell's start on a loaded 2-core machine takes some ten seconds;
// this bounds it far beyond that.
constexpr double kStartSeconds = 90;

// `env` is the child's whole environment; nothing is inherited. There is no PATH lookup either, so
// argv[0] has to be a path. Failure gives -1, which stop() ignores.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& logPath) {
  std::vector<std::string> argStrings = argv;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  auto args = cStrings(argStrings);
  auto envp = cStrings(envStrings);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The bus and the Shell open the same log separately. Append mode puts each write at the current
  // end, so neither overwrites the other's text.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order they were added, so standard output already points at the log
  // when it is duplicated.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void stop(pid_t pid) {
  // Zero or a negative pid would make kill() address a whole group of processes.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (!pollUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 10)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

bool isSocket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The text of dbus-send's first string in a reply: the JSON text that
// GetWindows answers, as it is (dbus-send does not escape it).
std::string firstString(const std::string& reply) {
  // The search for the end takes the last quote, so quotes inside the JSON survive. The 8 is the
  // length of the opening marker: in `string "{"a":1}"` start is 0 and end is 15, leaving the 7
  // characters of `{"a":1}`. If the opening quote is the only one, end is start + 7 and the result
  // is "".
  const std::size_t start = reply.find("string \"");
  const std::size_t end = reply.rfind('"');
  if (start == std::string::npos || end == std::string::npos || end < start + 8) return "";
  return reply.substr(start + 8, end - start - 8);
}

}  // namespace

std::unique_ptr<HeadlessGnome> HeadlessGnome::start(const Options& options, std::string* why) {
  // Writes through `why` unconditionally, so callers must pass a valid pointer.
  auto fail = [&](const std::string& what) -> std::unique_ptr<HeadlessGnome> {
    *why = what;
    return nullptr;
  };
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (session == nullptr || *session == '\0') return fail("no session bus to join (run inside run-in-desktop.sh)");
  std::unique_ptr<HeadlessGnome> shell(new HeadlessGnome());
  char dir[] = "/tmp/gn-shell-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return fail("no folder under /tmp");
  shell->dir_ = dir;
  shell->runtime_ = shell->dir_ + "/runtime";
  shell->logPath_ = shell->dir_ + "/shell.log";
  // Reuses the random suffix of the folder, so /tmp/gn-shell-Ab12Cd gives the display name
  // gn-Ab12Cd and parallel runs do not collide.
  shell->waylandDisplay_ = "gn-" + shell->dir_.substr(shell->dir_.rfind('-') + 1);
  const std::string home = shell->dir_ + "/home";
  // The Shell loads an extension only from a folder named after the uuid
  // its metadata gives.
  const std::filesystem::path source(VESK_GNOME_EXTENSION_DIR);
  std::ifstream metadata(source / "metadata.json");
  // With exceptions turned off, a missing or malformed file yields a discarded value and takes the
  // same failure path as a missing uuid.
  const nlohmann::json meta = nlohmann::json::parse(metadata, nullptr, false);
  if (meta.is_discarded() || !meta.contains("uuid") || !meta["uuid"].is_string()) {
    return fail("the extension's metadata.json names no uuid");
  }
  shell->uuid_ = meta["uuid"].get<std::string>();
  const std::filesystem::path extension =
      std::filesystem::path(home) / ".local/share/gnome-shell/extensions" / shell->uuid_;
  const std::filesystem::path settings = std::filesystem::path(home) / ".config/glib-2.0/settings";
  std::error_code error;
  std::filesystem::create_directories(extension, error);
  std::filesystem::create_directories(settings, error);
  ::mkdir(shell->runtime_.c_str(), 0700);
  for (const char* file : {"metadata.json", "extension.js"}) {
    std::filesystem::copy_file(source / file, extension / file, error);
    if (error) return fail("cannot copy the extension: " + error.message());
  }
  {
    // The keyfile backend of GSettings reads this file; the user's
    // extensions are enabled before the Shell looks at them.
    std::ofstream keyfile(settings / "keyfile");
    keyfile << "[org/gnome/shell]\n"
            << "enabled-extensions=['" << shell->uuid_ << "']\n"
            << "disable-user-extensions=false\n"
            << "welcome-dialog-last-shown-version='999'\n";
  }

  const std::string systemBus = shell->runtime_ + "/system-bus";
  // --nofork keeps the daemon under the pid returned here, so that stop() reaches it. The pid is
  // stored before the wait, which lets the destructor end a daemon that never opened its socket.
  shell->systemBusPid_ = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=unix:path=" + systemBus},
                               {{"PATH", "/usr/bin:/bin"}}, shell->logPath_);
  if (shell->systemBusPid_ <= 0 || !pollUntil([&] { return isSocket(systemBus); })) {
    return fail("the private system bus did not start");
  }

  // The two XDG folders must match where the extension and the keyfile were written above, and
  // GSETTINGS_BACKEND makes the Shell read that keyfile. The system bus address points it at the
  // private daemon and away from the machine's own bus.
  const std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"},
      {"HOME", home},
      {"XDG_RUNTIME_DIR", shell->runtime_},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"XDG_CACHE_HOME", home + "/.cache"},
      {"XDG_SESSION_TYPE", "wayland"},
      {"XDG_CURRENT_DESKTOP", "GNOME"},
      {"DBUS_SESSION_BUS_ADDRESS", session},
      {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + systemBus},
      {"GSETTINGS_BACKEND", "keyfile"},
      {"LANG", "C.UTF-8"},
  };
  const auto started = std::chrono::steady_clock::now();
  shell->shellPid_ = spawn({"/usr/bin/gnome-shell", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                            std::to_string(options.width) + "x" + std::to_string(options.height),
                            "--wayland-display", shell->waylandDisplay_},
                           env, shell->logPath_);
  if (shell->shellPid_ <= 0) return fail("gnome-shell could not be started");
  // The poll also returns true when the Shell has died, to avoid waiting out the full time; this
  // flag tells the two outcomes apart.
  bool ended = false;
  const bool up = pollUntil(
      [&] {
        // A Shell that has ended is reaped here, and never signalled later.
        if (::waitpid(shell->shellPid_, nullptr, WNOHANG) == shell->shellPid_) {
          shell->shellPid_ = -1;
          ended = true;
          return true;
        }
        // The socket is tested first, which saves running dbus-send while there is no display yet.
        // windows() gives null until the extension answers, and an empty array already counts as
        // an answer.
        return isSocket(shell->runtime_ + "/" + shell->waylandDisplay_) && shell->windows().is_array();
      },
      kStartSeconds);
  if (!up || ended) {
    // The log has to be read now, because returning destroys the object and its folder. Only the
    // last 4000 bytes are kept: a log of 10000 is cut at 6000, a shorter one is given whole.
    std::ifstream in(shell->logPath_);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return fail("the Shell's extension did not answer; the Shell said:\n" +
                text.substr(text.size() > 4000 ? text.size() - 4000 : 0));
  }
  shell->startSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The Shell starts in the overview, where no window has focus; the
  // tests want the desktop a user works on.
  const std::vector<std::string> property = {"string:org.gnome.Shell", "string:OverviewActive"};
  // The request is repeated on each round, since one sent too early may have no effect. Only
  // reading the property back as false ends the wait.
  const bool closed = pollUntil([&] {
    shell->send("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Set",
                {property[0], property[1], "variant:boolean:false"});
    return shell->send("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties.Get", property)
               .find("boolean false") != std::string::npos;
  });
  if (!closed) return fail("the Shell's overview did not close");
  return shell;
}

HeadlessGnome::~HeadlessGnome() {
  // The Shell goes before the bus it is connected to, and the folder last, once neither process
  // writes there. Pids still at -1 are skipped.
  stop(shellPid_);
  stop(systemBusPid_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::map<std::string, std::string> HeadlessGnome::waylandClientEnv() const {
  // WAYLAND_DISPLAY is a bare name that clients resolve inside XDG_RUNTIME_DIR, so the two belong
  // together. The GDK and Qt entries keep a toolkit from choosing an X display it may also find in
  // its environment.
  return {{"XDG_RUNTIME_DIR", runtime_},   {"WAYLAND_DISPLAY", waylandDisplay_}, {"GDK_BACKEND", "wayland"},
          {"QT_QPA_PLATFORM", "wayland"}, {"XDG_SESSION_TYPE", "wayland"}};
}

std::map<std::string, std::string> HeadlessGnome::toolEnv() const {
  return {{"XDG_RUNTIME_DIR", runtime_},
          {"WAYLAND_DISPLAY", waylandDisplay_},
          {"XDG_SESSION_TYPE", "wayland"},
          {"XDG_CURRENT_DESKTOP", "GNOME"}};
}

// Arguments use dbus-send's "type:value" notation. Its own reply limit of 5 s is shorter than the
// runner's 10 s, so a silent peer normally ends in an error from dbus-send. Any failure becomes
// "", which the callers' text searches treat as no match.
std::string HeadlessGnome::send(const std::string& destination, const std::string& path, const std::string& method,
                                const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"/usr/bin/dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                                   "--dest=" + destination, path, method};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult run = runProgram(argv, {.timeoutSeconds = 10});
  return run.status == 0 ? run.out : "";
}

nlohmann::json HeadlessGnome::windows() const {
  const std::string text = firstString(send(kBusName, kPath, std::string(kInterface) + ".GetWindows", {}));
  const nlohmann::json reply = nlohmann::json::parse(text, nullptr, false);
  // Null means there was no usable answer, while an empty array means the extension answered and
  // sees no windows. An empty reply text fails to parse and lands here too.
  if (reply.is_discarded() || !reply.is_object() || !reply.contains("windows")) return nullptr;
  return reply["windows"];
}

nlohmann::json HeadlessGnome::windowOf(pid_t pid) const {
  const nlohmann::json all = windows();
  if (!all.is_array()) return nullptr;
  for (const nlohmann::json& w : all) {
    // A window without a pid counts as -1, which matches no real process. The first match is
    // returned when a process has several windows.
    if (w.value("pid", -1) == pid) return w;
  }
  return nullptr;
}

// Three outcomes: the method's own true or false, or nothing when the call failed or its reply
// held no boolean.
std::optional<bool> HeadlessGnome::call(const std::string& method, const std::vector<std::string>& args) const {
  const std::string reply = send(kBusName, kPath, std::string(kInterface) + "." + method, args);
  if (reply.find("boolean true") != std::string::npos) return true;
  if (reply.find("boolean false") != std::string::npos) return false;
  return std::nullopt;
}

std::optional<std::uint32_t> HeadlessGnome::version() const {
  const std::string reply = send(kBusName, kPath, "org.freedesktop.DBus.Properties.Get",
                                 {"string:" + std::string(kInterface), "string:Version"});
  const std::size_t at = reply.find("uint32 ");
  if (at == std::string::npos) return std::nullopt;
  // Skips the 7 characters of "uint32 " and reads digits up to the first other character, so
  // "uint32 3" gives 3.
  return static_cast<std::uint32_t>(std::strtoul(reply.c_str() + at + 7, nullptr, 10));
}

bool HeadlessGnome::setExtensionEnabled(bool enabled) const {
  const std::string method = enabled ? "EnableExtension" : "DisableExtension";
  // The Shell's answer only says that the request was accepted. Whether the extension has really
  // come or gone is read afterwards from the bus, by its name gaining or losing an owner.
  if (send("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions." + method,
           {"string:" + uuid_})
          .find("boolean true") == std::string::npos) {
    return false;
  }
  const std::string owned = enabled ? "boolean true" : "boolean false";
  return pollUntil([&] {
    return send("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                {"string:" + std::string(kBusName)})
               .find(owned) != std::string::npos;
  });
}

// Missing members count as 0. The 0.0 defaults make the lookups yield doubles even for whole
// numbers. `rect` must be a JSON object, since value() throws on other types, null included.
ShellRect shellRect(const nlohmann::json& rect) {
  return {rect.value("x", 0.0), rect.value("y", 0.0), rect.value("width", 0.0), rect.value("height", 0.0)};
}

}  // namespace vesk::testing
