// The table of application names that the name matching answers to, shared
// by the core's own test and the tools' tests, which run it through
// uiscout's choice of application and safepress's name check: a name one
// tool finds, the other must accept.
#ifndef VESK_TOOLCORE_APP_NAME_CASES_H_
#define VESK_TOOLCORE_APP_NAME_CASES_H_

#include <optional>
#include <string>
#include <vector>

namespace vesk::toolcore::testing {

// One row of the table: the texts an application has, what is asked of it, and the verdict. Rows
// are filled by position, and the four optional texts have the same type, so swapping two of them
// here would silently change what the rows test.
struct AppNameCase {
  const char* what;
  // An absent text is std::nullopt, not "": the last row leaves out all four and must match
  // nothing.
  std::optional<std::string> name;
  std::optional<std::string> bundleId;
  // Compared by file name without its extension: ".../org.gnome.Calc.desktop" answers to
  // "org.gnome.calc", while "calc.desktop" does not find ".../calc.desktop".
  std::optional<std::string> bundleUrl;
  // Compared by file name with its extension kept, so "SOFFICE.BIN" finds ".../soffice.bin"; the
  // full path "/usr/bin/calc" finds nothing.
  std::optional<std::string> executable;
  // Handed over exactly as written: the leading space in " VESKSetup" is enough to turn a match
  // into a miss.
  std::string requested;
  bool answers;
};

// Builds the table anew on each call and returns it by value, so one test cannot alter the rows of
// another. It is inline because several test programs' sources may include this header.
inline std::vector<AppNameCase> appNameCases() {
  const std::nullopt_t none = std::nullopt;
  return {
      {"same name", "VESKSetup", none, none, none, "VESKSetup", true},
      {"other letter case", "Gtk3-Widget-Factory", none, none, none, "gtk3-widget-factory", true},
      {"a part only", "gtk3-widget-factory", none, none, none, "gtk3", false},
      {"nothing trimmed", "VESKSetup", none, none, none, " VESKSetup", false},
      {"bundle identifier", "x", "org.gtk.WidgetFactory", none, none, "ORG.GTK.WIDGETFACTORY", true},
      {"desktop file without extension", "x", none, "/usr/share/applications/org.gnome.Calc.desktop", none,
       "org.gnome.calc", true},
      {"desktop file with extension", "x", none, "/usr/share/applications/calc.desktop", none, "calc.desktop",
       false},
      {"executable file name", "x", none, none, "/usr/lib/libreoffice/program/soffice.bin", "SOFFICE.BIN", true},
      {"executable path", "x", none, none, "/usr/bin/calc", "/usr/bin/calc", false},
      {"sharp s lowers to itself, not to ss", "STRASSE", none, none, none, "straße", false},
      {"ss asked of a sharp s name", "Straße", none, none, none, "STRASSE", false},
      {"sharp s against sharp s", "STRAßE", none, none, none, "straße", true},
      {"capital sharp s lowers to sharp s", "STRAẞE", none, none, none, "straße", true},
      {"capital I is i in every locale", "ISTANBUL", none, none, none, "istanbul", true},
      {"capital I is never dotless i", "ISTANBUL", none, none, none, "ıstanbul", false},
      {"dotless i stays dotless", "ıstanbul", none, none, none, "ISTANBUL", false},
      {"dotted capital I keeps its dot", "İzmir", none, none, none, "i̇zmir", true},
      {"dotted capital I is not plain i", "İzmir", none, none, none, "izmir", false},
      {"Cyrillic", "Установка", none, none, none, "УСТАНОВКА", true},
      {"no texts at all", none, none, none, none, "x", false},
  };
}

}  // namespace vesk::toolcore::testing

#endif  // VESK_TOOLCORE_APP_NAME_CASES_H_
