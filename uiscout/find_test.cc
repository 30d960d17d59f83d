#include "uiscout/find.h"

#include <gtest/gtest.h>

#include "uiscout/testing/test_support.h"

namespace vesk::uiscout {
namespace {

using platform::FakeApp;
using platform::FakeNode;
using platform::FakePlatform;
using platform::Value;

// Window "Main":  Toolbar (Save File [button], Open [button]), Body (Text (Line)), Quit [button]
class FindTest : public ::testing::Test {
 protected:
  FakePlatform p;
  FakeApp& app = p.addApp(10, "Editor");
  FakeNode& main = app.addWindow("Main");
  FindTest() {
    FakeNode& toolbar = main.addChild("AXToolbar");
    toolbar.addChild("AXButton", "Save File");
    toolbar.addChild("AXButton", "Open").set("AXHelp", Value("Opens a document"));
    main.addChild("AXGroup").addChild("AXTextArea").set("AXValue", Value("Dear Sir")).addChild("AXStaticText");
    main.addChild("AXButton").set("AXDescription", Value("QUIT"));
    p.setFrontmost(10);
  }
  Outcome find(Json request) {
    request["operation"] = "find";
    return run(p, request);
  }
};

TEST_F(FindTest, BreadthFirstOrder) {
  Outcome o = find(Json::object());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(pathsOf(o.reply["matches"]),
            (std::vector<ElementPath>{{0}, {1}, {2}, {0, 0}, {0, 1}, {1, 0}, {1, 0, 0}}));
  EXPECT_EQ(o.reply["visited"], 7);
  EXPECT_EQ(o.reply["truncated"], false);
  EXPECT_EQ(o.reply["app"], "Editor");
  EXPECT_EQ(o.reply["pid"], 10);
  EXPECT_FALSE(o.reply.contains("bundleId"));
}

TEST_F(FindTest, MatchRules) {
  struct Case {
    Json request;
    std::vector<ElementPath> matches;
    std::int64_t visited;
  };
  const Case cases[] = {
      {Json{{"role", "AXButton"}}, {{2}, {0, 0}, {0, 1}}, 7},
      {Json{{"role", "axbutton"}}, {}, 7},
      {Json{{"role", ""}}, {}, 7},
      {Json{{"role", 5}}, {{0}, {1}, {2}, {0, 0}, {0, 1}, {1, 0}, {1, 0, 0}}, 7},
      {Json{{"query", "SAVE"}}, {{0, 0}}, 7},
      {Json{{"query", "save"}, {"exact", true}}, {}, 7},
      {Json{{"query", "Save File"}, {"exact", true}}, {{0, 0}}, 7},
      {Json{{"query", "save"}, {"exact", 1}}, {{0, 0}}, 7},  // a number is no boolean
      {Json{{"query", "quit"}}, {{2}}, 7},                    // description
      {Json{{"query", "document"}}, {{0, 1}}, 7},             // help
      {Json{{"query", "dear sir"}, {"exact", true}}, {{1, 0}}, 7},  // value
      {Json{{"query", " save"}}, {}, 7},                      // not trimmed
      {Json{{"query", "o"}, {"role", "AXButton"}}, {{0, 1}}, 7},
      {Json{{"query", "e"}, {"maxDepth", 0}}, {}, 3},
      {Json{{"maxDepth", 1}}, {{0}, {1}, {2}, {0, 0}, {0, 1}, {1, 0}}, 6},
  };
  for (const Case& c : cases) {
    Outcome o = find(c.request);
    EXPECT_EQ(pathsOf(o.reply["matches"]), c.matches) << c.request;
    EXPECT_EQ(o.reply["visited"], c.visited) << c.request;
  }
}

TEST_F(FindTest, BoundsAndTruncation) {
  struct Case {
    Json request;
    std::size_t matches;
    std::int64_t visited;
    bool truncated;
  };
  const Case cases[] = {
      {Json{{"maxNodes", 2}}, 2, 2, true},                       // stopped with entries left
      {Json{{"maxNodes", 0}}, 1, 1, true},                       // 0 is handled as 1
      {Json{{"limit", 0}}, 1, 1, true},                          // so is a limit of 0
      {Json{{"limit", 7}}, 7, 7, true},                          // the last entry is the limit-th match
      {Json{{"limit", 8}}, 7, 7, false},
      {Json{{"query", "zzz"}, {"maxNodes", 7}}, 0, 7, false},    // exactly maxNodes, nothing left
      {Json{{"query", "zzz"}, {"maxNodes", 6}}, 0, 6, true},
      {Json{{"query", "open"}, {"limit", 1}}, 1, 5, true},
  };
  for (const Case& c : cases) {
    Outcome o = find(c.request);
    EXPECT_EQ(o.reply["matches"].size(), c.matches) << c.request;
    EXPECT_EQ(o.reply["visited"], c.visited) << c.request;
    EXPECT_EQ(o.reply["truncated"], c.truncated) << c.request;
  }
}

TEST_F(FindTest, UpperBounds) {
  FakeNode& wide = app.addWindow("Wide");
  for (int i = 0; i < 5003; ++i) wide.addChild("AXCell");
  Outcome o = find(Json{{"windowIndex", 1}, {"limit", 500}});
  EXPECT_EQ(o.reply["matches"].size(), 100u);
  EXPECT_EQ(o.reply["visited"], 100);
  o = find(Json{{"windowIndex", 1}, {"query", "zzz"}, {"maxNodes", 9000}});
  EXPECT_EQ(o.reply["visited"], 5000);
  EXPECT_EQ(o.reply["truncated"], true);
  o = find(Json{{"windowIndex", 1}, {"query", "zzz"}});
  EXPECT_EQ(o.reply["visited"], 1500);
}

TEST_F(FindTest, RootWithoutChildren) {
  app.addWindow("Empty");
  Outcome o = find(Json{{"windowIndex", 1}});
  EXPECT_EQ(o.text, R"({"app":"Editor","matches":[],"ok":true,"pid":10,"truncated":false,"visited":0})");
}

TEST_F(FindTest, OnlyTheShortenedTextIsSearched) {
  FakeNode& text = main.child(1).child(0);
  text.set("AXValue", Value(std::string(490, 'a') + "needle"));
  EXPECT_EQ(find(Json{{"query", "needle"}}).reply["matches"].size(), 1u);
  text.set("AXValue", Value(std::string(500, 'a') + "needle"));
  EXPECT_EQ(find(Json{{"query", "needle"}}).reply["matches"].size(), 0u);
  EXPECT_EQ(find(Json{{"query", "a\u2026"}}).reply["matches"].size(), 1u);
}

TEST_F(FindTest, QueryIsLowerCasedBeyondAscii) {
  main.child(0).child(0).set("AXTitle", Value("\u00C9CRAN"));
  EXPECT_EQ(pathsOf(find(Json{{"query", "\u00C9cran"}, {"exact", true}}).reply["matches"]),
            (std::vector<ElementPath>{{0, 0}}));
}

TEST_F(FindTest, AnElementOfAnotherRoleIsNotDescribed) {
  // The same matches as a full description of every element gives; only the
  // three buttons are read beyond their role.
  p.resetCalls();
  Outcome o = find(Json{{"role", "AXButton"}, {"query", "o"}});
  EXPECT_EQ(pathsOf(o.reply["matches"]), (std::vector<ElementPath>{{0, 1}}));
  EXPECT_EQ(o.reply["matches"][0]["help"], "Opens a document");
  EXPECT_EQ(o.reply["visited"], 7);
  EXPECT_EQ(p.calls("copyActionNames"), 3);
  // The window list, the root's children, the role of each of the seven,
  // the other nine reads of the three buttons, the children of all seven.
  EXPECT_EQ(p.calls("copyAttributeValue"), 2 + 7 + 3 * 9 + 7);
}

TEST_F(FindTest, AnnouncesTheChildrenListsItOpensInItsOrder) {
  // Announced together so that a platform may fetch them in one go; an
  // element announced and then not opened would cost the platform a read.
  // What the search run by `request` announced.
  auto announced = [&](const Json& request) {
    const std::size_t before = p.readAheads().size();
    find(request);
    std::vector<Element> all;
    for (std::size_t i = before; i < p.readAheads().size(); ++i) {
      const FakePlatform::ReadAheadRecord& r = p.readAheads()[i];
      EXPECT_EQ(r.attribute, "AXChildren");
      EXPECT_FALSE(r.elements.empty());
      all.insert(all.end(), r.elements.begin(), r.elements.end());
    }
    return all;
  };
  FakeNode& toolbar = main.child(0);
  FakeNode& group = main.child(1);
  FakeNode& text = group.child(0);
  const std::vector<Element> depth0{toolbar.element(), group.element(), main.child(2).element()};
  std::vector<Element> all = depth0;
  for (FakeNode* n : {&toolbar.child(0), &toolbar.child(1), &text, &text.child(0)}) all.push_back(n->element());

  p.resetCalls();
  EXPECT_EQ(announced(Json::object()), all);
  EXPECT_EQ(p.calls("copyAttributeValue:AXChildren"), 1 + 7);  // the root's, then each announced one
  // Children beyond maxDepth are never opened, so never announced.
  EXPECT_EQ(announced(Json{{"maxDepth", 1}}), depth0);
  EXPECT_TRUE(announced(Json{{"maxDepth", 0}}).empty());
  EXPECT_EQ(announced(Json{{"maxNodes", 2}}), std::vector<Element>(depth0.begin(), depth0.begin() + 2));
}

TEST_F(FindTest, CostPerExaminedEntry) {
  p.resetCalls();
  Outcome o = find(Json{{"maxDepth", 0}});
  EXPECT_EQ(o.reply["visited"], 3);
  EXPECT_EQ(p.calls("copyActionNames"), 3);
  // The window list, the root's children; none of the examined entries is
  // expanded at depth 0.
  EXPECT_EQ(p.calls("copyAttributeValue"), 3 * 10 + 2);
}

TEST(FindBFSTest, NonPositiveBoundsExamineNothing) {
  FakePlatform p;
  FakeNode& w = p.addApp(10).addWindow("W");
  w.addChild("AXButton");
  FindParams params;
  params.maxNodes = 0;
  FindResult r = findBFS(p, w.element(), params);
  EXPECT_EQ(r.visited, 0);
  EXPECT_TRUE(r.entriesLeft);
  EXPECT_EQ(p.calls("copyActionNames"), 0);
  params.maxNodes = 5;
  params.limit = -1;
  EXPECT_EQ(findBFS(p, w.element(), params).visited, 0);
  w.child(0).remove();
  params.limit = 5;
  EXPECT_FALSE(findBFS(p, w.element(), params).entriesLeft);
}

}  // namespace
}  // namespace vesk::uiscout
