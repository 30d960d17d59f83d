// The request envelope: parsing, the order of the checks and the dispatch.
#include "uiscout/uiscout.h"

#include <gtest/gtest.h>

#include "uiscout/testing/test_support.h"

namespace vesk::uiscout {
namespace {

using platform::FakePlatform;

struct EnvelopeCase {
  // Becomes part of the test's name, so it must be unique and hold just letters and digits.
  const char* name;
  bool trusted;
  std::vector<std::string> args;
  const char* reply;  // the exact text written
  int status;
};

// The parameterised cases are registered under the prefix "Requests/", which keeps them apart from
// the plain tests further down that share this suite name.
class EnvelopeTest : public ::testing::TestWithParam<EnvelopeCase> {};

// Each case gets the same application: one window with the buttons OK at [0] and Cancel at [1].
// Only the permission and the arguments vary, so a different reply comes from the envelope alone.
TEST_P(EnvelopeTest, RepliesAndExits) {
  const EnvelopeCase& c = GetParam();
  FakePlatform p;
  p.setTrusted(c.trusted);
  platform::FakeApp& app = p.addApp(10, "Editor");
  app.bundleIdentifier("org.example.Editor");
  platform::FakeNode& w = app.addWindow("Main");
  w.addChild("AXButton", "OK");
  w.addChild("AXButton", "Cancel");
  p.setFrontmost(10);

  // Called directly, so that a case can pass no argument, or more than one.
  ToolReply r = runUiscout(p, c.args);
  EXPECT_EQ(r.json, c.reply);
  EXPECT_EQ(r.status, c.status);
  // No case in the table may act on an element or write an attribute, whether it is refused or
  // answered.
  EXPECT_TRUE(p.performed().empty());
  EXPECT_TRUE(p.sets().empty());
}

// The expected texts are compared character by character, so their key order matters: the keys
// stand in alphabetical order.
const char* const kStatusTrue = R"({"ok":true,"trusted":true})";
const char* const kStatusFalse = R"({"ok":true,"trusted":false})";
const char* const kNotTrusted = R"({"error":"ACCESSIBILITY_NOT_TRUSTED","ok":false})";

// The cases pair two problems to show which check comes first. "Status" differs from "status", so
// it is refused for the missing permission and, with permission, is unsupported. "explode" with an
// unknown application gives exit 3, with path [2], one past Cancel, exit 4, and with [1] exit 10.
// An empty operation name is a name like others and does not turn into the default, unlike the
// number 5.
INSTANTIATE_TEST_SUITE_P(
    Requests, EnvelopeTest,
    ::testing::Values(
        EnvelopeCase{"NoArgument", true, {}, kStatusTrue, 0},
        EnvelopeCase{"NoArgumentUntrusted", false, {}, kStatusFalse, 0},
        EnvelopeCase{"NotJson", true, {"{operation: tree"}, kStatusTrue, 0},
        EnvelopeCase{"EmptyText", false, {""}, kStatusFalse, 0},
        EnvelopeCase{"ArrayAtTop", true, {R"(["tree"])"}, kStatusTrue, 0},
        EnvelopeCase{"ScalarAtTop", true, {R"("tree")"}, kStatusTrue, 0},
        EnvelopeCase{"NumericOperation", true, {R"({"operation":5})"}, kStatusTrue, 0},
        EnvelopeCase{"FurtherArgumentsIgnored", true, {R"({"operation":"status"})", "{\"operation\":\"tree\"}"},
                     kStatusTrue, 0},
        EnvelopeCase{"StatusIgnoresUnknownApp", true, {R"({"operation":"status","app":"Nothing"})"}, kStatusTrue,
                     0},
        EnvelopeCase{"CaseVariantUntrusted", false, {R"({"operation":"Status"})"}, kNotTrusted, 2},
        EnvelopeCase{"CaseVariantTrusted", true, {R"({"operation":"Status"})"},
                     R"({"error":"UNSUPPORTED_AX_OPERATION","ok":false,"operation":"Status"})", 10},
        EnvelopeCase{"UntrustedTree", false, {R"({"operation":"tree"})"}, kNotTrusted, 2},
        EnvelopeCase{"UntrustedPerformWithBadApp", false, {R"({"operation":"perform","app":"Nothing","path":[9]})"},
                     kNotTrusted, 2},
        EnvelopeCase{"UntrustedActivate", false, {R"({"operation":"activate"})"}, kNotTrusted, 2},
        EnvelopeCase{"UnknownOpWithBadApp", true, {R"({"operation":"explode","app":"Nothing","path":[9]})"},
                     R"({"error":"APP_NOT_FOUND","ok":false})", 3},
        EnvelopeCase{"UnknownOpWithBadPath", true, {R"({"operation":"explode","path":[2]})"},
                     R"({"error":"AX_PATH_NOT_FOUND","ok":false})", 4},
        EnvelopeCase{"UnknownOpWithGoodPath", true, {R"({"operation":"explode","path":[1]})"},
                     R"({"error":"UNSUPPORTED_AX_OPERATION","ok":false,"operation":"explode"})", 10},
        EnvelopeCase{"WindowSetWithBadPath", true, {R"({"operation":"window_set","path":[0,0],"raise":true})"},
                     R"({"error":"AX_PATH_NOT_FOUND","ok":false})", 4},
        EnvelopeCase{"EmptyOperationName", true, {R"({"operation":""})"},
                     R"({"error":"UNSUPPORTED_AX_OPERATION","ok":false,"operation":""})", 10}),
    [](const ::testing::TestParamInfo<EnvelopeCase>& info) { return std::string(info.param.name); });

TEST(EnvelopeTest, StatusLooksUpNoApplication) {
  FakePlatform p;
  // Both the application and the path would be refused by another operation.
  Outcome o = run(p, Json{{"operation", "status"}, {"app", "Nothing"}, {"path", {7}}});
  EXPECT_EQ(o.status, 0);
  // Counts cannot be negative, so a sum of 0 shows that none of the three calls was made.
  EXPECT_EQ(p.calls("runningApplications") + p.calls("frontmostApplication") + p.calls("createApplication"), 0);
}

TEST(EnvelopeTest, NoFrontmostApplication) {
  FakePlatform p;
  // The application runs but is not set as frontmost, and the request names none, so the lookup
  // has nothing to return even though a candidate exists.
  p.addApp(10, "Editor").addWindow("Main");
  Outcome o = run(p, Json{{"operation", "tree"}});
  EXPECT_EQ(o.text, R"({"error":"APP_NOT_FOUND","ok":false})");
  EXPECT_EQ(o.status, 3);
}

TEST(EnvelopeTest, TreeIgnoresPathOfAnyKind) {
  FakePlatform p;
  p.addApp(10, "Editor").addWindow("Main").addChild("AXButton", "OK");
  p.setFrontmost(10);
  // One value is not a path at all, the other is a path that leads nowhere. Neither may change the
  // result, since tree replies before the path is read.
  for (const Json& path : {Json("x"), Json::array({9, 9})}) {
    Outcome o = run(p, Json{{"operation", "tree"}, {"path", path}});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.reply["nodes"].size(), 1u);
  }
}

TEST(EnvelopeTest, ActivateAndTerminateReadNeitherWindowIndexNorPath) {
  FakePlatform p;
  p.addApp(10, "Editor").addWindow("Main");
  p.setFrontmost(10);
  // The window index is past the single window and the path does not resolve, yet the operation
  // succeeds.
  EXPECT_EQ(run(p, Json{{"operation", "activate"}, {"path", {5, 5}}, {"windowIndex", 3}}).status, 0);
  EXPECT_EQ(p.calls("copyAttributeValue:AXChildren"), 0);
  EXPECT_EQ(run(p, Json{{"operation", "terminate"}, {"path", {5, 5}}}).status, 0);
  // The counter is not reset in between, so 0 here covers both operations.
  EXPECT_EQ(p.calls("copyAttributeValue:AXChildren"), 0);
}

// A stopped or hung application lets every read go unanswered
// (kAXErrorCannotComplete); one that stops in the middle of a walk, the reads
// from there on. Either is reported as an application that could not be
// read, never as one without windows, elements or matches; an element that
// is simply not there stays a success with nothing in it.
TEST(EnvelopeTest, AnApplicationThatDoesNotAnswerIsNotReadAsAnEmptyOne) {
  // kWhole silences the reads from the start, and kMidWalk just the children of "Tools".
  // kGoneElement puts an invalid-element error at that same spot, which counts as an answer.
  // kNoApplication puts that error on the application element, where it counts as no answer.
  enum class Silence { kNone, kWhole, kMidWalk, kGoneElement, kNoApplication };
  struct Case {
    const char* request;
    Silence silence;
    // 3 goes with APP_NOT_FOUND, 0 with a successful reply.
    int status;
  } cases[] = {
      {R"({"operation":"frontmost"})", Silence::kWhole, 3},
      {R"({"operation":"tree"})", Silence::kWhole, 3},
      {R"({"operation":"find","query":"OK"})", Silence::kWhole, 3},
      {R"({"operation":"perform","path":[0]})", Silence::kWhole, 3},
      {R"({"operation":"tree"})", Silence::kMidWalk, 3},
      {R"({"operation":"find","query":"nothing like it"})", Silence::kMidWalk, 3},
      {R"({"operation":"perform","path":[0,0]})", Silence::kMidWalk, 3},
      // A program that exposes no accessibility has no application element.
      {R"({"operation":"frontmost"})", Silence::kNoApplication, 3},
      {R"({"operation":"tree"})", Silence::kNoApplication, 3},
      {R"({"operation":"find","query":"OK"})", Silence::kNoApplication, 3},
      // Answered: the same requests succeed, also where an element is gone.
      {R"({"operation":"frontmost"})", Silence::kNone, 0},
      {R"({"operation":"tree"})", Silence::kGoneElement, 0},
      {R"({"operation":"find","query":"nothing like it"})", Silence::kGoneElement, 0},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so a failure set for one cannot carry over into the next.
    FakePlatform p;
    platform::FakeApp& app = p.addApp(10, "Editor");
    platform::FakeNode& w = app.addWindow("Main");
    platform::FakeNode& group = w.addChild("AXGroup", "Tools");
    group.addChild("AXButton", "OK");
    p.setFrontmost(10);
    switch (c.silence) {
      case Silence::kNone:
        break;
      case Silence::kWhole:
        // The button is left out: with its ancestors silent, no walk gets as far as reading it.
        for (platform::FakeNode* n : {&app.root(), &w, &group}) {
          for (const char* a : {"AXWindows", "AXChildren", "AXRole", "AXTitle"}) {
            n->failRead(a, platform::kAXErrorCannotComplete);
          }
        }
        break;
      case Silence::kMidWalk:
        // The window and "Tools" itself still read normally, so the silence shows up only when the
        // walk or the path goes one level deeper. For path [0,0] the result must be exit 3, not
        // the exit 4 of a child that does not exist.
        group.failRead("AXChildren", platform::kAXErrorCannotComplete);
        break;
      case Silence::kGoneElement:
        // Same read as in the case above but a different error: the walk finds nothing below
        // "Tools" and carries on, and the request succeeds.
        group.failRead("AXChildren", platform::kAXErrorInvalidUIElement);
        break;
      case Silence::kNoApplication:
        for (const char* a : {"AXWindows", "AXChildren", "AXRole", "AXTitle"}) {
          // The window keeps working here; the error on the application element alone must be
          // enough for the refusal.
          app.root().failRead(a, platform::kAXErrorInvalidUIElement);
        }
        break;
    }
    Outcome o = run(p, Json::parse(c.request));
    EXPECT_EQ(o.status, c.status) << c.request << " " << o.text;
    if (c.status == 3) {
      EXPECT_EQ(o.text, R"({"error":"APP_NOT_FOUND","ok":false})") << c.request;
      // For perform, the refusal has to come before the action, not after it.
      EXPECT_TRUE(p.performed().empty()) << c.request;
    } else {
      EXPECT_EQ(o.reply["ok"], true) << c.request;
    }
  }
}

}  // namespace
}  // namespace vesk::uiscout
