// The accessibility half of the Linux platform against real applications:
// gtk3-widget-factory (GTK 3) and the Qt Widgets fixture, on the private
// desktop of tests/desktop/run-in-desktop.sh. Geometry is checked against
// xwininfo, effects of actions against the applications themselves (the
// fixture reports every change on its standard output).
//
// Each suite starts its own applications and ends exactly those.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/atspi/atspi_reader.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/windows/testing/memory_window_system.h"
#include "tests/support/tool_runner.h"

namespace vesk::platform {
namespace {

using namespace std::chrono_literals;

// A Qt or GTK application acting on a request takes seconds on a 2-core
// machine that is also compiling; 30 s is far beyond that, and a poll
// returns as soon as its condition holds.
constexpr double kPollSeconds = 30;

// Polls `done` until it holds or `seconds` pass; the applications act on
// requests after they reply to them.
bool eventually(const std::function<bool()>& done, double seconds = kPollSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A program started for a test, with its standard output collected line by
// line; stopped (and waited for) when the object goes.
class Program {
 public:
  explicit Program(std::vector<std::string> argv) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, STDERR_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Program() {
    stop(SIGTERM);
    if (out_ >= 0) close(out_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }

  void stop(int signal) {
    if (pid_ <= 0 || reaped_) return;
    kill(pid_, signal);
    if (signal == SIGSTOP || signal == SIGCONT) return;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        reaped_ = true;
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }

  // Whether the program has printed this line (waiting for it a while).
  bool printed(const std::string& line, double seconds = kPollSeconds) {
    return eventually(
        [&] {
          readLines();
          for (const std::string& l : lines_) {
            if (l == line) return true;
          }
          return false;
        },
        seconds);
  }

 private:
  void readLines() {
    char buf[4096];
    ssize_t n;
    while ((n = read(out_, buf, sizeof buf)) > 0) partial_.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = partial_.find('\n')) != std::string::npos) {
      lines_.push_back(partial_.substr(0, nl));
      partial_.erase(0, nl + 1);
    }
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int out_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
};

std::optional<Value> read(Platform& p, const Element& e, const char* attribute) {
  Value v;
  if (p.copyAttributeValue(e, attribute, &v) != kAXErrorSuccess) return std::nullopt;
  return v;
}

std::string text(Platform& p, const Element& e, const char* attribute) {
  auto v = read(p, e, attribute);
  return v && v->isString() ? *v->asString() : "<none>";
}

std::vector<Element> list(Platform& p, const Element& e, const char* attribute) {
  auto v = read(p, e, attribute);
  return v ? elementList(*v).value_or(std::vector<Element>{}) : std::vector<Element>{};
}

std::vector<std::string> actions(Platform& p, const Element& e) {
  std::vector<std::string> names;
  (void)p.copyActionNames(e, &names);  // none when they cannot be read
  return names;
}

// The first element below `root`, breadth first, with this role and title.
std::optional<Element> find(Platform& p, const Element& root, const std::string& role, const std::string& title,
                            int skip = 0) {
  std::deque<Element> queue{root};
  for (int visited = 0; !queue.empty() && visited < 3000; ++visited) {
    Element e = queue.front();
    queue.pop_front();
    if (text(p, e, "AXRole") == role && text(p, e, "AXTitle") == title && skip-- == 0) return e;
    for (const Element& k : list(p, e, "AXChildren")) queue.push_back(k);
  }
  return std::nullopt;
}

struct XGeometry {
  int x, y, width, height;
};

std::string runCommand(const std::vector<std::string>& argv) {
  return vesk::testing::runProgram(argv, {.searchPath = true}).out;
}

// Absolute geometry of every visible X window of the process, as xwininfo
// reports it.
std::vector<XGeometry> xGeometries(pid_t pid) {
  std::vector<XGeometry> out;
  std::string ids = runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
  size_t pos = 0;
  while (pos < ids.size()) {
    size_t end = ids.find('\n', pos);
    std::string id = ids.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? ids.size() : end + 1;
    if (id.empty()) continue;
    std::string info = runCommand({"xwininfo", "-id", id});
    auto field = [&](const char* name) {
      size_t at = info.find(name);
      return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(name));
    };
    out.push_back({field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                   field("Height:")});
  }
  return out;
}

// Reads may share facts fetched up to atspi::kFreshFor earlier; waiting
// that long makes the next read of anything ask the application.
void letSharedFactsExpire() { std::this_thread::sleep_for(atspi::kFreshFor + 100ms); }

bool near(double a, double b) { return std::fabs(a - b) <= 2.0; }

// Whether xwininfo shows a window of the process where the accessible
// window says it is.
bool xAgrees(Platform& p, pid_t pid, const Element& window) {
  auto pos = read(p, window, "AXPosition");
  auto size = read(p, window, "AXSize");
  if (!pos || !pos->isPoint() || !size || !size->isSize()) return false;
  for (const XGeometry& g : xGeometries(pid)) {
    if (near(g.x, pos->asPoint()->x) && near(g.y, pos->asPoint()->y) && near(g.width, size->asSize()->width) &&
        near(g.height, size->asSize()->height)) {
      return true;
    }
  }
  return false;
}

// The application's element once it shows a window.
Element applicationOf(Platform& p, pid_t pid) {
  Element app;
  eventually([&] {
    app = p.createApplication(pid);
    return !list(p, app, "AXWindows").empty();
  }, 30);
  return app;
}

const char* fixturePath() {
  const char* path = std::getenv("VESK_FIXTURE");
  return path != nullptr ? path : "vesk-fixture";
}

// ---------------------------------------------------------------------------
// GTK 3: gtk3-widget-factory.

class GtkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform_ = new LinuxPlatform;
    app_ = new Program({"gtk3-widget-factory"});
    application_ = new Element(applicationOf(*platform_, app_->pid()));
  }
  static void TearDownTestSuite() {
    delete application_;
    delete app_;
    delete platform_;
    application_ = nullptr;
    app_ = nullptr;
    platform_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(list(p(), app(), "AXWindows").empty()) << "gtk3-widget-factory never showed a window";
  }
  static Platform& p() { return *platform_; }
  static const Element& app() { return *application_; }
  static Element window() { return list(p(), app(), "AXWindows").at(0); }

  static inline LinuxPlatform* platform_ = nullptr;
  static inline Program* app_ = nullptr;
  static inline Element* application_ = nullptr;
};

TEST_F(GtkTest, ApplicationAndWindowHangTogether) {
  EXPECT_EQ(text(p(), app(), "AXRole"), "AXApplication");
  EXPECT_EQ(text(p(), app(), "AXTitle"), "gtk3-widget-factory");
  Element w = window();
  EXPECT_EQ(text(p(), w, "AXRole"), "AXWindow");
  EXPECT_EQ(text(p(), w, "AXSubrole"), "AXStandardWindow");
  EXPECT_EQ(read(p(), w, "AXParent"), Value(app()));
  std::vector<Element> kids = list(p(), app(), "AXChildren");
  EXPECT_NE(std::find(kids.begin(), kids.end(), w), kids.end());
  pid_t owner = 0;
  EXPECT_EQ(p().getPid(w, &owner), kAXErrorSuccess);
  EXPECT_EQ(owner, app_->pid());
  EXPECT_EQ(p().getPid(app(), &owner), kAXErrorSuccess);
  EXPECT_EQ(owner, app_->pid());
  EXPECT_EQ(actions(p(), w), std::vector<std::string>{"AXRaise"});
}

TEST_F(GtkTest, WindowGeometryMatchesXwininfo) { EXPECT_TRUE(xAgrees(p(), app_->pid(), window())); }

TEST_F(GtkTest, ButtonsAndTogglesReadWithTheirState) {
  auto minimize = find(p(), window(), "AXButton", "Minimize");
  ASSERT_TRUE(minimize);
  EXPECT_EQ(actions(p(), *minimize), std::vector<std::string>{"AXPress"});
  EXPECT_EQ(read(p(), *minimize, "AXEnabled"), Value(true));
  EXPECT_EQ(read(p(), *minimize, "AXFocused"), Value(false));
  EXPECT_EQ(read(p(), *minimize, "AXValue"), std::nullopt);

  // The first page switcher is selected, the second is not.
  auto page1 = find(p(), window(), "AXRadioButton", "Page 1");
  auto page2 = find(p(), window(), "AXRadioButton", "Page 2");
  ASSERT_TRUE(page1 && page2);
  EXPECT_EQ(read(p(), *page1, "AXValue"), Value(1));
  EXPECT_EQ(read(p(), *page2, "AXValue"), Value(0));

  auto menu = find(p(), window(), "AXCheckBox", "Menu");
  ASSERT_TRUE(menu);
  EXPECT_EQ(text(p(), *menu, "AXSubrole"), "AXToggle");
}

TEST_F(GtkTest, EntriesAndSpinButtonsReadTheirValues) {
  // The page's spin buttons: an enabled one at 50, a disabled one.
  auto spin = find(p(), window(), "AXIncrementor", "");
  auto disabledSpin = find(p(), window(), "AXIncrementor", "", 1);
  ASSERT_TRUE(spin && disabledSpin);
  EXPECT_EQ(read(p(), *spin, "AXValue"), Value(50));
  EXPECT_EQ(read(p(), *spin, "AXEnabled"), Value(true));
  EXPECT_EQ(read(p(), *disabledSpin, "AXEnabled"), Value(false));
  EXPECT_EQ(actions(p(), *spin), std::vector<std::string>{"AXConfirm"});

  // GTK would show the text in the box and keep its number; a disabled box
  // is not the user's to change.
  EXPECT_EQ(p().setAttributeValue(*spin, "AXValue", Value("fifty")), kAXErrorIllegalArgument);
  EXPECT_EQ(p().setAttributeValue(*disabledSpin, "AXValue", Value("7")), kAXErrorAttributeUnsupported);
  EXPECT_EQ(read(p(), *spin, "AXValue"), Value(50));
  EXPECT_EQ(read(p(), *disabledSpin, "AXValue"), Value(0));
}

TEST_F(GtkTest, APressOnAButtonNobodyCanSeeIsRefused) {
  // A button of a pop-over that is not open: GTK would accept the press
  // and carry it out unseen.
  auto busy = find(p(), app(), "AXButton", "Get Busy");
  ASSERT_TRUE(busy);
  EXPECT_EQ(actions(p(), *busy), std::vector<std::string>{"AXPress"});
  EXPECT_EQ(read(p(), *busy, "AXEnabled"), Value(true));
  EXPECT_EQ(p().performAction(*busy, "AXPress"), kAXErrorCannotComplete);
}

TEST_F(GtkTest, SettingAnEntryReadsBackAndPressingACheckBoxToggles) {
  // The third text field of the page is an enabled plain entry.
  std::optional<Element> entry;
  for (int i = 0; i < 6 && !entry; ++i) {
    auto candidate = find(p(), window(), "AXTextField", "", i);
    if (candidate && read(p(), *candidate, "AXEnabled") == Value(true) &&
        text(p(), *candidate, "AXValue") == "entry") {
      entry = candidate;
    }
  }
  ASSERT_TRUE(entry);
  EXPECT_EQ(p().setAttributeValue(*entry, "AXValue", Value("typed by vesk")), kAXErrorSuccess);
  EXPECT_TRUE(eventually([&] { return text(p(), *entry, "AXValue") == "typed by vesk"; }));
  EXPECT_EQ(p().setAttributeValue(*entry, "AXValue", Value(3)), kAXErrorIllegalArgument);

  EXPECT_EQ(p().setAttributeValue(*entry, "AXFocused", Value(true)), kAXErrorSuccess);
  EXPECT_TRUE(eventually([&] { return read(p(), *entry, "AXFocused") == Value(true); }));

  // Some of the page's check boxes are disabled: GTK accepts a press on
  // those and ignores it.
  std::optional<Element> box;
  for (int i = 0; i < 6 && !box; ++i) {
    auto candidate = find(p(), window(), "AXCheckBox", "checkbutton", i);
    if (candidate && read(p(), *candidate, "AXEnabled") == Value(true)) box = candidate;
  }
  ASSERT_TRUE(box);
  auto before = read(p(), *box, "AXValue");
  ASSERT_TRUE(before && before->isInt());
  Value flipped(*before->asInt() == 0 ? 1 : 0);
  EXPECT_EQ(p().performAction(*box, "AXPress"), kAXErrorSuccess);
  EXPECT_TRUE(eventually([&] { return read(p(), *box, "AXValue") == flipped; }));
  // Setting the state it already has changes nothing.
  EXPECT_EQ(p().setAttributeValue(*box, "AXValue", flipped), kAXErrorSuccess);
  EXPECT_EQ(p().setAttributeValue(*box, "AXValue", *before), kAXErrorSuccess);
  EXPECT_TRUE(eventually([&] { return read(p(), *box, "AXValue") == *before; }));
}

TEST_F(GtkTest, UnknownAttributesAndActions) {
  EXPECT_EQ(read(p(), window(), "AXNoSuchThing"), std::nullopt);
  Value v;
  EXPECT_EQ(p().copyAttributeValue(window(), "AXNoSuchThing", &v), kAXErrorAttributeUnsupported);
  EXPECT_EQ(p().copyAttributeValue(app(), "AXPosition", &v), kAXErrorAttributeUnsupported);
  EXPECT_EQ(p().copyAttributeValue(app(), "AXParent", &v), kAXErrorNoValue);
  EXPECT_EQ(p().performAction(window(), "AXPress"), kAXErrorActionUnsupported);
  // Closed pop-up menus are nowhere on screen: no position at all.
  auto item = find(p(), window(), "AXMenuItem", "Donald Duck");
  ASSERT_TRUE(item);
  EXPECT_EQ(p().copyAttributeValue(*item, "AXPosition", &v), kAXErrorNoValue);
  EXPECT_EQ(p().copyAttributeValue(*item, "AXSize", &v), kAXErrorNoValue);
}

// Runs last of the GTK cases: an opened list keeps its items placed after it
// closes.
// A combo box's open list is a top-level accessible window of GTK's, and an
// override-redirect window to X11; it is none of the application's windows.
TEST_F(GtkTest, AnOpenComboListIsNoWindow) {
  const std::vector<Element> before = list(p(), app(), "AXWindows");
  ASSERT_EQ(before.size(), 1u);
  std::optional<Element> combo;
  std::deque<Element> queue{before.front()};
  for (int visited = 0; !combo && !queue.empty() && visited < 3000; ++visited) {
    Element e = queue.front();
    queue.pop_front();
    if (text(p(), e, "AXRole") == "AXPopUpButton" && read(p(), e, "AXPosition")) combo = e;
    for (const Element& k : list(p(), e, "AXChildren")) queue.push_back(k);
  }
  ASSERT_TRUE(combo) << "no combo box shown";
  std::vector<std::string> offered = actions(p(), *combo);
  const bool showMenu = std::find(offered.begin(), offered.end(), "AXShowMenu") != offered.end();
  ASSERT_EQ(p().performAction(*combo, showMenu ? "AXShowMenu" : "AXPress"), kAXErrorSuccess);

  WindowSystem& windows = platform_->windowSystem();
  auto popUpShown = [&] {
    for (const StackedWindow& w : windows.stackOf(app_->pid())) {
      if (w.popUp) return true;
    }
    return false;
  };
  ASSERT_TRUE(eventually(popUpShown)) << "the list never opened";
  letSharedFactsExpire();
  // GTK lists the open list among its top-level objects...
  EXPECT_GT(list(p(), app(), "AXChildren").size(), before.size());
  // ...and the application still has its one window.
  EXPECT_EQ(list(p(), app(), "AXWindows"), before);

  runCommand({"xdotool", "key", "Escape"});
  EXPECT_TRUE(eventually([&] { return !popUpShown(); }));
}

// ---------------------------------------------------------------------------
// Qt Widgets: the fixture.

class QtTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform_ = new LinuxPlatform;
    fixture_ = new Program({fixturePath(), "--position", "60,80", "--size", "480,420"});
    application_ = new Element(applicationOf(*platform_, fixture_->pid()));
  }
  static void TearDownTestSuite() {
    delete application_;
    delete fixture_;
    delete platform_;
    application_ = nullptr;
    fixture_ = nullptr;
    platform_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(list(p(), app(), "AXWindows").empty()) << "the fixture never showed a window";
  }
  static Platform& p() { return *platform_; }
  static const Element& app() { return *application_; }
  static Element window() { return list(p(), app(), "AXWindows").at(0); }

  static inline LinuxPlatform* platform_ = nullptr;
  static inline Program* fixture_ = nullptr;
  static inline Element* application_ = nullptr;
};

TEST_F(QtTest, PressingTheButtonCountsInTheApplication) {
  auto button = find(p(), window(), "AXButton", "Press me");
  ASSERT_TRUE(button);
  EXPECT_EQ(actions(p(), *button), (std::vector<std::string>{"AXPress", "AXSetFocus"}));
  EXPECT_EQ(read(p(), *button, "AXEnabled"), Value(true));
  EXPECT_EQ(p().performAction(*button, "AXPress"), kAXErrorSuccess);
  EXPECT_TRUE(fixture_->printed("pressed 1"));
  EXPECT_TRUE(eventually([&] { return find(p(), window(), "AXStaticText", "Presses: 1").has_value(); }));
  auto label = find(p(), window(), "AXStaticText", "Presses: 1");
  ASSERT_TRUE(label);
  EXPECT_EQ(text(p(), *label, "AXValue"), "Presses: 1");

  auto disabled = find(p(), window(), "AXButton", "Disabled");
  ASSERT_TRUE(disabled);
  EXPECT_EQ(read(p(), *disabled, "AXEnabled"), Value(false));
  EXPECT_EQ(p().performAction(*disabled, "AXPress"), kAXErrorActionUnsupported);
}

TEST_F(QtTest, SettingValuesReachesTheApplication) {
  auto entry = find(p(), window(), "AXTextField", "Name entry");
  ASSERT_TRUE(entry);
  EXPECT_EQ(p().setAttributeValue(*entry, "AXValue", Value("hello")), kAXErrorSuccess);
  EXPECT_TRUE(fixture_->printed("text hello"));
  EXPECT_TRUE(eventually([&] { return text(p(), *entry, "AXValue") == "hello"; }));

  auto remember = find(p(), window(), "AXCheckBox", "Remember");
  ASSERT_TRUE(remember);
  EXPECT_EQ(p().setAttributeValue(*remember, "AXValue", Value(true)), kAXErrorSuccess);
  EXPECT_TRUE(fixture_->printed("remember 1"));
  EXPECT_TRUE(eventually([&] { return read(p(), *remember, "AXValue") == Value(1); }));

  auto level = find(p(), window(), "AXSlider", "Level");
  ASSERT_TRUE(level);
  EXPECT_EQ(p().setAttributeValue(*level, "AXValue", Value("42")), kAXErrorSuccess);
  EXPECT_TRUE(fixture_->printed("slider 42"));
  EXPECT_TRUE(eventually([&] { return read(p(), *level, "AXValue") == Value(42); }));
  EXPECT_EQ(p().setAttributeValue(*level, "AXValue", Value("forty")), kAXErrorIllegalArgument);
  EXPECT_EQ(p().setAttributeValue(*level, "AXValue", Value(List{})), kAXErrorIllegalArgument);
}

// The fixture with controls a tool must not report as operated.
class QtUnusableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform_ = new LinuxPlatform;
    fixture_ = new Program({fixturePath(), "--unusable-controls", "--position", "80,60", "--size", "480,560"});
    application_ = new Element(applicationOf(*platform_, fixture_->pid()));
  }
  static void TearDownTestSuite() {
    delete application_;
    delete fixture_;
    delete platform_;
    application_ = nullptr;
    fixture_ = nullptr;
    platform_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(list(p(), app(), "AXWindows").empty()) << "the fixture never showed a window";
  }
  static Platform& p() { return *platform_; }
  static const Element& app() { return *application_; }
  static Element window() { return list(p(), app(), "AXWindows").at(0); }

  static inline LinuxPlatform* platform_ = nullptr;
  static inline Program* fixture_ = nullptr;
  static inline Element* application_ = nullptr;
};

TEST_F(QtUnusableTest, PressesOnButtonsNobodyCanSeeAreRefused) {
  for (const char* title : {"Hidden", "Squeezed"}) {
    SCOPED_TRACE(title);
    auto button = find(p(), window(), "AXButton", title);
    ASSERT_TRUE(button);
    // Offered and enabled: only where it is decides.
    EXPECT_EQ(actions(p(), *button), (std::vector<std::string>{"AXPress", "AXSetFocus"}));
    EXPECT_EQ(read(p(), *button, "AXEnabled"), Value(true));
    EXPECT_EQ(p().performAction(*button, "AXPress"), kAXErrorCannotComplete);
  }
  // Qt carries out presses in order: once a later one has arrived, a
  // refused one that had been sent would have too.
  auto shown = find(p(), window(), "AXButton", "Press me");
  ASSERT_TRUE(shown);
  EXPECT_EQ(p().performAction(*shown, "AXPress"), kAXErrorSuccess);
  EXPECT_TRUE(fixture_->printed("pressed 1"));
  EXPECT_FALSE(fixture_->printed("hidden pressed", 0));
  EXPECT_FALSE(fixture_->printed("squeezed pressed", 0));
}

TEST_F(QtUnusableTest, ANumberFieldTakesNumbersOnlyAndADisabledOneNothing) {
  auto digits = find(p(), window(), "AXIncrementor", "Digits");
  auto precision = find(p(), window(), "AXIncrementor", "Precision");
  ASSERT_TRUE(digits && precision);
  EXPECT_EQ(read(p(), *digits, "AXValue"), Value(15));
  struct Case {
    const char* text;
    AXError expected;
  } const refused[] = {
      {"abc", kAXErrorIllegalArgument},
      {"12abc", kAXErrorIllegalArgument},
      {"", kAXErrorIllegalArgument},
      // Qt would clamp it to 50 and show a change nobody asked for.
      {"51", kAXErrorIllegalArgument},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(p().setAttributeValue(*digits, "AXValue", Value(c.text)), c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(read(p(), *digits, "AXValue"), Value(15));
  EXPECT_EQ(p().setAttributeValue(*digits, "AXValue", Value("42")), kAXErrorSuccess);
  // Success means the value has been read back as asked.
  EXPECT_EQ(read(p(), *digits, "AXValue"), Value(42));
  EXPECT_TRUE(fixture_->printed("digits 42"));

  EXPECT_EQ(read(p(), *precision, "AXEnabled"), Value(false));
  EXPECT_EQ(p().setAttributeValue(*precision, "AXValue", Value("5")), kAXErrorAttributeUnsupported);
  EXPECT_EQ(read(p(), *precision, "AXValue"), Value(3));
}

TEST_F(QtUnusableTest, ACheckBoxIsSetBothWaysAndReadsBackAsAsked) {
  auto remember = find(p(), window(), "AXCheckBox", "Remember");
  ASSERT_TRUE(remember);
  for (const char* want : {"1", "0"}) {
    SCOPED_TRACE(want);
    EXPECT_EQ(p().setAttributeValue(*remember, "AXValue", Value(want)), kAXErrorSuccess);
    EXPECT_EQ(read(p(), *remember, "AXValue"), Value(std::string(want) == "1" ? 1 : 0));
    EXPECT_TRUE(fixture_->printed(std::string("remember ") + want));
  }
}

TEST_F(QtTest, WindowMovesResizesAndMinimisesThroughTheWindowManager) {
  Element w = window();
  EXPECT_EQ(text(p(), w, "AXTitle"), "VESK Fixture");
  EXPECT_TRUE(xAgrees(p(), fixture_->pid(), w));

  EXPECT_EQ(p().setAttributeValue(w, "AXPosition", Value(Point{150, 170})), kAXErrorSuccess);
  EXPECT_TRUE(eventually([&] { return read(p(), w, "AXPosition") == Value(Point{150, 170}); }));
  EXPECT_EQ(p().setAttributeValue(w, "AXSize", Value(Size{520, 440})), kAXErrorSuccess);
  EXPECT_TRUE(eventually([&] { return read(p(), w, "AXSize") == Value(Size{520, 440}); }));
  EXPECT_TRUE(eventually([&] { return xAgrees(p(), fixture_->pid(), w); }));
  EXPECT_EQ(p().setAttributeValue(w, "AXPosition", Value(Size{1, 2})), kAXErrorIllegalArgument);

  EXPECT_EQ(p().performAction(w, "AXRaise"), kAXErrorSuccess);

  EXPECT_EQ(read(p(), w, "AXMinimized"), Value(false));
  EXPECT_EQ(p().setAttributeValue(w, "AXMinimized", Value(true)), kAXErrorSuccess);
  EXPECT_TRUE(eventually([&] { return read(p(), w, "AXMinimized") == Value(true); }));
  // A minimised window is still one of the application's windows.
  EXPECT_EQ(list(p(), app(), "AXWindows"), std::vector<Element>{w});
  EXPECT_EQ(p().setAttributeValue(w, "AXMinimized", Value(false)), kAXErrorSuccess);
  EXPECT_TRUE(eventually([&] { return read(p(), w, "AXMinimized") == Value(false); }));
  EXPECT_TRUE(eventually([&] { return xAgrees(p(), fixture_->pid(), w); }));
  EXPECT_EQ(p().performAction(w, "AXRaise"), kAXErrorSuccess);

  auto button = find(p(), w, "AXButton", "Press me");
  ASSERT_TRUE(button);
  Value v;
  EXPECT_EQ(p().copyAttributeValue(*button, "AXMinimized", &v), kAXErrorAttributeUnsupported);
}

TEST_F(QtTest, AHungApplicationTimesOutAndRecovers) {
  Element w = window();
  fixture_->stop(SIGSTOP);
  letSharedFactsExpire();
  Value v;
  EXPECT_EQ(p().copyAttributeValue(w, "AXTitle", &v), kAXErrorCannotComplete);
  // Further calls give up at once instead of waiting again.
  EXPECT_EQ(p().copyAttributeValue(w, "AXChildren", &v), kAXErrorCannotComplete);
  EXPECT_EQ(p().performAction(w, "AXRaise"), kAXErrorCannotComplete);
  fixture_->stop(SIGCONT);
  EXPECT_TRUE(eventually([&] { return text(p(), w, "AXTitle") == "VESK Fixture"; }));
}

TEST(AtspiElementsTest, AKilledApplicationsElementsAreInvalid) {
  // Qt is reached through the bus daemon only, GTK (after a few calls)
  // through its own socket: both must notice the end.
  struct Case {
    std::vector<std::string> argv;
    const char* button;
  } const cases[] = {
      {{fixturePath(), "--title", "Doomed"}, "Press me"},
      {{"gtk3-widget-factory"}, "Minimize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    LinuxPlatform p;
    auto program = std::make_unique<Program>(c.argv);
    Element app = applicationOf(p, program->pid());
    std::vector<Element> windows = list(p, app, "AXWindows");
    ASSERT_EQ(windows.size(), 1u);
    auto button = find(p, windows[0], "AXButton", c.button);
    ASSERT_TRUE(button);
    program->stop(SIGKILL);
    letSharedFactsExpire();

    for (const Element& e : {app, windows[0], *button}) {
      Value v;
      EXPECT_EQ(p.copyAttributeValue(e, "AXRole", &v), kAXErrorInvalidUIElement);
      EXPECT_EQ(p.copyAttributeValue(e, "AXTitle", &v), kAXErrorInvalidUIElement);
      EXPECT_EQ(p.copyAttributeValue(e, "AXChildren", &v), kAXErrorInvalidUIElement);
      std::vector<std::string> names;
      EXPECT_EQ(p.copyActionNames(e, &names), kAXErrorInvalidUIElement);
      EXPECT_EQ(p.performAction(e, "AXPress"), kAXErrorInvalidUIElement);
    }
  }
}

TEST(AtspiElementsTest, ElementsThatNameNoObjectFailEveryCall) {
  LinuxPlatform p;
  Program sleeper({"sleep", "30"});
  const Element nobodies[] = {
      p.createApplication(sleeper.pid()),
      // An owner that never was, and references no bus would accept.
      Element(":1.99999/org/a11y/atspi/accessible/1"),
      Element("no bus name/org/a11y/atspi/accessible/1"),
      Element(":1.2/org//a11y"),
  };
  for (const Element& nobody : nobodies) {
    SCOPED_TRACE(nobody.identity());
    Value v;
    for (const char* a : {"AXRole", "AXTitle", "AXWindows", "AXChildren"}) {
      EXPECT_EQ(p.copyAttributeValue(nobody, a, &v), kAXErrorInvalidUIElement) << a;
    }
    std::vector<std::string> names;
    EXPECT_EQ(p.copyActionNames(nobody, &names), kAXErrorInvalidUIElement);
    EXPECT_EQ(p.performAction(nobody, "AXRaise"), kAXErrorInvalidUIElement);
    EXPECT_EQ(p.setAttributeValue(nobody, "AXPosition", Value(Point{1, 1})), kAXErrorInvalidUIElement);
  }
  pid_t pid = 0;
  EXPECT_EQ(p.getPid(nobodies[0], &pid), kAXErrorInvalidUIElement);
  EXPECT_TRUE(p.isProcessTrusted());
}

// An application's windows come front to back, as the window manager
// stacks them, whichever was created first.
TEST(AtspiWindowOrderTest, WindowsComeFrontToBack) {
  LinuxPlatform p;
  Program fixture({fixturePath(), "--open-second", "--position", "40,40", "--title", "Order one", "--second-title",
                   "Order two"});
  Element app = applicationOf(p, fixture.pid());
  auto titles = [&] {
    std::vector<std::string> out;
    for (const Element& w : list(p, app, "AXWindows")) out.push_back(text(p, w, "AXTitle"));
    return out;
  };
  ASSERT_TRUE(eventually([&] { return titles().size() == 2; })) << "the second window never showed";
  for (const char* front : {"Order one", "Order two", "Order one"}) {
    SCOPED_TRACE(front);
    std::optional<Element> target;
    for (const Element& w : list(p, app, "AXWindows")) {
      if (text(p, w, "AXTitle") == front) target = w;
    }
    ASSERT_TRUE(target);
    ASSERT_EQ(p.performAction(*target, "AXRaise"), kAXErrorSuccess);
    EXPECT_TRUE(eventually([&] {
      letSharedFactsExpire();
      std::vector<std::string> now = titles();
      return now.size() == 2 && now.front() == front;
    })) << ::testing::PrintToString(titles());
  }
}

TEST(AtspiTrustTest, WithoutABusNothingIsTrustedAndEveryCallIsRefused) {
  std::string saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vesk-bus", 1);
  MemoryWindowSystem windows;  // none: none are needed
  AtspiAccessibility ax(windows);
  bool trusted = ax.isProcessTrusted();
  Element app = ax.createApplication(getpid());
  Value v;
  AXError placeholder = ax.copyAttributeValue(app, "AXRole", &v);
  AXError object = ax.copyAttributeValue(Element(":1.1/org/a11y/atspi/accessible/root"), "AXRole", &v);
  std::map<pid_t, std::optional<std::string>> apps = ax.registeredApplications();
  setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);

  EXPECT_FALSE(trusted);
  EXPECT_EQ(placeholder, kAXErrorAPIDisabled);
  EXPECT_EQ(object, kAXErrorAPIDisabled);
  EXPECT_TRUE(apps.empty());
}

// The socket path of a "unix:path=..." bus address; empty for any other kind.
std::string socketPathOf(const std::string& address) {
  const std::string prefix = "unix:path=";
  if (address.rfind(prefix, 0) != 0) return "";
  std::string rest = address.substr(prefix.size());
  return rest.substr(0, rest.find(','));
}

// Without DBUS_SESSION_BUS_ADDRESS the session bus is $XDG_RUNTIME_DIR/bus
// or none; a bus that accepts the connection but never answers is none too,
// and is given up on instead of waited for (the case hangs otherwise).
TEST(AtspiTrustTest, SessionBusFromItsAddressOrTheRuntimeFolder) {
  const std::string saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string savedRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string busSocket = socketPathOf(saved);
  // run-in-desktop.sh's session bus always listens on a socket path; any
  // other bus would leave this case checking nothing.
  ASSERT_FALSE(busSocket.empty()) << "the session bus is not at a socket path: " << saved;
  char folder[] = "/tmp/vesk-runtime-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string runtime = folder;
  ASSERT_EQ(symlink(busSocket.c_str(), (runtime + "/bus").c_str()), 0);
  // Listening, so connecting succeeds, but never accepted nor read.
  const std::string mutePath = runtime + "/mute";
  int mute = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strncpy(sa.sun_path, mutePath.c_str(), sizeof(sa.sun_path) - 1);
  ASSERT_EQ(bind(mute, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
  ASSERT_EQ(listen(mute, 4), 0);

  // An address may name a program for libdbus to start; none may ever run.
  const std::string marker = runtime + "/started";
  const std::string starter = "unixexec:path=/bin/sh,argv1=-c,argv2=touch%20" + marker;
  struct Case {
    const char* what;
    std::optional<std::string> address;  // nothing: unset
    std::string runtime;
    bool trusted;
  } const cases[] = {
      {"the runtime folder's bus", std::nullopt, runtime, true},
      {"no address and no bus in the runtime folder", std::nullopt, "/nonexistent", false},
      {"a bus that never answers", "unix:path=" + mutePath, runtime, false},
      {"an address that starts a program", starter, "/nonexistent", false},
      {"a program, then the bus", starter + ";" + saved, "/nonexistent", true},
      {"an address that starts a bus: the runtime folder's bus", std::string("autolaunch:"), runtime, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.address) {
      setenv("DBUS_SESSION_BUS_ADDRESS", c.address->c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
    MemoryWindowSystem windows;
    AtspiAccessibility ax(windows);
    const bool trusted = ax.isProcessTrusted();
    Value v;
    const AXError desktop = ax.copyAttributeValue(Element(":1.1/org/a11y/atspi/accessible/root"), "AXRole", &v);
    setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    EXPECT_EQ(trusted, c.trusted);
    if (!c.trusted) {
      EXPECT_EQ(desktop, kAXErrorAPIDisabled);
    }
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "a program named by the address was started";
  }
  close(mute);
  unlink(mutePath.c_str());
  unlink((runtime + "/bus").c_str());
  unlink(marker.c_str());
  rmdir(folder);
}

// Last: it switches accessibility off for the session and on again.
TEST(AtspiTrustTest, TrustFollowsTheSessionsAccessibilitySwitch) {
  auto setEnabled = [](bool on) {
    std::string command =
        "dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus "
        "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:";
    return std::system((command + (on ? "true" : "false") + " >/dev/null").c_str()) == 0;
  };
  ASSERT_TRUE(setEnabled(false));
  bool offSeen = LinuxPlatform().isProcessTrusted();
  ASSERT_TRUE(setEnabled(true));
  EXPECT_FALSE(offSeen);
  EXPECT_TRUE(LinuxPlatform().isProcessTrusted());
}

}  // namespace
}  // namespace vesk::platform
