/*
 * Starts from a world in which the press is valid, changes it and compares the reply with the
 * expected error word or press. The first table changes the world before the run and so meets the
 * words of the first round of checks; the second does it from a hook inside the run, where every
 * refusal has the same word. Both end in expectOutcome, which also looks at what the fake
 * recorded. The other tests follow the number and order of platform calls and the reply to a press
 * that fails.
 */
#include "safepress/verify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "safepress/testing/test_world.h"

namespace vesk::safepress {
namespace {

using nlohmann::json;
using platform::FakeNode;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::Value;
using testing::PressWorld;

// Stands beside the error words in a table's outcome column. Outcomes are held as std::string, so
// the comparison with it goes by content and not by pointer.
constexpr const char* kPressed = "pressed";

struct Case {
  const char* name;
  // Gets a world of its own. The first table calls it before the run, the second in the middle of
  // one, so a change there must work through the fake and not through the expected identity.
  std::function<void(PressWorld&)> change;
  std::string outcome;  // an error word, or kPressed
};

// Runs the case and checks the reply against its outcome; a refusal must
// leave the target untouched.
void expectOutcome(PressWorld& world, const std::string& outcome) {
  const ToolReply reply = world.run();
  const json parsed = json::parse(reply.json);
  if (outcome == kPressed) {
    // Parsed values are compared, so key order and spacing do not matter, but a missing or
    // additional key fails.
    EXPECT_EQ(parsed, json({{"ok", true}, {"mutationPerformed", true}, {"errorCode", 0}, {"pid", PressWorld::kPid},
                            {"windowId", PressWorld::kWindowId}}));
    EXPECT_EQ(reply.status, 0);
    // ASSERT leaves the function when the count is wrong, which keeps the index 0 below valid. The
    // loop over the cases goes on with the next one.
    ASSERT_EQ(world.fake.performed().size(), 1u);
    EXPECT_EQ(world.fake.performed()[0].action, "AXPress");
  } else {
    EXPECT_EQ(parsed, json({{"ok", false}, {"mutationPerformed", false}, {"error", outcome}}));
    EXPECT_EQ(reply.status, 12);
    EXPECT_TRUE(world.fake.performed().empty());
  }
  // This holds for presses and refusals alike. Changes made by the cases through the fake nodes do
  // not show up in this record; a write through the platform would.
  EXPECT_TRUE(world.fake.sets().empty());
}

std::string repeat(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(SafepressVerify, EachStepRefusesWithItsWord) {
  // 10 letters times 60 are 600 units. All are ASCII, so the byte positions used by substr below
  // are also UTF-16 positions.
  const std::string title600 = repeat("abcdefghij", 60);
  const std::vector<Case> cases = {
      {"untouched world", [](PressWorld&) {}, kPressed},
      // 1. Application.
      {"no application with the pid", [](PressWorld& w) { w.expected.pid = 4243; }, kAppPidNotFound},
      {"application has quit", [](PressWorld& w) { w.app->terminate(); }, kAppPidNotFound},
      // 2. Name.
      {"localized name in another case", [](PressWorld& w) { w.expected.app = "fIXTURE"; }, kPressed},
      {"bundle identifier", [](PressWorld& w) { w.expected.app = "ORG.vesk.fixture"; }, kPressed},
      {"bundle file name without extension", [](PressWorld& w) { w.expected.app = "org.vesk.Fixture"; }, kPressed},
      {"executable name", [](PressWorld& w) { w.expected.app = "Vesk-Fixture"; }, kPressed},
      {"bundle file name with extension", [](PressWorld& w) { w.expected.app = "org.vesk.Fixture.desktop"; },
       kAppNamePidMismatch},
      {"executable path", [](PressWorld& w) { w.expected.app = "/opt/fixture/bin/vesk-fixture"; },
       kAppNamePidMismatch},
      {"part of the name", [](PressWorld& w) { w.expected.app = "Fixtur"; }, kAppNamePidMismatch},
      {"localized name carrying the extension",
       [](PressWorld& w) {
         // The localized name is compared whole, with only case ignored. If its extension were
         // dropped as for the bundle file name, "tool.APP" would no longer match.
         w.app->localizedName("Tool.app");
         w.expected.app = "tool.APP";
       },
       kPressed},
      {"no names at all",
       [](PressWorld& w) {
         // The application is still found by its pid, so the refusal comes from the name step and
         // not from the first one.
         w.app->localizedName(std::nullopt).bundleIdentifier(std::nullopt).bundleURL(std::nullopt).executableURL(
             std::nullopt);
       },
       kAppNamePidMismatch},
      // 3. One window.
      {"second normal window of the pid on screen",
       [](PressWorld& w) { w.fake.addWindowEntry(PressWorld::windowEntry({0, 0, 50, 50}, 78)); },
       kWindowIdentityMismatch},
      {"second window of the pid on another layer",
       [](PressWorld& w) {
         // Same pid, but not on the normal layer, so the count of normal windows stays at 1.
         w.fake.addWindowEntry(PressWorld::windowEntry({0, 0, 50, 50}, 78, PressWorld::kPid, platform::kLayerMenu));
       },
       kPressed},
      {"windows of other processes",
       [](PressWorld& w) {
         // The expected frame under another pid and id.
         w.fake.addWindowEntry(PressWorld::windowEntry(PressWorld::kFrame, 78, 1));
         // This one even carries the expected id. Its pid is 69778, which equals 4242 in the low
         // 16 bits, so a comparison on a shortened pid would count it as a second window.
         w.fake.addWindowEntry(PressWorld::windowEntry(PressWorld::kFrame, 77, 4242 + 65536));
       },
       kPressed},
      {"layer missing reads as normal",
       [](PressWorld& w) {
         // The entry is built complete and then loses its layer key. It must count as a second
         // normal window; if it were skipped as unknown, the press would go through.
         Value extra = PressWorld::windowEntry({0, 0, 50, 50}, 78);
         platform::Dict d = *extra.asDict();
         d.erase(platform::kWindowLayer);
         w.fake.addWindowEntry(d);
       },
       kWindowIdentityMismatch},
      {"window off screen", [](PressWorld& w) { w.fake.setWindowList(platform::List{}); }, kWindowIdentityMismatch},
      {"no window list", [](PressWorld& w) { w.fake.setWindowList(std::nullopt); }, kWindowIdentityMismatch},
      {"other window id", [](PressWorld& w) { w.expected.windowId = 78; }, kWindowIdentityMismatch},
      {"window list bounds no dictionary",
       [](PressWorld& w) {
         platform::Dict d = *PressWorld::windowEntry(PressWorld::kFrame).asDict();
         // The bounds become the plain number 100, so no rectangle can be read from them even
         // though id, pid and layer are right.
         d[platform::kWindowBounds] = Value(Rect{100, 200, 400, 300}.x);
         w.fake.setWindowList(platform::List{Value(d)});
       },
       kWindowIdentityMismatch},
      {"two windows in AXWindows, one on screen",
       [](PressWorld& w) { w.app->addWindow("Minimised", Rect{0, 0, 10, 10}); }, kWindowIdentityMismatch},
      {"AXWindows unreadable",
       [](PressWorld& w) { w.app->root().failRead("AXWindows", platform::kAXErrorCannotComplete); },
       kWindowIdentityMismatch},
      {"window-server bounds 2.0 off in every field",
       [](PressWorld& w) { w.setListBounds({102, 198, 402, 298}); }, kPressed},
      {"window-server x 2.01 off", [](PressWorld& w) { w.setListBounds({102.01, 200, 400, 300}); },
       kWindowIdentityMismatch},
      {"window-server height 2.01 off", [](PressWorld& w) { w.setListBounds({100, 200, 400, 297.99}); },
       kWindowIdentityMismatch},
      {"window-server width NaN", [](PressWorld& w) { w.setListBounds({100, 200, NAN, 300}); },
       kWindowIdentityMismatch},
      {"expected rectangle NaN", [](PressWorld& w) { w.expected.rect.y = NAN; }, kWindowIdentityMismatch},
      // 4. The accessibility window.
      {"accessibility position 3 off", [](PressWorld& w) { w.window->set("AXPosition", Point{103, 200}); },
       kAxWindowBoundsMismatch},
      {"accessibility size 2.0 off", [](PressWorld& w) { w.window->set("AXSize", Size{398, 302}); }, kPressed},
      {"accessibility size NaN", [](PressWorld& w) { w.window->set("AXSize", Size{400, NAN}); },
       kAxWindowBoundsMismatch},
      {"position given as a size", [](PressWorld& w) { w.window->set("AXPosition", Size{100, 200}); },
       kAxWindowBoundsMismatch},
      {"size unreadable", [](PressWorld& w) { w.window->failRead("AXSize", platform::kAXErrorFailure); },
       kAxWindowBoundsMismatch},
      {"window role a sheet", [](PressWorld& w) { w.window->set("AXRole", "AXSheet"); }, kAxWindowBoundsMismatch},
      {"window role missing", [](PressWorld& w) { w.window->unset("AXRole"); }, kAxWindowBoundsMismatch},
      // 5. The element.
      {"index equal to the child count", [](PressWorld& w) { w.expected.path = {0, 2}; },
       kAxElementIdentityMismatch},
      {"path through a leaf", [](PressWorld& w) { w.expected.path = {0, 1, 0}; }, kAxElementIdentityMismatch},
      {"children not a list", [](PressWorld& w) { w.group->set("AXChildren", "none"); }, kAxElementIdentityMismatch},
      {"children unreadable",
       [](PressWorld& w) { w.group->failRead("AXChildren", platform::kAXErrorCannotComplete); },
       kAxElementIdentityMismatch},
      {"path to the label", [](PressWorld& w) { w.expected.path = {0, 0}; }, kAxElementIdentityMismatch},
      {"role of another kind", [](PressWorld& w) { w.button->set("AXRole", "AXCheckBox"); },
       kAxElementIdentityMismatch},
      {"disabled button", [](PressWorld& w) { w.button->set("AXEnabled", false); }, kAxElementIdentityMismatch},
      {"enabled as the number 1", [](PressWorld& w) { w.button->set("AXEnabled", 1); }, kPressed},
      {"enabled as the number 1.0", [](PressWorld& w) { w.button->set("AXEnabled", 1.0); }, kPressed},
      {"enabled as the number 2", [](PressWorld& w) { w.button->set("AXEnabled", 2); }, kAxElementIdentityMismatch},
      {"enabled as text", [](PressWorld& w) { w.button->set("AXEnabled", "1"); }, kAxElementIdentityMismatch},
      {"enabled missing", [](PressWorld& w) { w.button->unset("AXEnabled"); }, kAxElementIdentityMismatch},
      {"no AXPress action", [](PressWorld& w) { w.button->actions({"AXShowMenu"}); }, kAxElementIdentityMismatch},
      {"actions unreadable", [](PressWorld& w) { w.button->failActionNames(platform::kAXErrorFailure); },
       kAxElementIdentityMismatch},
      {"title present, none expected", [](PressWorld& w) { w.expected.element.erase("title"); },
       kAxElementIdentityMismatch},
      {"title in another case", [](PressWorld& w) { w.expected.element["title"] = "press me"; },
       kAxElementIdentityMismatch},
      {"title with a trailing space", [](PressWorld& w) { w.expected.element["title"] = "Press me "; },
       kAxElementIdentityMismatch},
      {"expected title not a string", [](PressWorld& w) { w.expected.element["title"] = 5; },
       kAxElementIdentityMismatch},
      {"no title, none expected",
       [](PressWorld& w) {
         // Both sides lack the title: the attribute is unset and the key is gone from the expected
         // element.
         w.button->unset("AXTitle");
         w.expected.element.erase("title");
       },
       kPressed},
      {"no title, expected null",
       [](PressWorld& w) {
         // An explicit null means the same as the missing key in the case before.
         w.button->unset("AXTitle");
         w.expected.element["title"] = nullptr;
       },
       kPressed},
      {"description expected, none present", [](PressWorld& w) { w.expected.element["description"] = ""; },
       kAxElementIdentityMismatch},
      {"empty description matches empty text",
       [](PressWorld& w) {
         // Empty text counts as present. That is why it matches here, while the case before, with
         // no description at all, is refused.
         w.button->set("AXDescription", "");
         w.expected.element["description"] = "";
       },
       kPressed},
      {"value the number 1, expected text 1",
       [](PressWorld& w) {
         // The live number is turned into the text "1" before it is compared.
         w.button->set("AXValue", 1);
         w.expected.element["value"] = "1";
       },
       kPressed},
      {"value the number 1, expected number 1",
       [](PressWorld& w) {
         // Only the live side is converted. An expected value that is not a string is refused even
         // when the live number is equal.
         w.button->set("AXValue", 1);
         w.expected.element["value"] = 1;
       },
       kAxElementIdentityMismatch},
      {"value the real 1.0, expected text 1",
       [](PressWorld& w) {
         // A whole real loses its fraction in text form, so the expected text is "1" and not
         // "1.0".
         w.button->set("AXValue", 1.0);
         w.expected.element["value"] = "1";
       },
       kPressed},
      {"value the real 0.5, expected text 0.5",
       [](PressWorld& w) {
         w.button->set("AXValue", 0.5);
         w.expected.element["value"] = "0.5";
       },
       kPressed},
      {"value true, expected text 1",
       [](PressWorld& w) {
         // A boolean compares as a digit, so "true" would not match.
         w.button->set("AXValue", true);
         w.expected.element["value"] = "1";
       },
       kPressed},
      {"value an element, expected nothing",
       [](PressWorld& w) { w.button->set("AXValue", w.group->element()); }, kPressed},
      {"600-unit title against its 500-unit cut",
       [&](PressWorld& w) {
         // The live title is cut to 500 units and gets one ellipsis on top, 501 in all. The
         // request has to name the title in that form.
         w.button->set("AXTitle", title600);
         w.expected.element["title"] = title600.substr(0, 500) + "\u2026";
       },
       kPressed},
      {"600-unit title against itself",
       [&](PressWorld& w) {
         // The expected text is not cut before the comparison, so 600 units meet 501 and differ.
         w.button->set("AXTitle", title600);
         w.expected.element["title"] = title600;
       },
       kAxElementIdentityMismatch},
      {"600-unit title against the cut without the ellipsis",
       [&](PressWorld& w) {
         // Without the ellipsis a cut title cannot be told from a title of exactly 500 units, so
         // it must not match.
         w.button->set("AXTitle", title600);
         w.expected.element["title"] = title600.substr(0, 500);
       },
       kAxElementIdentityMismatch},
      {"500-unit title kept whole",
       [&](PressWorld& w) {
         // The limit is inclusive: 500 units are neither cut nor marked.
         w.button->set("AXTitle", title600.substr(0, 500));
         w.expected.element["title"] = title600.substr(0, 500);
       },
       kPressed},
      // Code units, not characters: 300 emoji are 600 UTF-16 units.
      {"surrogate pairs count twice",
       [](PressWorld& w) {
         // Each emoji takes two units, so the cut at 500 leaves 250 of them. Counting characters
         // would have kept all 300.
         w.button->set("AXTitle", repeat("\U0001F600", 300));
         w.expected.element["title"] = repeat("\U0001F600", 250) + "\u2026";
       },
       kPressed},
      // 6. The element's process.
      {"owner unreadable", [](PressWorld& w) { w.button->failGetPid(platform::kAXErrorCannotComplete); },
       kAxElementPidMismatch},
      {"button of another process",
       [](PressWorld& w) {
         // Same role and title as the expected button, and the next line makes it enabled and
         // pressable, so it passes the fingerprint and only its owner, 5151, gives it away.
         FakeNode& other = w.fake.addApp(5151, "Other").addWindow().addChild("AXButton", "Press me");
         other.set("AXEnabled", true).actions({"AXPress"});
         // Keeps the label at index 0 and puts the foreign button at index 1, where the path [0,
         // 1] ends.
         w.group->set("AXChildren", platform::List{w.group->child(0).element(), other.element()});
       },
       kAxElementPidMismatch},
  };
  // A new world for each case keeps one change from reaching the next; the trace puts the case's
  // name into a failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PressWorld world;
    c.change(world);
    expectOutcome(world, c.outcome);
  }
}

TEST(SafepressVerify, PressesTheCheckedButtonAfterReadingEverythingTwice) {
  PressWorld world;
  ASSERT_EQ(world.run().status, 0);
  ASSERT_EQ(world.fake.performed().size(), 1u);
  EXPECT_EQ(world.fake.performed()[0].element, world.button->element());
  // Once in each round of checks. A count of 1 would mean that the second round relied on the list
  // read by the first.
  EXPECT_EQ(world.fake.calls("copyWindowList"), 2);
  // Only the facts the check uses: no owner names, titles or opacity.
  const std::uint32_t options = 17 | platform::kWindowListIdentityOnly;
  EXPECT_EQ(world.fake.windowListOptions(), (std::vector<std::uint32_t>{options, options}));
  EXPECT_EQ(world.fake.calls("copyAttributeValue:AXWindows"), 2);
  // Once after the lookup by pid and once in the re-check.
  EXPECT_EQ(world.fake.calls("isTerminated"), 2);
  EXPECT_EQ(world.fake.calls("sleepFor"), 0);
}

TEST(SafepressVerify, FailedPressIsReportedWithItsCode) {
  PressWorld world;
  // The checks all pass and only the action itself fails, so the reply is a press reply with a
  // code, not a refusal with an error word.
  world.button->performResult("AXPress", platform::kAXErrorCannotComplete);
  const ToolReply reply = world.run();
  EXPECT_EQ(json::parse(reply.json), json({{"ok", false}, {"mutationPerformed", false}, {"errorCode", -25204},
                                           {"pid", PressWorld::kPid}, {"windowId", PressWorld::kWindowId}}));
  // The status tells a failed press, 6, from a refusal, 12, where no press was tried.
  EXPECT_EQ(reply.status, 6);
}

// The world changes after the first round of checks, as the re-check starts
// (the second AXWindows read).
TEST(SafepressVerify, ChangeBetweenTheChecksIsRefused) {
  // The first round has already passed when these changes happen, so the words of the single steps
  // cannot appear here.
  const std::vector<Case> cases = {
      {"second window appears",
       [](PressWorld& w) {
         // The new window shows up in both views; the two cases after this one change only one
         // view each, so neither check can hide behind the other.
         w.app->addWindow("Second", Rect{0, 0, 50, 50});
         w.fake.addWindowEntry(PressWorld::windowEntry({0, 0, 50, 50}, 78));
       },
       kAxIdentityChanged},
      {"second window appears, not yet on screen",
       [](PressWorld& w) { w.app->addWindow("Second", Rect{0, 0, 50, 50}); }, kAxIdentityChanged},
      {"second window appears on screen only",
       [](PressWorld& w) { w.fake.addWindowEntry(PressWorld::windowEntry({0, 0, 50, 50}, 78)); },
       kAxIdentityChanged},
      {"button re-created", [](PressWorld& w) { w.button->recreate(); }, kAxIdentityChanged},
      {"window re-created", [](PressWorld& w) { w.window->recreate(); }, kAxIdentityChanged},
      // The old window object still answers; only its identity tells.
      {"AXWindows names another window",
       [](PressWorld& w) {
         // Title and frame equal those of the first window, so a comparison of bounds alone would
         // accept it.
         FakeNode& other = w.app->addWindow("Fixture", PressWorld::kFrame);
         w.app->root().set("AXWindows", platform::List{other.element()});
       },
       kAxIdentityChanged},
      // Each fact of the button's fingerprint, read together, is read again.
      {"title changed", [](PressWorld& w) { w.button->set("AXTitle", "Pressed"); }, kAxIdentityChanged},
      {"role changed", [](PressWorld& w) { w.button->set("AXRole", "AXCheckBox"); }, kAxIdentityChanged},
      {"description appeared", [](PressWorld& w) { w.button->set("AXDescription", "new"); }, kAxIdentityChanged},
      {"value appeared", [](PressWorld& w) { w.button->set("AXValue", "1"); }, kAxIdentityChanged},
      {"button disabled", [](PressWorld& w) { w.button->set("AXEnabled", false); }, kAxIdentityChanged},
      {"press no longer offered", [](PressWorld& w) { w.button->actions({"AXShowMenu"}); }, kAxIdentityChanged},
      {"sibling inserted before the button", [](PressWorld& w) { w.group->insertChild(0, "AXButton", "New"); },
       kAxIdentityChanged},
      {"application terminated", [](PressWorld& w) { w.app->terminate(); }, kAxIdentityChanged},
      {"pid reused by another process", [](PressWorld& w) { w.fake.reusePid(PressWorld::kPid); },
       kAxIdentityChanged},
      {"window moved 3 points", [](PressWorld& w) {
         // Both views agree on 103, but they are measured against the requested 100, and 3 is over
         // the tolerance of 2.
         w.window->set("AXPosition", Point{103, 200});
         w.setListBounds({103, 200, 400, 300});
       },
       kAxIdentityChanged},
      {"window moved 3 points in the accessibility interface only",
       [](PressWorld& w) { w.window->set("AXPosition", Point{103, 200}); }, kAxIdentityChanged},
      // Position and size are read together, and both again.
      {"window 3 points taller in the accessibility interface only",
       [](PressWorld& w) { w.window->set("AXSize", Size{400, 303}); }, kAxIdentityChanged},
      {"window moved 2 points", [](PressWorld& w) {
         // Exactly 2 off in x and y, which is still allowed. The re-check applies the same
         // tolerance to the requested rectangle and does not demand the position seen in the first
         // round.
         w.window->set("AXPosition", Point{102, 202});
         w.setListBounds({102, 202, 400, 300});
       },
       kPressed},
      {"an unrelated label changes", [](PressWorld& w) { w.group->child(0).set("AXTitle", "pressed 9"); }, kPressed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PressWorld world;
    bool changed = false;
    world.fake.setHook([&](std::string_view operation) {
      // The count stays at 2 for the later attribute reads of the re-check, so without the flag
      // the change would be made again at each of them. The change takes effect for this very
      // read, since a window added only to AXWindows has to be noticed by it.
      if (!changed && operation == "copyAttributeValue" && world.fake.calls("copyAttributeValue:AXWindows") == 2) {
        // Set before the change runs, so that the hook would do nothing if the change itself led
        // back into it.
        changed = true;
        c.change(world);
      }
    });
    expectOutcome(world, c.outcome);
    // Without this, a case that expects a press would also succeed if the hook had never fired.
    EXPECT_TRUE(changed);
  }
}

// Nothing may pause between the re-check and the press.
TEST(SafepressVerify, NoPauseBeforeThePress) {
  PressWorld world;
  std::vector<std::string> operations;
  // Each name is copied into a string, because the view need not outlive the call of the hook.
  world.fake.setHook([&](std::string_view operation) { operations.emplace_back(operation); });
  ASSERT_EQ(world.run().status, 0);
  // back() on an empty vector would be undefined, so the test stops here first.
  ASSERT_FALSE(operations.empty());
  // The press is the last platform call of the run: nothing is read or waited for after it.
  EXPECT_EQ(operations.back(), "performAction");
  EXPECT_EQ(std::count(operations.begin(), operations.end(), "sleepFor"), 0);
  // Not even focus or another attribute is set on the way to the press.
  EXPECT_EQ(std::count(operations.begin(), operations.end(), "setAttributeValue"), 0);
}

}  // namespace
}  // namespace vesk::safepress
