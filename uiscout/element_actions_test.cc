/*
 * Sends whole requests through run() and checks three things: the reply, the exit status and the
 * calls that reached the fake platform. The fixture's button has a handler that counts presses
 * into a label, so a test can follow an action to its visible effect. The platform's records of
 * sets and performed actions grow over a test, which is why tests with several requests look at
 * the last record or check that there are none at all.
 */
#include "uiscout/element_actions.h"

#include <gtest/gtest.h>

#include "uiscout/testing/test_support.h"

namespace vesk::uiscout {
namespace {

using platform::FakeApp;
using platform::FakeNode;
using platform::FakePlatform;
using platform::Point;
using platform::Size;
using platform::Value;

// Window "Main": Presses label, Press button, Name field; window "Second".
class ActionsTest : public ::testing::Test {
 protected:
  FakePlatform p;
  FakeApp& app = p.addApp(10, "Counter");
  FakeNode& main = app.addWindow("Main", platform::Rect{0, 0, 400, 300});
  // The order in which the children are added gives the paths used below: label {0}, button {1},
  // field {2}.
  FakeNode& label = main.addChild("AXStaticText").set("AXValue", Value("Presses: 0"));
  FakeNode& button = main.addChild("AXButton", "Press").actions({"AXPress", "AXShowMenu"});
  FakeNode& field = main.addChild("AXTextField").set("AXValue", Value("old"));
  FakeNode& second = app.addWindow("Second");
  int presses = 0;

  ActionsTest() {
    // The count goes up before it's written, so the first press shows "Presses: 1". Other actions
    // leave the label alone.
    button.onPerform([this](FakeNode&, std::string_view action) {
      if (action == "AXPress") label.set("AXValue", Value("Presses: " + std::to_string(++presses)));
    });
    // The requests in these tests name no application, so they rely on this one being in front.
    p.setFrontmost(10);
  }
  // The changing calls in the order they were made.
  std::vector<std::string> changes;
  // Sets and performed actions are kept in separate lists, which can't show how the two kinds
  // interleave; this hook puts both into one sequence. It must be called before the request under
  // test.
  void recordChanges() {
    p.setHook([this](std::string_view op) {
      if (op == "setAttributeValue" || op == "performAction") changes.emplace_back(op);
    });
  }
};

TEST_F(ActionsTest, PerformPressesByDefaultAndDescribesAfterwards) {
  // Replaces the counting handler. The new title can appear in the reply only if the button is
  // described after the action.
  button.onPerform([](FakeNode& self, std::string_view) { self.set("AXTitle", Value("Pressed")); });
  // The number 7 isn't a text, so it's treated like a missing action and "AXPress" is used.
  Outcome o = run(p, Json{{"operation", "perform"}, {"path", {1}}, {"action", 7}});
  EXPECT_EQ(o.text,
            R"({"action":"AXPress","element":{"actions":["AXPress","AXShowMenu"],"path":[1],"role":"AXButton",)"
            R"("title":"Pressed"},"errorCode":0,"ok":true})");
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(p.performed().size(), 1u);
  EXPECT_EQ(p.performed()[0].element, button.element());
  EXPECT_EQ(p.performed()[0].action, "AXPress");
}

TEST_F(ActionsTest, PerformRoundTripChangesTheLabel) {
  EXPECT_EQ(run(p, Json{{"operation", "perform"}, {"path", {1}}, {"action", "AXPress"}}).status, 0);
  EXPECT_EQ(run(p, Json{{"operation", "perform"}, {"path", {1}}}).status, 0);
  // One press named the action and one relied on the default, and both reached the handler, so the
  // label now reads "Presses: 2". The query finds it in spite of the lower-case "p".
  EXPECT_EQ(run(p, Json{{"operation", "find"}, {"query", "presses: 2"}}).reply["matches"].size(), 1u);
}

TEST_F(ActionsTest, ActionMustBeOfferedExactly) {
  struct Case {
    Json path;
    Json action;
    const char* reply;
  };
  // Json{1} is the array [1], a path, not a number. The names are compared with case, so "axpress"
  // is refused, and the label offers no actions, so even the default is refused there.
  const Case cases[] = {
      {Json{1}, Json("axpress"),
       R"({"available":["AXPress","AXShowMenu"],"error":"AX_ACTION_NOT_AVAILABLE","ok":false})"},
      {Json{1}, Json("AXRaise"),
       R"({"available":["AXPress","AXShowMenu"],"error":"AX_ACTION_NOT_AVAILABLE","ok":false})"},
      {Json{0}, Json(), R"({"available":[],"error":"AX_ACTION_NOT_AVAILABLE","ok":false})"},
  };
  for (const Case& c : cases) {
    Json request{{"operation", "perform"}, {"path", c.path}};
    if (!c.action.is_null()) request["action"] = c.action;
    Outcome o = run(p, request);
    EXPECT_EQ(o.text, c.reply);
    EXPECT_EQ(o.status, 5);
  }
  // Names that can't be read look like no names: the request is refused with an empty list,
  // although the button does offer AXPress. The checks below cover every request in this test, and
  // none of them got as far as performing.
  button.failActionNames(platform::kAXErrorCannotComplete);
  EXPECT_EQ(run(p, Json{{"operation", "perform"}, {"path", {1}}}).reply["available"], Json::array());
  EXPECT_TRUE(p.performed().empty());
  EXPECT_EQ(*label.get("AXValue"), Value("Presses: 0"));
}

TEST_F(ActionsTest, PerformFailureIsReported) {
  // AXShowMenu is among the offered names, so the request passes that check and fails in the
  // platform itself. That gives status 6 with a code and a description, where a refusal gives 5
  // with an `error` member.
  button.performResult("AXShowMenu", platform::kAXErrorCannotComplete);
  Outcome o = run(p, Json{{"operation", "perform"}, {"path", {1}}, {"action", "AXShowMenu"}});
  EXPECT_EQ(o.reply["ok"], false);
  EXPECT_EQ(o.reply["errorCode"], platform::kAXErrorCannotComplete);
  EXPECT_EQ(o.reply["action"], "AXShowMenu");
  EXPECT_EQ(o.reply["element"]["path"], Json::array({1}));
  EXPECT_FALSE(o.reply.contains("error"));
  EXPECT_EQ(o.status, 6);
}

TEST_F(ActionsTest, Focus) {
  Outcome o = run(p, Json{{"operation", "focus"}, {"path", {2}}});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.reply["element"]["focused"], true);  // read after the change
  ASSERT_EQ(p.sets().size(), 1u);
  EXPECT_EQ(p.sets()[0].element, field.element());
  EXPECT_EQ(p.sets()[0].attribute, "AXFocused");
  EXPECT_EQ(p.sets()[0].value, Value(true));

  // The failed set still gets a description of the field, so a caller can see what state it's in.
  field.setResult("AXFocused", platform::kAXErrorAttributeUnsupported);
  o = run(p, Json{{"operation", "focus"}, {"path", {2}}});
  EXPECT_EQ(o.reply["ok"], false);
  EXPECT_EQ(o.reply["errorCode"], platform::kAXErrorAttributeUnsupported);
  EXPECT_EQ(o.reply["element"]["role"], "AXTextField");
  EXPECT_EQ(o.status, 7);
}

TEST_F(ActionsTest, SetValue) {
  struct Case {
    Json value;  // null: member absent
    std::string stored;
  };
  const std::string longText(1000, 'x');
  // A missing value and the number 5 both store the empty text; 5 isn't turned into "5".
  const Case cases[] = {{Json("hello"), "hello"}, {Json(), ""}, {Json(5), ""}, {Json(longText), longText}};
  for (const Case& c : cases) {
    Json request{{"operation", "set_value"}, {"path", {2}}};
    if (!c.value.is_null()) request["value"] = c.value;
    Outcome o = run(p, request);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(p.sets().back().value, Value(c.stored));
    // The 1000 letters are stored whole, but the reply shows 500 of them and "…". A caller can't
    // compare the reported value with a long text it sent.
    EXPECT_EQ(o.reply["element"]["value"], shortText(c.stored));
  }
  field.setResult("AXValue", platform::kAXErrorIllegalArgument);
  Outcome o = run(p, Json{{"operation", "set_value"}, {"path", {2}}, {"value", "x"}});
  EXPECT_EQ(o.reply["ok"], false);
  EXPECT_EQ(o.reply["errorCode"], platform::kAXErrorIllegalArgument);
  EXPECT_EQ(o.status, 8);
}

TEST_F(ActionsTest, WindowSetAppliesChangesInOrder) {
  recordChanges();
  main.actions({"AXRaise"});
  // The members are given in the reverse of the order in which they must be applied, so the order
  // can't come from the request.
  Outcome o = run(p, Json{{"operation", "window_set"},
                          {"raise", true},
                          {"minimized", true},
                          {"size", {640, 480.5}},
                          {"position", {10, 20}}});
  EXPECT_EQ(o.status, 0);
  // The dump sorts its members by name, so it proves only which changes were attempted. Their
  // order is checked through p.sets() and `changes`.
  EXPECT_EQ(o.reply["results"].dump(), R"({"minimized":0,"position":0,"raise":0,"size":0})");
  EXPECT_EQ(o.reply["window"]["position"].dump(), "[10.0,20.0]");
  EXPECT_EQ(o.reply["window"]["size"].dump(), "[640.0,480.5]");
  EXPECT_EQ(o.reply["window"]["path"], Json::array());
  ASSERT_EQ(p.sets().size(), 3u);
  EXPECT_EQ(p.sets()[0].attribute, "AXPosition");
  EXPECT_EQ(p.sets()[0].value, Value(Point{10, 20}));
  EXPECT_EQ(p.sets()[1].attribute, "AXSize");
  EXPECT_EQ(p.sets()[1].value, Value(Size{640, 480.5}));
  EXPECT_EQ(p.sets()[2].attribute, "AXMinimized");
  EXPECT_EQ(p.sets()[2].value, Value(true));
  EXPECT_EQ(changes, (std::vector<std::string>{"setAttributeValue", "setAttributeValue", "setAttributeValue",
                                               "performAction"}));
  ASSERT_EQ(p.performed().size(), 1u);
  EXPECT_EQ(p.performed()[0].action, "AXRaise");
  for (const auto& s : p.sets()) EXPECT_EQ(s.element, main.element());
}

TEST_F(ActionsTest, WindowSetSkipsMalformedMembers) {
  // A pair must hold exactly two numbers, and a boolean isn't one of them; the number 1 isn't a
  // boolean either. `raise` set to false is well-formed but asks for nothing, so it leaves no
  // result.
  const Json malformed[] = {
      Json{{"position", {10}}},
      Json{{"position", {10, 20, 30}}},
      Json{{"position", {10, "20"}}},
      Json{{"size", "640x480"}},
      Json{{"size", {true, 1}}},
      Json{{"minimized", "true"}},
      Json{{"minimized", 1}},
      Json{{"raise", false}},
      Json{{"raise", "yes"}},
      Json::object(),
  };
  for (Json request : malformed) {
    request["operation"] = "window_set";
    Outcome o = run(p, request);
    // A request that attempts nothing counts as a success with empty results, not as an error.
    EXPECT_EQ(o.reply["ok"], true) << request;
    EXPECT_EQ(o.reply["results"].dump(), "{}") << request;
    EXPECT_EQ(o.status, 0);
  }
  EXPECT_TRUE(p.sets().empty());
  EXPECT_TRUE(p.performed().empty());
}

TEST_F(ActionsTest, WindowSetFailureDoesNotStopLaterChanges) {
  main.setResult("AXSize", platform::kAXErrorCannotComplete);
  main.performResult("AXRaise", platform::kAXErrorActionUnsupported);
  // The failing size comes first and the failing raise last, with different codes, so each result
  // must be stored under its own change. The successful minimize between them doesn't bring the
  // status back to 0.
  Outcome o = run(p, Json{{"operation", "window_set"}, {"size", {1, 2}}, {"minimized", false}, {"raise", true}});
  EXPECT_EQ(o.reply["ok"], false);
  EXPECT_EQ(o.reply["results"]["size"], platform::kAXErrorCannotComplete);
  EXPECT_EQ(o.reply["results"]["minimized"], 0);
  EXPECT_EQ(o.reply["results"]["raise"], platform::kAXErrorActionUnsupported);
  EXPECT_FALSE(o.reply.contains("error"));
  EXPECT_EQ(o.status, 9);
}

TEST_F(ActionsTest, WindowSetActsOnTheRootWhateverThePath) {
  Outcome o = run(p, Json{{"operation", "window_set"}, {"windowIndex", 1}, {"path", {}}, {"minimized", true}});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.reply["window"]["title"], "Second");
  EXPECT_EQ(p.sets().back().element, second.element());
  // In this window {1} is the button, yet the change goes to the window itself. Without
  // windowIndex that's "Main".
  o = run(p, Json{{"operation", "window_set"}, {"path", {1}}, {"minimized", true}});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(p.sets().back().element, main.element());
  EXPECT_EQ(o.reply["window"]["title"], "Main");
}

TEST(WindowSetWithoutWindowsTest, ActsOnTheApplicationElement) {
  FakePlatform p;
  FakeApp& app = p.addApp(10, "Agent");
  app.root().setResult("AXPosition", platform::kAXErrorAttributeUnsupported);
  p.setFrontmost(10);
  // With no window to act on, the root is the application element. The raise gives 0 although no
  // AXRaise was set up on it, since window_set doesn't look at the offered names as "perform"
  // does; the failed position alone makes the status 9.
  Outcome o = run(p, Json{{"operation", "window_set"}, {"position", {5, 5}}, {"raise", true}});
  EXPECT_EQ(o.reply["results"]["position"], platform::kAXErrorAttributeUnsupported);
  EXPECT_EQ(o.reply["results"]["raise"], 0);
  EXPECT_EQ(o.reply["window"]["role"], "AXApplication");
  EXPECT_EQ(p.sets().at(0).element, app.root().element());
  EXPECT_EQ(p.performed().at(0).element, app.root().element());
  EXPECT_EQ(o.status, 9);
}

}  // namespace
}  // namespace vesk::uiscout
