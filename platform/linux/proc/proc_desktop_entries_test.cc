/*
 * Checks the desktop entry index against real files in a temporary folder, and its text, Exec and
 * environment helpers against plain values. The fixture writes entries into two data folders and
 * loads them with the home folder first, so its tests only have to ask find() with different
 * hints. The tests are tables of cases, or single lookups where two folders compete, and
 * SCOPED_TRACE names the row that failed. The last test changes the environment of the whole
 * process and puts it back before it ends.
 */
#include "platform/linux/proc/proc_desktop_entries.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

// Two data folders: "home" (more important) and "system".
class DesktopEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/vesk-desktop-entries.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    home_ = root_ + "/home";
    system_ = root_ + "/system";
    entry(system_, "gtk3-widget-factory.desktop", "Exec=gtk3-widget-factory\n");
    // The program's name, editor-bin, differs from the desktop id, so a hit on "editor-bin" can
    // only come from reading the Exec line past env and its assignment.
    entry(system_, "org.example.Editor.desktop", "Exec=env GDK_BACKEND=x11 /opt/editor/bin/editor-bin %F\n");
    entry(system_, "calc.desktop", "Exec=\"/opt/My Calc/calc\" --new\nStartupWMClass=CalcWindow\n");
    // The subfolder becomes part of the id with a dash for the slash: kde/dolphin.desktop is found
    // as "kde-dolphin".
    entry(system_, "kde/dolphin.desktop", "Exec=dolphin %u\n");
    entry(system_, "shadowed.desktop", "Exec=from-system\n");
    entry(home_, "shadowed.desktop", "Exec=from-home\n");
    entry(system_, "removed.desktop", "Exec=removed-app\n");
    // The home copy is hidden but has the same id as the system copy. It must still block that
    // one, or a lookup of "removed-app" would find the system entry.
    entry(home_, "removed.desktop", "Exec=removed-app\nHidden=true\n");
    // Keys of other groups do not count.
    entry(system_, "actions.desktop", "Exec=main-app\n[Desktop Action New]\nExec=other-app\n");
    // The order of the list is the order of importance. The last folder does not exist, so loading
    // has to pass over a missing folder and keep what the others gave.
    entries_ = DesktopEntries::load({home_, system_, root_ + "/missing"});
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes one entry file. The body follows the main group's header directly, so its keys belong
  // to that group until the body opens another one.
  void entry(const std::string& dir, const std::string& name, const std::string& body) {
    fs::path path = fs::path(dir) / "applications" / name;
    // Creates the parent of the file and not just "applications", since a name such as
    // "kde/dolphin.desktop" needs its own subfolder.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=X\n" << body;
  }

  std::string root_, home_, system_;
  DesktopEntries entries_;
};

TEST_F(DesktopEntriesTest, FindsTheEntryOfAProcessByTheFirstRuleThatMatches) {
  // The hints are, in order, the application id, the WM_CLASS pair (instance, class) and the
  // executable's name. An absent id means that find() must return nothing. Rows with two usable
  // hints point each at a different entry, so the result shows which rule came first: a class of
  // "CalcWindow" with the executable "gtk3-widget-factory" must give "calc".
  struct Case {
    const char* what;
    DesktopEntryHints hints;
    std::optional<std::string> id;
  } cases[] = {
      {"executable name is a desktop id", {std::nullopt, {}, "gtk3-widget-factory"}, "gtk3-widget-factory"},
      {"WM_CLASS class in another case", {std::nullopt, {"x", "Gtk3-widget-factory"}, std::nullopt},
       "gtk3-widget-factory"},
      {"application id is a desktop id", {"org.example.Editor", {}, std::nullopt}, "org.example.Editor"},
      {"application id beats the executable", {"org.example.Editor", {}, "gtk3-widget-factory"},
       "org.example.Editor"},
      {"StartupWMClass beats the executable", {std::nullopt, {"calcwindow", "CalcWindow"}, "gtk3-widget-factory"},
       "calc"},
      {"Exec program behind env and assignments", {std::nullopt, {}, "editor-bin"}, "org.example.Editor"},
      {"quoted Exec program with a space", {std::nullopt, {}, "calc"}, "calc"},
      {"entry in a subfolder", {std::nullopt, {}, "dolphin"}, "kde-dolphin"},
      {"only the main group's Exec", {std::nullopt, {}, "other-app"}, std::nullopt},
      {"hidden entry shadows without being found", {std::nullopt, {}, "removed-app"}, std::nullopt},
      {"unknown application id falls through", {"org.unknown.App", {}, "dolphin"}, "kde-dolphin"},
      {"nothing known", {std::nullopt, {}, "nothing"}, std::nullopt},
      {"no hints at all", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto found = entries_.find(c.hints);
    // Stops the test on a mismatch, so below this line a found entry implies an expected id and
    // *c.id can be read.
    ASSERT_EQ(found.has_value(), c.id.has_value());
    if (found) {
      EXPECT_EQ(found->id, *c.id);
    }
  }
}

TEST_F(DesktopEntriesTest, AnEntryInAMoreImportantFolderShadowsTheOther) {
  auto found = entries_.find({std::nullopt, {}, "shadowed"});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, home_ + "/applications/shadowed.desktop");
  EXPECT_EQ(found->program, "from-home");
  // Shadowing drops the less important entry as a whole: its program no longer leads to it, even
  // though no other entry has that program.
  EXPECT_FALSE(entries_.find({std::nullopt, {}, "from-system"}).has_value());
}

TEST(DesktopEntryText, ReadsTheMainGroupsKeys) {
  // A key that is absent reads as an empty string or false. In the row with "\r\n" line ends, "
  // Exec = app --x \r" must become "app --x": blanks go at the start, around the equals sign and
  // at the end, but the one inside the value stays.
  struct Case {
    const char* text;
    const char* exec;
    const char* wmClass;
    bool hidden;
  } cases[] = {
      {"[Desktop Entry]\nExec=app %U\nStartupWMClass=App\n", "app %U", "App", false},
      {"[Desktop Entry]\r\n  Exec = app --x \r\nHidden=true\r\n", "app --x", "", true},
      {"[Desktop Entry]\nHidden=True\n", "", "", false},  // only "true" is true
      {"[Desktop Entry]\nExec=app", "app", "", false},    // no newline at the end
      // Translations, comments and keys that merely start alike are not the keys.
      {"[Desktop Entry]\nExec[de]=de-app\n# Exec=commented\nExecutable=x\nExec=app\n", "app", "", false},
      // Keys outside the main group, before it or in another, do not count.
      {"Exec=before\n[Desktop Entry]\nExec=app\n[Desktop Action New]\nExec=other\nHidden=true\n", "app", "",
       false},
      {"[Desktop Entry]\nExec=first\nExec=last\n", "last", "", false},
      {"[Desktop Entry ]\nExec=app\n", "", "", false},
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const DesktopEntryFields f = parseDesktopEntryText(c.text);
    EXPECT_EQ(f.exec, c.exec);
    EXPECT_EQ(f.startupWMClass, c.wmClass);
    EXPECT_EQ(f.hidden, c.hidden);
  }
}

TEST(ExecProgramName, TakesTheProgramsFileName) {
  // The result is the last path component of the program, after quotes are taken off and env is
  // skipped with its options and assignments. In "/usr/bin/env -u X LANG=C app" the option -u
  // takes X as its argument, so X must not pass for the program. With nothing left after the
  // assignments, as in "env A=1", the name is empty.
  struct Case {
    const char* exec;
    const char* program;
  } cases[] = {
      {"gedit %U", "gedit"},
      {"/usr/bin/gedit --new-window", "gedit"},
      {"\"/opt/My App/run\" %f", "run"},
      {"env FOO=1 BAR=2 /usr/bin/app", "app"},
      {"/usr/bin/env -u X LANG=C app", "app"},
      {"", ""},
      {"env A=1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(execProgramName(c.exec), c.program);
  }
}

TEST(XdgDataDirs, FollowsTheEnvironmentWithItsDefaults) {
  // A null pointer stands for an unset variable and "" for one that is set but empty. For
  // XDG_DATA_HOME both lead to the default below HOME. Empty parts of the list are dropped, so
  // "/a::/b:" gives just /a and /b.
  struct Case {
    const char* dataHome;
    const char* dataDirs;
    std::vector<std::string> expected;
  } cases[] = {
      {nullptr, nullptr, {"/h/.local/share", "/usr/local/share", "/usr/share"}},
      {"/dh", "/a:/b", {"/dh", "/a", "/b"}},
      {"", "/a::/b:", {"/h/.local/share", "/a", "/b"}},
  };
  // The process's own values come back afterwards.
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
    const char* value = getenv(name);
    // Copied into a string because setenv may invalidate the pointer from getenv. The optional
    // keeps an unset variable apart from an empty one.
    saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  for (const Case& c : cases) {
    // A fixed HOME makes the default data folder the same on every machine.
    setenv("HOME", "/h", 1);
    c.dataHome ? setenv("XDG_DATA_HOME", c.dataHome, 1) : unsetenv("XDG_DATA_HOME");
    c.dataDirs ? setenv("XDG_DATA_DIRS", c.dataDirs, 1) : unsetenv("XDG_DATA_DIRS");
    // EXPECT and not ASSERT: a fatal failure would leave the test here and skip the restoring loop
    // below.
    EXPECT_EQ(xdgDataDirs(), c.expected);
  }
  for (const auto& [name, value] : saved) {
    value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }
}

}  // namespace
}  // namespace vesk::platform
