/*
 * Runs pairAccessibleWindows over a table of small desktops and compares both parts of its answer,
 * the pairs and the order. Builders make the two sides of a row, fitsOf turns letters into the fit
 * matrix, and outcomes turns the resulting pairs back into short strings that can be compared with
 * the row. Whatever a row expects, its result is also checked for one system window given out
 * twice. Rows share no state, so they can be added or moved freely.
 */
#include "platform/linux/windows/window_pairing.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vesk::platform {
namespace {

// One row per accessible window, one letter per system window (front to
// back): P its place, S its size only, . nothing.
std::vector<std::vector<Fit>> fitsOf(const std::vector<std::string>& rows) {
  std::vector<std::vector<Fit>> out;
  for (const std::string& row : rows) {
    std::vector<Fit> fits;
    // Anything but a capital P or S counts as kNone. "SP" gives kSize, kPlace, of which
    // candidatesOf keeps only index 1, since a place outweighs a size.
    for (char c : row) fits.push_back(c == 'P' ? Fit::kPlace : c == 'S' ? Fit::kSize : Fit::kNone);
    out.push_back(std::move(fits));
  }
  return out;
}

// What each accessible window became: the system window's index, "?" when
// ambiguous, "-" when nothing.
std::vector<std::string> outcomes(const Pairing& p) {
  std::vector<std::string> out;
  // The index is looked at first, so "?" appears only where no system window was given.
  for (const PairResult& r : p.pairs) out.push_back(r.system ? std::to_string(*r.system) : r.ambiguous ? "?" : "-");
  return out;
}

AccessibleSide placed(std::string title = {}, bool active = false) { return {true, std::move(title), active}; }
// The rows for these hold only dots, so elimination finds them no candidate and pairUnplaced
// decides.
AccessibleSide nowhere(std::string title = {}) { return {false, std::move(title), false}; }
// Filled by position: popUp and active are neighbouring bools, so swapping them in SystemSide
// would still compile and turn every active window here into a pop-up.
SystemSide normal(std::string title = {}, bool active = false) { return {std::move(title), false, active}; }
SystemSide popUp() { return {{}, true, false}; }

// For the twins told apart by the active window, both start with candidates 0 and 1. Accessible
// window 1 and system window 0 are the active ones, so window 1 keeps only 0 and window 0 loses
// it, leaving 1: pairs "1", "0".
TEST(PairAccessibleWindows, EachAccessibleWindowIsOneSystemWindowOrSaysItCannotTell) {
  struct Case {
    const char* name;
    std::vector<AccessibleSide> accessible;
    std::vector<SystemSide> system;
    std::vector<std::string> fits;
    std::vector<std::string> pairs;
    // Holds indices of accessible windows, while pairs holds indices of system windows. Pairs "1",
    // "0" rank window 0 at 1 and window 1 at 0, so the order is 1, 0; equal ranks keep the
    // toolkit's order.
    std::vector<std::size_t> order;
  } const cases[] = {
      {"one window", {placed()}, {normal()}, {"P"}, {"0"}, {0}},
      {"creation order is not front to back", {placed(), placed()}, {normal(), normal()}, {".P", "P."}, {"1", "0"},
       {1, 0}},
      {"an open menu is no window", {placed(), placed()}, {popUp(), normal()}, {".P", "P."}, {"1", "0"}, {0}},
      {"a dialog in front of its main window, both by size only (window-relative toolkit)",
       {placed("Calculator"), placed("About")}, {normal("About"), normal("Calculator")}, {".S", "S."}, {"1", "0"},
       {1, 0}},
      {"twins: same size and title, nothing tells them apart", {placed("Doc"), placed("Doc")},
       {normal("Doc"), normal("Doc")}, {"SS", "SS"}, {"?", "?"}, {0, 1}},
      {"twins told apart by the active window", {placed("Doc"), placed("Doc", true)},
       {normal("Doc", true), normal("Doc")}, {"SS", "SS"}, {"1", "0"}, {1, 0}},
      {"twins told apart by their titles", {placed("One"), placed("Two")}, {normal("Two"), normal("One")},
       {"SS", "SS"}, {"1", "0"}, {1, 0}},
      {"two windows at one place with one title", {placed("A"), placed("A"), placed()},
       {normal("A"), popUp(), normal("A")}, {"P.P", "P.P", ".P."}, {"?", "?", "1"}, {0, 1}},
      {"a place outweighs a size, and elimination does the rest", {placed(), placed()}, {normal(), normal()},
       {"SP", "S."}, {"1", "0"}, {1, 0}},
      {"two that can only be the same window: neither is trusted", {placed(), placed(), placed()},
       {normal(), normal()}, {"P.", "P.", ".P"}, {"?", "?", "1"}, {0, 1, 2}},
      {"an active window that is none of its candidates teaches nothing", {placed({}, true), placed()},
       {normal(), normal({}, true)}, {"P.", ".P"}, {"0", "1"}, {0, 1}},
      {"two toolkit windows say they are active: no tie broken", {placed("D", true), placed("D", true)},
       {normal("D", true), normal("D")}, {"SS", "SS"}, {"?", "?"}, {0, 1}},
      {"frames on no screen are no windows", {placed(), placed(), placed()}, {normal()}, {"P", ".", "."},
       {"0", "-", "-"}, {0}},
      {"without system windows the toolkit's list stands", {placed(), placed()}, {}, {"", ""}, {"-", "-"}, {0, 1}},
      {"extents in no known form: nothing is taken for a phantom", {placed(), placed()}, {normal(), popUp()},
       {"..", ".."}, {"-", "-"}, {0, 1}},
      {"an open menu proves nothing about the main window's form", {placed(), placed()}, {popUp(), normal()},
       {"..", "P."}, {"-", "0"}, {0}},
      {"one window nowhere and one system window are one", {nowhere()}, {popUp(), normal()}, {".."}, {"1"}, {0}},
      {"one window nowhere and two system windows: no guess", {nowhere()}, {normal(), normal()}, {".."}, {"-"}, {0}},
      {"a window nowhere pairs by its title", {placed("Main"), nowhere("Save")}, {normal("Save"), normal("Main")},
       {".P", ".."}, {"1", "0"}, {1, 0}},
      {"a title two windows nowhere share pairs neither", {placed("Main"), nowhere("Save"), nowhere("Save")},
       {normal("Save"), normal("Main")}, {".P", "..", ".."}, {"1", "-", "-"}, {0, 1, 2}},
      {"ambiguous among pop-ups only is no window", {placed(), placed()}, {popUp(), popUp(), normal()},
       {"SS.", "..P"}, {"?", "2"}, {1}},
  };
  for (const Case& c : cases) {
    // All rows run through the same expectations, so only this name tells which one failed.
    SCOPED_TRACE(c.name);
    const Pairing p = pairAccessibleWindows(c.accessible, c.system, fitsOf(c.fits));
    EXPECT_EQ(outcomes(p), c.pairs);
    EXPECT_EQ(p.order, c.order);
    // Fresh for each row, as system indices start again at 0.
    std::set<std::size_t> used;
    for (const PairResult& r : p.pairs) {
      // Ambiguous results are passed over: several may rightly share a candidate.
      if (r.system) {
        EXPECT_TRUE(used.insert(*r.system).second) << "system window " << *r.system << " given twice";
      }
    }
  }
}

}  // namespace
}  // namespace vesk::platform
