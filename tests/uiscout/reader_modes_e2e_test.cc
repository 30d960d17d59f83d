// uiscout's tree and find replies are the same whichever way the
// accessibility reader gets its facts: with the application's bulk cache
// (GTK 3 offers one, Qt answers it with an empty list), with every fact
// read live, and with nothing read ahead (each object's facts asked when it
// is first read), against gtk3-widget-factory and the Qt fixture on the
// private desktop of tests/desktop/run-in-desktop.sh.
//
// The suite starts its own applications and stops exactly those.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "platform/linux/atspi/atspi_bus.h"
#include "platform/linux/linux_platform.h"
#include "tests/desktop/desktop_apps.h"
#include "uiscout/uiscout.h"

namespace vesk::uiscout {
namespace {

using Json = nlohmann::json;
using platform::atspi::ReaderOptions;
using testing::LaunchedApp;

// The reply of one uiscout run in a platform of its own, as a tool run
// would have it.
toolcore::ToolReply run(const ReaderOptions& options, const Json& request) {
  platform::LinuxPlatform p(options);
  return runUiscout(p, {request.dump()});
}

// Whether the application registered with this pid answers its bulk cache
// with at least `items` objects (GTK 3 offers it a little after start).
bool offersBulkCache(pid_t pid, size_t items) {
  platform::atspi::AccessibilityBus bus;
  for (const platform::atspi::ObjectRef& app : bus.applications()) {
    pid_t owner = 0;
    if (bus.pidOf(app.bus, &owner) != platform::kAXErrorSuccess || owner != pid) continue;
    platform::atspi::Reply r = bus.call({{app.bus, "/org/a11y/atspi/cache"}, "org.a11y.atspi.Cache", "GetItems",
                                         nullptr, nullptr});
    if (!r.ok() || g_variant_n_children(r.value.get()) != 1) return false;
    GVariant* list = g_variant_get_child_value(r.value.get(), 0);
    const bool enough = g_variant_is_container(list) && g_variant_n_children(list) >= items;
    g_variant_unref(list);
    return enough;
  }
  return false;
}

// Where two replies differ: the first element listed differently, or the
// members other than the elements.
std::string firstDifference(const std::string& a, const std::string& b) {
  Json x = Json::parse(a, nullptr, false);
  Json y = Json::parse(b, nullptr, false);
  for (const char* list : {"nodes", "matches"}) {
    if (!x.contains(list) || !y.contains(list)) continue;
    const Json& xs = x[list];
    const Json& ys = y[list];
    for (size_t i = 0; i < std::min(xs.size(), ys.size()); ++i) {
      if (xs[i] != ys[i]) return std::string(list) + "[" + std::to_string(i) + "]: " + xs[i].dump() + " vs " + ys[i].dump();
    }
    x.erase(list);
    y.erase(list);
    if (xs.size() != ys.size()) return std::string(list) + ": " + std::to_string(xs.size()) + " vs " + std::to_string(ys.size());
  }
  return x.dump() + " vs " + y.dump();
}

// Requests whose replies cover every element (tree), a cut tree (depth and
// node budget), a search through everything, and searches stopped by their
// node budget and by their match limit (visited, truncated).
std::vector<Json> requestsFor(const std::string& app) {
  return {
      {{"operation", "tree"}, {"app", app}, {"maxDepth", 20}, {"maxNodes", 3000}},
      {{"operation", "tree"}, {"app", app}, {"maxDepth", 3}, {"maxNodes", 40}},
      {{"operation", "find"}, {"app", app}, {"role", "AXButton"}, {"maxDepth", 20}, {"maxNodes", 5000}, {"limit", 100}},
      {{"operation", "find"}, {"app", app}, {"query", "a"}, {"maxNodes", 70}, {"limit", 100}},
      {{"operation", "find"}, {"app", app}, {"role", "AXButton"}, {"maxDepth", 20}, {"limit", 3}},
  };
}

class ReaderModesE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One after the other, each shown before the next starts: a window that
    // appears takes the focus, which both replies report.
    fixture_ = testing::startFixture({"--title", "reader modes fixture", "--position", "700,60"}).release();
    if (!fixture_ || !fixture_->waitForLine("ready " + std::to_string(fixture_->pid())) ||
        testing::waitForClientWindows(fixture_->pid(), 1).empty() || !testing::waitForAccessible(fixture_->pid())) {
      return;
    }
    factory_ = LaunchedApp::start({"gtk3-widget-factory"}).release();
    if (!factory_ || testing::waitForClientWindows(factory_->pid(), 1, 30).empty()) return;
    ready_ = testing::waitForAccessible(factory_->pid(), 30);
  }
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
    delete factory_;
    factory_ = nullptr;
  }

  // Each request answered as the tools read, with every fact read live, and
  // with nothing read ahead; all must succeed, describe something and be
  // equal to the byte.
  static void expectSameReplies(const std::string& app) {
    ReaderOptions live;
    live.bulkCache = false;
    ReaderOptions asked;
    asked.readAhead = false;
    for (const Json& request : requestsFor(app)) {
      SCOPED_TRACE(request.dump());
      const toolcore::ToolReply usual = run(ReaderOptions{}, request);
      ASSERT_EQ(usual.status, 0) << usual.json;
      const Json reply = Json::parse(usual.json);
      EXPECT_FALSE(reply.value(request["operation"] == "tree" ? "nodes" : "matches", Json::array()).empty());
      for (const auto& [mode, options] : {std::pair{"live", live}, std::pair{"nothing ahead", asked}}) {
        SCOPED_TRACE(mode);
        const toolcore::ToolReply other = run(options, request);
        EXPECT_EQ(other.status, usual.status);
        EXPECT_TRUE(other.json == usual.json) << firstDifference(usual.json, other.json);
      }
    }
  }

  void SetUp() override { ASSERT_TRUE(ready_); }

  static LaunchedApp* fixture_;
  static LaunchedApp* factory_;
  static bool ready_;
};

LaunchedApp* ReaderModesE2eTest::fixture_ = nullptr;
LaunchedApp* ReaderModesE2eTest::factory_ = nullptr;
bool ReaderModesE2eTest::ready_ = false;

TEST_F(ReaderModesE2eTest, Gtk3RepliesAreTheSameHoweverFactsAreRead) {
  // Only a cache that is offered can be compared with the live reads.
  ASSERT_TRUE(testing::pollUntil([&] { return offersBulkCache(factory_->pid(), 100); }, 30));
  expectSameReplies("gtk3-widget-factory");
}

TEST_F(ReaderModesE2eTest, QtRepliesAreTheSameHoweverFactsAreRead) {
  expectSameReplies("vesk-fixture");
}

}  // namespace
}  // namespace vesk::uiscout
