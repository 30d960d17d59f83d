/*
 * Runs tree requests against a fake platform holding one small window and compares the paths, the
 * exact reply text and the number of platform reads. The fixture builds that window, and single
 * tests widen or deepen it to reach the limits on depth, nodes and window index. Path lookup is
 * tested twice: directly through resolve, and through a focus request, which also covers how path
 * numbers are converted.
 */
#include "uiscout/tree.h"

#include <gtest/gtest.h>

#include "uiscout/testing/test_support.h"

namespace vesk::uiscout {
namespace {

using platform::FakeApp;
using platform::FakeNode;
using platform::FakePlatform;

// Window "Main":  A (A0, A1 (A10)), B
class TreeTest : public ::testing::Test {
 protected:
  FakePlatform p;
  // Members are initialised in declaration order, so p must stand before app, and app before main.
  FakeApp& app = p.addApp(10, "Editor").bundleIdentifier("org.example.Editor");
  FakeNode& main = app.addWindow("Main");
  TreeTest() {
    FakeNode& a = main.addChild("AXGroup", "A");
    a.addChild("AXButton", "A0");
    a.addChild("AXGroup", "A1").addChild("AXButton", "A10");
    main.addChild("AXButton", "B");
    // Requests that name no application go to the frontmost one, so without this line they would
    // be refused.
    p.setFrontmost(10);
  }
  Outcome tree(Json request) {
    request["operation"] = "tree";
    return run(p, request);
  }
};

TEST_F(TreeTest, PreOrderWithinDepth) {
  struct Case {
    Json maxDepth;
    std::vector<ElementPath> paths;
  };
  // Five elements, the deepest at path length 3, so the default depth of 6 reaches them all.
  const std::vector<ElementPath> all = {{0}, {0, 0}, {0, 1}, {0, 1, 0}, {1}};
  const Case cases[] = {
      {Json(), all},
      {Json(0), {{0}, {1}}},
      {Json(-5), {{0}, {1}}},
      {Json(1), {{0}, {0, 0}, {0, 1}, {1}}},
      {Json(1.0), {{0}, {0, 0}, {0, 1}, {1}}},
      {Json("0"), all},
      {Json(true), all},
  };
  for (const Case& c : cases) {
    Json request = Json::object();
    // A null in the table means the key is left out. Text and booleans give the same result as a
    // missing key, while 1.0 counts as the integer 1 and -5 is raised to 0.
    if (!c.maxDepth.is_null()) request["maxDepth"] = c.maxDepth;
    Outcome o = tree(request);
    EXPECT_EQ(pathsOf(o.reply["nodes"]), c.paths) << c.maxDepth;
    EXPECT_EQ(o.reply["truncated"], false);
  }
}

TEST_F(TreeTest, ReplyShape) {
  Outcome o = tree(Json{{"maxDepth", 0}});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.text,
            R"({"app":"Editor","nodes":[{"actions":[],"path":[0],"role":"AXGroup","title":"A"},)"
            R"({"actions":[],"path":[1],"role":"AXButton","title":"B"}],"ok":true,"pid":10,)"
            R"("root":{"actions":[],"path":[],"role":"AXWindow","title":"Main"},"truncated":false})");
}

TEST_F(TreeTest, DepthIsCappedAtTwenty) {
  FakeNode* n = &main;
  // Each group goes in as the first child of the one before, giving a chain of 25 levels below the
  // window, more than the cap lets through.
  for (int i = 0; i < 25; ++i) n = &n->insertChild(0, "AXGroup");
  Outcome o = tree(Json{{"maxDepth", 100}, {"maxNodes", 3000}});
  std::size_t deepest = 0;
  for (const ElementPath& path : pathsOf(o.reply["nodes"])) deepest = std::max(deepest, path.size());
  // The requested 100 is cut to 20, and depth 0 already yields paths of length 1, hence 21.
  EXPECT_EQ(deepest, 21u);
}

TEST_F(TreeTest, NodeBudget) {
  struct Case {
    Json maxNodes;
    std::size_t count;
    bool truncated;
  };
  // The fixture has five elements. Budgets of 0 and -7 are raised to 1, and the text "2" falls
  // back to the default of 500, which leaves room to spare.
  const Case cases[] = {
      {Json(5), 5, true},  // exactly as many elements as the budget
      {Json(6), 5, false},
      {Json(2), 2, true},
      {Json(0), 1, true},
      {Json(-7), 1, true},
      {Json("2"), 5, false},
  };
  for (const Case& c : cases) {
    Outcome o = tree(Json{{"maxNodes", c.maxNodes}});
    EXPECT_EQ(o.reply["nodes"].size(), c.count) << c.maxNodes;
    EXPECT_EQ(o.reply["truncated"], c.truncated) << c.maxNodes;
  }
}

TEST_F(TreeTest, FullListStopsReadingAtOnce) {
  // Clears the counters so that the figures below belong to this one request.
  p.resetCalls();
  Outcome o = tree(Json{{"maxNodes", 2}});
  EXPECT_EQ(pathsOf(o.reply["nodes"]), (std::vector<ElementPath>{{0}, {0, 0}}));
  // Two descriptions of listed elements plus the root's; children of the
  // root and of A only (the list was full before A0 could be expanded).
  EXPECT_EQ(p.calls("copyActionNames"), 3);
  EXPECT_EQ(p.calls("copyAttributeValue:AXChildren"), 2);
}

TEST_F(TreeTest, WideRootIsCutAtThreeThousand) {
  FakeNode& wide = app.addWindow("Wide");
  for (int i = 0; i < 3005; ++i) wide.addChild("AXCell");
  // Index 1 selects the window just added, as "Main" stands at 0. The budget of 10000 is cut to
  // 3000, so the last cell listed is 2999 and five are left out.
  Outcome o = tree(Json{{"windowIndex", 1}, {"maxNodes", 10000}});
  ASSERT_EQ(o.reply["nodes"].size(), 3000u);
  EXPECT_EQ(o.reply["nodes"][2999]["path"], Json::array({2999}));
  EXPECT_EQ(o.reply["truncated"], true);
}

TEST_F(TreeTest, WindowIndexIsClampedIntoTheList) {
  app.addWindow("Second");
  struct Case {
    Json windowIndex;
    const char* title;
  };
  // Whole numbers, 1.0 included, are clamped to 0..1, out to both ends of the 64-bit range. The
  // text "1" and the fraction 1.5 are not integers and select window 0.
  const Case cases[] = {{Json(-3), "Main"},    {Json(0), "Main"},     {Json(1), "Second"},
                        {Json(99), "Second"},  {Json(1.0), "Second"}, {Json("1"), "Main"},
                        {Json(1.5), "Main"},   {Json(-9223372036854775807LL - 1), "Main"},
                        {Json(9223372036854775807LL), "Second"}};
  for (const Case& c : cases) {
    EXPECT_EQ(tree(Json{{"windowIndex", c.windowIndex}}).reply["root"]["title"], c.title) << c.windowIndex;
  }
}

TEST_F(TreeTest, ApplicationWithoutWindowsIsItsOwnRoot) {
  FakeApp& bare = p.addApp(20, "Bare");
  // With no window to start from, the menu bar is the first child of the root, and its item gets
  // path {0, 0}.
  bare.root().addChild("AXMenuBar").addChild("AXMenuBarItem", "File");
  Outcome o = tree(Json{{"app", "Bare"}});
  EXPECT_EQ(o.reply["root"]["role"], "AXApplication");
  EXPECT_EQ(o.reply["root"]["path"], Json::array());
  EXPECT_EQ(pathsOf(o.reply["nodes"]), (std::vector<ElementPath>{{0}, {0, 0}}));
  EXPECT_EQ(o.reply["pid"], 20);
  // No bundle identifier was set for this application, so the key is absent rather than empty or
  // null.
  EXPECT_FALSE(o.reply.contains("bundleId"));
}

TEST_F(TreeTest, ResolveFollowsPositions) {
  // The window had two children, so inserting at index 2 puts the new buttons behind B and leaves
  // A at 0.
  for (int i = 0; i < 3; ++i) main.insertChild(2, "AXButton", "extra");  // five children now
  main.child(0).addChild("AXButton", "A2");
  const Element root = main.element();
  EXPECT_EQ(resolve(p, root, {}), root);
  EXPECT_EQ(resolve(p, root, {0, 2}), main.child(0).child(2).element());
  EXPECT_EQ(resolve(p, root, {0, 1, 0}), main.child(0).child(1).child(0).element());
  EXPECT_EQ(resolve(p, root, {4}), main.child(4).element());
  // In turn: one past the last child, a negative second step, a step below the childless A0, a
  // negative first step, and a step below the childless B.
  for (const ElementPath& bad : std::vector<ElementPath>{{5}, {0, -1}, {0, 0, 0}, {-1}, {1, 0}}) {
    EXPECT_FALSE(resolve(p, root, bad).has_value()) << ::testing::PrintToString(bad);
  }
}

TEST_F(TreeTest, RequestPathsAreTruncatedAndSaturated) {
  struct Case {
    const char* path;
    const char* title;  // nullptr: no element
  };
  const Case cases[] = {
      {"[1.9]", "B"},
      {"[0.2, 1.99]", "A1"},
      {"[-0.5]", "A"},  // -0.5 truncates to 0
      {"[1e300]", nullptr},
      {"[-1e300]", nullptr},
      {"[18446744073709551615]", nullptr},
      {"[9223372036854775807]", nullptr},
      {"[-9223372036854775808]", nullptr},
      {"[0, true]", "Main"},  // not all numbers: the empty path
      {"\"0\"", "Main"},
  };
  for (const Case& c : cases) {
    // The request is put together as text so that the numbers reach the parser exactly as spelled.
    // The operation is focus because tree does not read the path.
    Outcome o = runArgs(p, {std::string(R"({"operation":"focus","path":)") + c.path + "}"});
    if (c.title) {
      EXPECT_EQ(o.status, 0) << c.path;
      EXPECT_EQ(o.reply["element"]["title"], c.title) << c.path;
    } else {
      // Huge values must end as an index out of range, not wrap around to a child that exists.
      EXPECT_EQ(o.text, R"({"error":"AX_PATH_NOT_FOUND","ok":false})") << c.path;
      EXPECT_EQ(o.status, 4);
    }
  }
}

}  // namespace
}  // namespace vesk::uiscout
