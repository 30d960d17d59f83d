/*
 * Starts applications in throwaway home folders and observes them from outside in three ways:
 * through the xprop and xwininfo programs, through direct Xlib reads, and through the
 * accessibility tree. The waits share one polling loop that repeats a probe until it holds or time
 * runs out, so a probe has to tolerate being run many times and finding its target half ready or
 * already gone. Xlib reads share a single connection, while a window made by a test lives on its
 * own, so changes are synced before the other connection looks for them. A child's pid is usable
 * only until it has been reaped, and one flag records that moment.
 */
#include "tests/desktop/desktop_apps.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <atspi/atspi.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace vesk::testing {
namespace {

// One Xlib connection for the helpers' own reads, opened on first use.
Display* helperDisplay() {
  // The static initialiser runs once, so a failed open is remembered as null for the rest of the
  // process. The error handler is process-wide and replaces Xlib's default, which exits the
  // program. With it, asking about a window that has just vanished becomes a failed return value
  // that the callers test.
  static Display* display = [] {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return XOpenDisplay(nullptr);
  }();
  return display;
}

// Empty optional and empty vector differ: the first means the property is absent, unreadable or
// not made of 32-bit items, the second that it exists with no items.
std::optional<std::vector<unsigned long>> readLongs(Display* d, Window w, const char* property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 65536, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) != Success ||
      type == None || format != 32) {
    // Xlib may have allocated a buffer even though the type or format is not the wanted one, so
    // this path frees it too.
    if (data) XFree(data);
    return std::nullopt;
  }
  std::vector<unsigned long> out;
  // Xlib delivers format-32 items as an array of C long, which is 8 bytes wide on 64-bit Linux,
  // not as packed 4-byte values. The mask keeps the 32 bits that were on the wire: an item of
  // 0xffffffff sign-extended to a negative long comes out as 0xffffffff again.
  auto* values = reinterpret_cast<long*>(data);
  for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<unsigned long>(values[i]) & 0xffffffffUL);
  XFree(data);
  return out;
}

// Initialises libatspi once, then dispatches what is already queued on the default GLib context.
// FALSE makes an iteration return at once when nothing is pending, so the loop ends with the queue
// instead of blocking.
void pumpAtspi() {
  static bool initialised = [] {
    atspi_init();
    return true;
  }();
  (void)initialised;
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace

// The condition is tested before the clock, so it runs at least once even for zero seconds and
// once more after the last sleep. With 0.05 s and an instant probe the tests fall at about 0, 20,
// 40 and 60 ms, and the last one gives up. A slow probe is not interrupted and can overrun the
// bound.
bool pollUntil(const std::function<bool()>& done, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// --- LaunchedApp -----------------------------------------------------------

std::unique_ptr<LaunchedApp> LaunchedApp::start(const std::vector<std::string>& argv,
                                                const std::map<std::string, std::string>& env) {
  if (argv.empty()) return nullptr;
  // From here on every early return destroys this object, and its destructor removes the folder.
  // With pid_ still -1 it signals nothing.
  std::unique_ptr<LaunchedApp> app(new LaunchedApp);
  char pattern[] = "/tmp/vesk-app.XXXXXX";
  if (!mkdtemp(pattern)) return nullptr;
  app->home_ = pattern;

  std::map<std::string, std::string> overrides = {
      {"HOME", app->home_},
      {"XDG_CONFIG_HOME", app->home_ + "/.config"},
      {"XDG_CACHE_HOME", app->home_ + "/.cache"},
      {"XDG_DATA_HOME", app->home_ + "/.local/share"},
  };
  // The caller's entries are written last and so win. Passing HOME changes what the child sees,
  // while home() still names the private folder.
  for (const auto& [k, v] : env) overrides[k] = v;
  std::vector<std::string> envStrings = environmentWith(overrides);
  std::vector<std::string> argStrings = argv;

  int pipeFds[2];
  // Close-on-exec keeps both original descriptors out of the child. The dup2 onto standard output
  // below produces a copy without that flag, so the write end survives there and nowhere else.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return nullptr;
  std::string errPath = app->home_ + "/stderr.txt";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  auto args = cStrings(argStrings);
  auto envp = cStrings(envStrings);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, so rc is what tells success from failure.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    return nullptr;
  }
  // drain() reads until nothing is left, which on a blocking pipe would hang whenever the
  // application is quiet. The flags already set are read first and kept.
  fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
  app->pid_ = pid;
  app->out_ = pipeFds[0];
  return app;
}

LaunchedApp::~LaunchedApp() {
  // The pid test must come first, because kill() with -1 addresses every process the caller may
  // signal. running() then reaps a child that has already ended, after which the kernel may reuse
  // its pid, so no signal is sent in that case.
  if (pid_ > 0 && running()) {
    kill(pid_, SIGTERM);
    if (!pollUntil([&] { return !running(); }, 3)) {
      kill(pid_, SIGKILL);
      int status = 0;
      // A blocking wait is acceptable here since SIGKILL cannot be caught or ignored. It also
      // leaves no zombie behind.
      waitpid(pid_, &status, 0);
      exited_ = true;
    }
  }
  if (out_ >= 0) close(out_);
  if (!home_.empty()) {
    // Removal comes after the process has ended, so the application is no longer writing into the
    // folder. The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
}

// Moves whatever the pipe holds into partial_, then cuts complete lines off its front. If partial_
// is "ab" and "c\nde" arrives, lines_ gains "abc" and "de" waits for its newline. Final text
// without a newline therefore stays out of lines_.
void LaunchedApp::drain() {
  if (out_ < 0) return;
  char buffer[4096];
  while (true) {
    ssize_t n = read(out_, buffer, sizeof buffer);
    // Zero is end of file and a negative result is usually an empty non-blocking pipe; both end
    // this round, and a later call tries again.
    if (n <= 0) break;
    partial_.append(buffer, static_cast<size_t>(n));
  }
  size_t newline;
  while ((newline = partial_.find('\n')) != std::string::npos) {
    lines_.push_back(partial_.substr(0, newline));
    partial_.erase(0, newline + 1);
  }
}

// The reference is to the live vector. A later drain() can append to it, which invalidates
// iterators and element references taken earlier.
const std::vector<std::string>& LaunchedApp::lines() {
  drain();
  return lines_;
}

bool LaunchedApp::waitForLine(const std::string& line, double seconds) {
  bool written = false;
  pollUntil(
      [&] {
        // Whether it has ended is asked before reading, so that everything
        // it wrote before ending is read.
        const bool ended = !running();
        drain();
        // The whole history is searched, so a line printed before the call matches at once and a
        // repeated line cannot be awaited a second time.
        written = std::find(lines_.begin(), lines_.end(), line) != lines_.end();
        return written || ended;
      },
      seconds);
  // The result of the poll is not enough, since it is also true when the process ended without
  // writing the line.
  return written;
}

// Asking also reaps. waitpid gives 0 while the child lives, its pid once it has ended, and a
// negative value when there is no such child to wait for. The last two set exited_, and from then
// on the pid is not waited for again.
bool LaunchedApp::running() {
  if (exited_ || pid_ <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_ || r < 0) exited_ = true;
  return !exited_;
}

bool LaunchedApp::waitForExit(double seconds) {
  return pollUntil([&] { return !running(); }, seconds);
}

// The child writes this file directly, so it can be read while the application is still running
// and holds what has been written up to then.
std::string LaunchedApp::stderrText() const {
  std::ifstream in(home_ + "/stderr.txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::unique_ptr<LaunchedApp> startFixture(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {VESK_FIXTURE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return LaunchedApp::start(argv);
}

std::string runCommand(const std::vector<std::string>& argv, int* exitStatus) {
  const RunResult run = runProgram(argv, {.searchPath = true});
  if (exitStatus) *exitStatus = run.status;
  return run.out;
}

// --- xprop and xwininfo ----------------------------------------------------

std::optional<XWindowFacts> xWindowFacts(unsigned long window) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  int status = -1;
  std::string info = runCommand({"xwininfo", "-id", id}, &status);
  // xwininfo fails for a window that does not exist, which is how a closed window becomes an empty
  // result.
  if (status != 0) return std::nullopt;
  XWindowFacts facts;
  facts.id = window;
  // The pattern ties the label to the start of a line, after optional spaces: from "\n  Width:
  // 120\n" the label "Width" yields "120". The label goes into the expression as it is, so it must
  // contain no regex characters.
  auto field = [&](const std::string& label) -> std::optional<std::string> {
    std::regex re("\\n\\s*" + label + ":\\s*([^\\n]*)");
    std::smatch m;
    if (!std::regex_search(info, m, re)) return std::nullopt;
    return m[1].str();
  };
  auto number = [&](const std::string& label) { return std::stoi(field(label).value_or("0")); };
  facts.x = number("Absolute upper-left X");
  facts.y = number("Absolute upper-left Y");
  facts.width = number("Width");
  facts.height = number("Height");
  facts.mapState = field("Map State").value_or("");

  // With -notype xprop prints "_NET_WM_PID = 1234" without the type in between, which is the form
  // the pattern expects. A property that is unset, or a window that closed since xwininfo ran,
  // matches nothing and leaves the optional empty.
  std::string pid = runCommand({"xprop", "-id", id, "-notype", "_NET_WM_PID"});
  std::smatch m;
  if (std::regex_search(pid, m, std::regex("_NET_WM_PID = (\\d+)"))) facts.pid = std::stol(m[1].str());
  std::string name = runCommand({"xprop", "-id", id, "-notype", "_NET_WM_NAME"});
  // The greedy match runs to the last quote on the line, so quotes inside a title remain part of
  // it, in the form xprop prints them.
  if (std::regex_search(name, m, std::regex("_NET_WM_NAME = \"(.*)\"\\n"))) facts.title = m[1].str();
  return facts;
}

std::vector<unsigned long> xRootWindows(const std::string& property) {
  std::string out = runCommand({"xprop", "-root", "-notype", property});
  std::vector<unsigned long> ids;
  // The ids follow a '#', as in "window id # 0x400001, 0x600003", which gives 4194305 and 6291459.
  // A property that is not set prints no '#', hence the empty list.
  size_t hash = out.find('#');
  if (hash == std::string::npos) return ids;
  std::regex hex("0x[0-9a-fA-F]+");
  std::string rest = out.substr(hash);
  for (std::sregex_iterator it(rest.begin(), rest.end(), hex), end; it != end; ++it) {
    ids.push_back(std::stoul(it->str(), nullptr, 16));
  }
  return ids;
}

bool setRootWindows(const std::string& property, const std::vector<unsigned long>& windows) {
  Display* d = helperDisplay();
  if (d == nullptr) return false;
  // Window is an unsigned long, the element width Xlib expects for format-32 data, so the vector
  // can be handed over directly. An empty list writes an empty property and does not delete it.
  std::vector<Window> values(windows.begin(), windows.end());
  XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, property.c_str(), False), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(values.data()), static_cast<int>(values.size()));
  // XChangeProperty only queues the request. The sync waits for the server to process it, so that
  // programs on other connections see the new value once this returns.
  XSync(d, False);
  return true;
}

bool setRootActiveWindow(unsigned long window) { return setRootWindows("_NET_ACTIVE_WINDOW", {window}); }

unsigned long rootWindow() {
  Display* d = helperDisplay();
  return d == nullptr ? 0 : DefaultRootWindow(d);
}

std::vector<std::string> xAtoms(unsigned long window, const std::string& property) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  std::string out = runCommand({"xprop", "-id", id, "-notype", property});
  std::vector<std::string> atoms;
  size_t eq = out.find(" = ");
  if (eq == std::string::npos) return atoms;
  std::regex word("[A-Z_][A-Z0-9_]*");
  // Skipping the three characters of " = " leaves the values alone; otherwise the property's own
  // name, printed before them, would be returned as the first atom.
  std::string rest = out.substr(eq + 3);
  for (std::sregex_iterator it(rest.begin(), rest.end(), word), end; it != end; ++it) atoms.push_back(it->str());
  return atoms;
}

std::string xWmState(unsigned long window) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  std::string out = runCommand({"xprop", "-id", id, "WM_STATE"});
  std::smatch m;
  // Without the property, as on a window no window manager has taken over, nothing matches and the
  // result is "".
  if (std::regex_search(out, m, std::regex("window state: (\\w+)"))) return m[1].str();
  return "";
}

// --- Client windows through Xlib ------------------------------------------

std::vector<unsigned long> mappedClientWindowsOf(pid_t pid) {
  std::vector<unsigned long> out;
  Display* d = helperDisplay();
  if (!d) return out;
  auto clients = readLongs(d, DefaultRootWindow(d), "_NET_CLIENT_LIST");
  if (!clients) return out;
  for (unsigned long w : *clients) {
    auto owner = readLongs(d, w, "_NET_WM_PID");
    // A client that sets no pid cannot be attributed to a process and is skipped.
    if (!owner || owner->empty() || static_cast<pid_t>(owner->front()) != pid) continue;
    XWindowAttributes attrs;
    // The attributes call returns zero for a window that closed after the list was read.
    // IsViewable also requires mapped ancestors, so a window inside an unmapped frame does not
    // count.
    if (XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable) out.push_back(w);
  }
  return out;
}

std::vector<unsigned long> waitForClientWindows(pid_t pid, size_t count, double seconds) {
  std::vector<unsigned long> windows;
  pollUntil(
      [&] {
        windows = mappedClientWindowsOf(pid);
        return windows.size() >= count;
      },
      seconds);
  // After a time-out this is the last list read, possibly shorter than `count`, and it may also be
  // longer, so callers have to check the size.
  return windows;
}

std::optional<unsigned long> clientWindowNamed(const std::string& title) {
  for (unsigned long w : xRootWindows("_NET_CLIENT_LIST")) {
    // This runs up to three commands per window. A window that closes in the meantime yields no
    // facts and is passed over; the first match in list order wins.
    auto facts = xWindowFacts(w);
    if (facts && facts->title == title) return w;
  }
  return std::nullopt;
}

// --- libatspi ---------------------------------------------------------------

namespace {

// Calls `f` for the registered applications in turn until it returns true. The pointer is released
// right after the call, so `f` must take its own reference to keep it.
template <class F>
void forEachApplication(F f) {
  pumpAtspi();
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return;
  // The registry's list changes as applications come and go; read it anew.
  atspi_accessible_clear_cache(desktop);
  gint count = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    // An application may leave between the count and this fetch; the others are still visited.
    if (!app) continue;
    bool stop = f(app);
    g_object_unref(app);
    if (stop) break;
  }
  g_object_unref(desktop);
}

}  // namespace

bool isRegisteredAccessible(pid_t pid) {
  bool found = false;
  forEachApplication([&](AtspiAccessible* app) {
    // Registration alone is not enough: the application must also expose at least one child.
    // `found` is overwritten on each visit, but a true value stops the walk, so a later
    // application cannot reset it.
    found = atspi_accessible_get_process_id(app, nullptr) == static_cast<guint>(pid) &&
            atspi_accessible_get_child_count(app, nullptr) > 0;
    return found;
  });
  return found;
}

bool waitForAccessible(pid_t pid, double seconds) {
  return pollUntil([&] { return isRegisteredAccessible(pid); }, seconds);
}

std::vector<AccessibleWindow> accessibleWindowsOf(pid_t pid) {
  std::vector<AccessibleWindow> out;
  forEachApplication([&](AtspiAccessible* app) {
    if (atspi_accessible_get_process_id(app, nullptr) != static_cast<guint>(pid)) return false;
    gint count = atspi_accessible_get_child_count(app, nullptr);
    for (gint i = 0; i < count; ++i) {
      AtspiAccessible* w = atspi_accessible_get_child_at_index(app, i, nullptr);
      if (!w) continue;
      AccessibleWindow window;
      // libatspi hands over an allocated string that has to be freed here. Null, on failure,
      // leaves the field empty.
      if (gchar* role = atspi_accessible_get_role_name(w, nullptr)) {
        window.role = role;
        g_free(role);
      }
      if (gchar* name = atspi_accessible_get_name(w, nullptr)) {
        window.name = name;
        g_free(name);
      }
      // An object without this interface is still listed, with zero extents, unlike in
      // collectNamed(), which leaves such elements out.
      if (AtspiComponent* component = atspi_accessible_get_component_iface(w)) {
        if (AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
          window.x = r->x, window.y = r->y, window.width = r->width, window.height = r->height;
          g_free(r);
        }
        g_object_unref(component);
      }
      out.push_back(window);
      g_object_unref(w);
    }
    return true;
  });
  return out;
}

namespace {

// Depth-first below `at`, at most kMaxDepth levels: a toolkit's tree may
// loop.
void collectNamed(AtspiAccessible* at, const std::string& role, const std::string& name, int depth,
                  std::vector<AccessibleWindow>* out) {
  constexpr int kMaxDepth = 64;
  // The application itself is depth 0, so levels 0 to 64 are examined.
  if (depth > kMaxDepth) return;
  AccessibleWindow element;
  if (gchar* r = atspi_accessible_get_role_name(at, nullptr)) {
    element.role = r;
    g_free(r);
  }
  if (gchar* n = atspi_accessible_get_name(at, nullptr)) {
    element.name = n;
    g_free(n);
  }
  if (element.role == role && element.name == name) {
    if (AtspiComponent* component = atspi_accessible_get_component_iface(at)) {
      if (AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
        element.x = r->x, element.y = r->y, element.width = r->width, element.height = r->height;
        g_free(r);
        out->push_back(element);
      }
      g_object_unref(component);
    }
  }
  // The descent goes on below a match too, so a matching element nested in another is also found.
  const gint count = atspi_accessible_get_child_count(at, nullptr);
  for (gint i = 0; i < count; ++i) {
    if (AtspiAccessible* kid = atspi_accessible_get_child_at_index(at, i, nullptr)) {
      collectNamed(kid, role, name, depth + 1, out);
      g_object_unref(kid);
    }
  }
}

}  // namespace

std::vector<AccessibleWindow> accessiblesNamed(pid_t pid, const std::string& role, const std::string& name) {
  std::vector<AccessibleWindow> out;
  forEachApplication([&](AtspiAccessible* app) {
    if (atspi_accessible_get_process_id(app, nullptr) != static_cast<guint>(pid)) return false;
    collectNamed(app, role, name, 0, &out);
    return true;
  });
  return out;
}

// --- TestWindow ---------------------------------------------------------------

TestWindow::TestWindow(const TestWindowShape& shape) : managed_(!shape.overrideRedirect) {
  // The connection belongs to this object. If it cannot be opened, id_ stays 0 and the other
  // methods check for that.
  Display* d = XOpenDisplay(nullptr);
  display_ = d;
  if (!d) return;
  XSetWindowAttributes attrs;
  std::memset(&attrs, 0, sizeof attrs);
  attrs.override_redirect = shape.overrideRedirect ? True : False;
  attrs.background_pixel = WhitePixel(d, DefaultScreen(d));
  Window w = XCreateWindow(d, DefaultRootWindow(d), shape.x, shape.y, static_cast<unsigned>(shape.width),
                           static_cast<unsigned>(shape.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel, &attrs);
  id_ = w;
  XStoreName(d, w, shape.title.c_str());
  // The title is stored twice: XStoreName fills the older WM_NAME, while this UTF-8 property is
  // the one clientWindowNamed() compares. For format 8 the length is in bytes.
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(shape.title.data()),
                  static_cast<int>(shape.title.size()));
  XClassHint classHint;
  std::string instance = "vesk-test-window", klass = "VeskTestWindow";
  classHint.res_name = instance.data();
  classHint.res_class = klass.data();
  XSetClassHint(d, w, &classHint);
  // Ask the window manager to keep the given place and size.
  XSizeHints hints;
  std::memset(&hints, 0, sizeof hints);
  hints.flags = USPosition | USSize;
  hints.x = shape.x, hints.y = shape.y, hints.width = shape.width, hints.height = shape.height;
  XSetWMNormalHints(d, w, &hints);
  if (shape.setPid) {
    // A long is needed even for a 32-bit property, because Xlib reads one long per item and would
    // read past a smaller integer.
    long pid = shape.claimedPid ? static_cast<long>(*shape.claimedPid) : getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  }
  if (!shape.types.empty()) {
    std::vector<Atom> types;
    for (const std::string& t : shape.types) types.push_back(XInternAtom(d, t.c_str(), False));
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(types.data()), static_cast<int>(types.size()));
  }
  // Mapping comes last so that the title, hints, pid and type are in place when the window manager
  // first examines the window.
  XMapRaised(d, w);
  XSync(d, False);
}

TestWindow::~TestWindow() {
  destroy();
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

void TestWindow::destroy() {
  auto* d = static_cast<Display*>(display_);
  // destroyed_ makes a second call, such as the destructor's after an explicit one, do nothing.
  // id_ is kept on purpose, so it cannot serve as that marker.
  if (d && id_ && !destroyed_) {
    XDestroyWindow(d, id_);
    XSync(d, False);
    destroyed_ = true;
  }
}

bool TestWindow::waitMapped(double seconds) {
  // Looks through the helpers' connection and not the window's own, so success means another
  // client can see the window.
  Display* d = helperDisplay();
  if (!d || !id_) return false;
  return pollUntil(
      [&] {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(d, id_, &attrs) || attrs.map_state != IsViewable) return false;
        // A window manager does not list override-redirect windows, so for those being viewable is
        // enough. A managed window can be viewable before it is listed, and both are awaited.
        if (!managed_) return true;
        auto clients = readLongs(d, DefaultRootWindow(d), "_NET_CLIENT_LIST");
        return clients && std::find(clients->begin(), clients->end(), id_) != clients->end();
      },
      seconds);
}

}  // namespace vesk::testing
