// uiscout's tree and find replies are the same whichever way the
// accessibility reader gets its facts: with the application's bulk cache
// (GTK 3 offers one, Qt answers it with an empty list) and with every fact
// read live, against gtk3-widget-factory and the Qt fixture on the private
// desktop of tests/desktop/run-in-desktop.sh.
//
// The suite starts its own applications and stops exactly those.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "platform/linux/atspi_bus.h"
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

// Requests whose replies cover every element (tree), a cut tree (depth and
// node budget), a search through everything and a search stopped by its
// node budget (visited, truncated).
std::vector<Json> requestsFor(const std::string& app) {
  return {
      {{"operation", "tree"}, {"app", app}, {"maxDepth", 20}, {"maxNodes", 3000}},
      {{"operation", "tree"}, {"app", app}, {"maxDepth", 3}, {"maxNodes", 40}},
      {{"operation", "find"}, {"app", app}, {"role", "AXButton"}, {"maxDepth", 20}, {"maxNodes", 5000}, {"limit", 100}},
      {{"operation", "find"}, {"app", app}, {"query", "a"}, {"maxNodes", 70}, {"limit", 100}},
  };
}

class ReaderModesE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixture_ = testing::startFixture({"--title", "reader modes fixture", "--position", "700,60"}).release();
    factory_ = LaunchedApp::start({"gtk3-widget-factory"}).release();
  }
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
    delete factory_;
    factory_ = nullptr;
  }

  // Each request answered with the bulk cache and without; both must
  // succeed, describe something and be equal to the byte.
  static void expectSameReplies(const std::string& app) {
    for (const Json& request : requestsFor(app)) {
      SCOPED_TRACE(request.dump());
      ReaderOptions live;
      live.bulkCache = false;
      const toolcore::ToolReply withBulk = run(ReaderOptions{}, request);
      const toolcore::ToolReply without = run(live, request);
      ASSERT_EQ(withBulk.status, 0) << withBulk.json;
      const Json reply = Json::parse(withBulk.json);
      EXPECT_FALSE(reply.value(request["operation"] == "tree" ? "nodes" : "matches", Json::array()).empty());
      EXPECT_EQ(without.status, withBulk.status);
      EXPECT_EQ(without.json, withBulk.json);
    }
  }

  static LaunchedApp* fixture_;
  static LaunchedApp* factory_;
};

LaunchedApp* ReaderModesE2eTest::fixture_ = nullptr;
LaunchedApp* ReaderModesE2eTest::factory_ = nullptr;

TEST_F(ReaderModesE2eTest, Gtk3RepliesAreTheSameWithAndWithoutTheBulkCache) {
  ASSERT_NE(factory_, nullptr);
  ASSERT_TRUE(testing::waitForAccessible(factory_->pid(), 30));
  // Only a cache that is offered can be compared with the live reads.
  ASSERT_TRUE(testing::pollUntil([&] { return offersBulkCache(factory_->pid(), 100); }, 30));
  expectSameReplies("gtk3-widget-factory");
}

TEST_F(ReaderModesE2eTest, QtRepliesAreTheSameWithAndWithoutTheBulkCache) {
  ASSERT_NE(fixture_, nullptr);
  ASSERT_TRUE(fixture_->waitForLine("ready " + std::to_string(fixture_->pid())));
  ASSERT_TRUE(testing::waitForAccessible(fixture_->pid()));
  expectSameReplies("vesk-fixture");
}

}  // namespace
}  // namespace vesk::uiscout
