/*
 * Checks the fake world through the same Platform calls that its users make. Each test builds its
 * own platform, application and nodes, changes them, and compares the answers and logs with what
 * the change should cause. Elements and records taken before a change are kept, to show that they
 * stop working afterwards.
 */
#include "platform/fake/fake_platform.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

// A failed read and a value that elementList rejects both come back as an empty vector, so a test
// that must tell a dead element from a childless one has to check the error code itself.
std::vector<Element> childrenOf(FakePlatform& p, const Element& e) {
  Value v;
  if (p.copyAttributeValue(e, "AXChildren", &v) != kAXErrorSuccess) return {};
  return elementList(v).value_or(std::vector<Element>{});
}

TEST(FakePlatformTest, RecreatedNodeHasNewIdentityAtSamePlace) {
  FakePlatform p;
  FakeApp& app = p.addApp(10, "Editor");
  FakeNode& window = app.addWindow("Main");
  FakeNode& ok = window.addChild("AXButton", "OK").actions({"AXPress"});
  // Gives the button a subtree, so that the test also covers copying of descendants.
  ok.addChild("AXImage");
  window.addChild("AXButton", "Cancel");
  Element before = ok.element();

  FakeNode& again = ok.recreate();

  std::vector<Element> kids = childrenOf(p, window.element());
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0], again.element());
  EXPECT_FALSE(kids[0] == before);
  Value title;
  EXPECT_EQ(p.copyAttributeValue(kids[0], "AXTitle", &title), kAXErrorSuccess);
  EXPECT_EQ(title, Value("OK"));
  EXPECT_EQ(childrenOf(p, again.element()).size(), 1u);
  // The replaced button still holds its old child, which makes it possible to compare the old
  // image's identity with that of its copy.
  EXPECT_FALSE(childrenOf(p, again.element())[0] == ok.child(0).element());
  EXPECT_EQ(p.copyAttributeValue(before, "AXTitle", &title), kAXErrorInvalidUIElement);
}

TEST(FakePlatformTest, RemovedSubtreeFailsEveryCallButIsLogged) {
  FakePlatform p;
  FakeApp& app = p.addApp(10, "Editor");
  FakeNode& group = app.addWindow("Main").addChild("AXGroup");
  FakeNode& button = group.addChild("AXButton", "OK").actions({"AXPress"});
  // Only the group is removed by name; the button below it has to fail because the removal reaches
  // its whole subtree.
  group.remove();

  Value v;
  std::vector<std::string> names;
  pid_t pid = 0;
  EXPECT_EQ(p.copyAttributeValue(button.element(), "AXRole", &v), kAXErrorInvalidUIElement);
  EXPECT_EQ(p.copyActionNames(button.element(), &names), kAXErrorInvalidUIElement);
  EXPECT_EQ(p.getPid(button.element(), &pid), kAXErrorInvalidUIElement);
  EXPECT_EQ(p.performAction(button.element(), "AXPress"), kAXErrorInvalidUIElement);
  EXPECT_EQ(p.setAttributeValue(group.element(), "AXValue", Value("x")), kAXErrorInvalidUIElement);
  EXPECT_TRUE(childrenOf(p, app.windows()[0]->element()).empty());
  // Of the four failed calls on the button only performAction is logged here; the failed set on
  // the group goes to sets().
  ASSERT_EQ(p.performed().size(), 1u);
  EXPECT_EQ(p.performed()[0].result, kAXErrorInvalidUIElement);
  ASSERT_EQ(p.sets().size(), 1u);
}

TEST(FakePlatformTest, TerminatedAndReusedPids) {
  FakePlatform p;
  FakeApp& app = p.addApp(10, "Editor");
  p.setFrontmost(10);
  // A copy of the record with the first start time; reusePid does not alter it, so it stands for
  // the earlier process.
  RunningApp old = app.record();
  Element root = p.createApplication(10);
  EXPECT_FALSE(p.isTerminated(old));

  p.reusePid(10);
  EXPECT_TRUE(p.isTerminated(old));
  EXPECT_FALSE(p.isTerminated(*p.runningApplicationWithPid(10)));
  EXPECT_FALSE(p.activate(old, kActivateAllWindows));

  app.terminate();
  EXPECT_TRUE(p.runningApplications().empty());
  // The frontmost pid is still 10, but no live application answers to it any more.
  EXPECT_FALSE(p.frontmostApplication().has_value());
  Value v;
  // This element was taken before the pid was reused and still denotes the same root node. It
  // fails because the application has ended, not because of the reuse.
  EXPECT_EQ(p.copyAttributeValue(root, "AXRole", &v), kAXErrorInvalidUIElement);
  EXPECT_EQ(p.copyAttributeValue(p.createApplication(99), "AXRole", &v), kAXErrorInvalidUIElement);
}

TEST(FakePlatformTest, AttributeSourcesAndSetResults) {
  FakePlatform p;
  FakeApp& app = p.addApp(10, "Editor");
  FakeNode& w = app.addWindow("Main");
  // The stored text takes precedence over the child list that would otherwise be computed.
  FakeNode& field = w.addChild("AXTextField").set("AXChildren", Value("not a list"));
  field.setResult("AXValue", kAXErrorSuccess, false).setResult("AXFocused", kAXErrorCannotComplete);
  field.failRead("AXTitle", kAXErrorNoValue);

  Value v;
  EXPECT_EQ(p.copyAttributeValue(field.element(), "AXChildren", &v), kAXErrorSuccess);
  EXPECT_EQ(v, Value("not a list"));
  EXPECT_EQ(p.copyAttributeValue(field.element(), "AXTitle", &v), kAXErrorNoValue);
  EXPECT_EQ(p.copyAttributeValue(field.element(), "AXWindows", &v), kAXErrorAttributeUnsupported);
  EXPECT_EQ(p.setAttributeValue(field.element(), "AXValue", Value("typed")), kAXErrorSuccess);
  // The set reported success, yet nothing was written because stores is false.
  EXPECT_EQ(field.get("AXValue"), nullptr);
  EXPECT_EQ(p.setAttributeValue(field.element(), "AXFocused", Value(true)), kAXErrorCannotComplete);
  EXPECT_EQ(field.get("AXFocused"), nullptr);
  // No result was configured for AXSize, so the default applies: success, and the value is stored.
  EXPECT_EQ(p.setAttributeValue(w.element(), "AXSize", Value(Size{3, 4})), kAXErrorSuccess);
  EXPECT_EQ(*w.get("AXSize"), Value(Size{3, 4}));

  app.addWindow("Second");
  EXPECT_EQ(p.copyAttributeValue(app.root().element(), "AXWindows", &v), kAXErrorSuccess);
  EXPECT_EQ(elementList(v)->size(), 2u);
}

TEST(FakePlatformTest, HookSeesCountAndCanChangeTheWorldBetweenCalls) {
  FakePlatform p;
  FakeApp& app = p.addApp(10, "Editor");
  app.addWindow("Main");
  std::vector<int> seen;
  p.setHook([&](std::string_view op) {
    if (op != "copyAttributeValue") return;
    seen.push_back(p.calls("copyAttributeValue:AXWindows"));
    // The hook runs before the answer is computed, so the window added during the second read is
    // already part of that read's result: 1 window first, then 2.
    if (p.calls("copyAttributeValue:AXWindows") == 2) {
      app.addWindow("Late");
      Value ignored;
      (void)p.copyAttributeValue(app.root().element(), "AXRole", &ignored);  // neither counted nor hooked
    }
  });
  Value v;
  ASSERT_EQ(p.copyAttributeValue(app.root().element(), "AXWindows", &v), kAXErrorSuccess);
  EXPECT_EQ(elementList(v)->size(), 1u);
  ASSERT_EQ(p.copyAttributeValue(app.root().element(), "AXWindows", &v), kAXErrorSuccess);
  EXPECT_EQ(elementList(v)->size(), 2u);
  // Had the read of AXRole inside the hook been hooked as well, a third entry would appear here.
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(p.calls("copyAttributeValue"), 2);
  EXPECT_EQ(p.calls("copyAttributeValue:AXRole"), 0);
}

TEST(FakePlatformTest, PerformRunsEffectOnlyOnSuccess) {
  FakePlatform p;
  FakeApp& app = p.addApp(10, "Counter");
  FakeNode& w = app.addWindow("Main");
  FakeNode& label = w.addChild("AXStaticText").set("AXValue", Value("Presses: 0"));
  int presses = 0;
  // The effect captures the label and the counter by reference, so both must still exist whenever
  // the button is pressed.
  FakeNode& button = w.addChild("AXButton", "Press").actions({"AXPress"}).onPerform([&](FakeNode&, std::string_view) {
    label.set("AXValue", Value("Presses: " + std::to_string(++presses)));
  });
  EXPECT_EQ(p.performAction(button.element(), "AXPress"), kAXErrorSuccess);
  button.performResult("AXPress", kAXErrorCannotComplete);
  EXPECT_EQ(p.performAction(button.element(), "AXPress"), kAXErrorCannotComplete);
  // The label stays at 1 after two attempts, as the second one failed and its effect did not run;
  // the log still holds both.
  EXPECT_EQ(*label.get("AXValue"), Value("Presses: 1"));
  EXPECT_EQ(p.performed().size(), 2u);
}

}  // namespace
}  // namespace vesk::platform
