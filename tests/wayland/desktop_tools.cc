/*
 * Runs each tool as a separate process, passing its request as a single JSON argument and using
 * the environment held by the object. Window lookups run the listing tool afresh on every call, so
 * nothing is cached and callers poll for a state they need. The press check builds one request
 * from a listed window and a found element, then sends it unchanged before and after the move.
 */
#include "tests/wayland/desktop_tools.h"

#include <gtest/gtest.h>

namespace vesk::testing {

using nlohmann::json;

ToolRun DesktopTools::run(const char* program, const json& request) const {
  return runTool({program, request.dump()}, {.env = env_});
}

ToolRun DesktopTools::uiscout(const json& request) const { return run(VESK_UISCOUT_PATH, request); }

ToolRun DesktopTools::safepress(const json& request) const { return run(VESK_SAFEPRESS_PATH, request); }

std::vector<json> DesktopTools::listed() const {
  ToolRun list = runTool({VESK_PANEROLL_PATH}, {.env = env_});
  // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
  // returns a value.
  EXPECT_EQ(list.status, 0) << list;
  std::vector<json> out;
  for (const json& w : list.reply.value("windows", json::array())) out.push_back(w);
  return out;
}

json DesktopTools::listedFor(pid_t pid) const {
  for (const json& w : listed()) {
    // The first match in listing order wins; an entry without a pid counts as 0.
    if (w.value("pid", 0) == pid) return w;
  }
  return nullptr;
}

void checkGuardedPressRefusedOnceMoved(const DesktopTools& tools, LaunchedApp& fixture,
                                       const std::function<void(const json& window)>& move) {
  json window;
  ASSERT_TRUE(pollUntil([&] { return !(window = tools.listedFor(fixture.pid())).is_null(); }));
  ToolRun found = tools.uiscout({{"operation", "find"}, {"app", "vesk-fixture"}, {"query", "Press me"},
                                 {"role", "AXButton"}, {"exact", true}});
  ASSERT_EQ(found.reply.value("matches", json::array()).size(), 1u) << found;
  const json& button = found.reply["matches"][0];
  json element = {{"role", button["role"]}};
  // Only members the button has are copied: indexing a const json by a missing key is undefined.
  for (const char* key : {"title", "description", "value"}) {
    if (button.contains(key)) element[key] = button[key];
  }
  const json request = {{"operation", "guarded_press"},      {"app", window["owner"]},
                        {"expectedPid", window["pid"]},      {"expectedWindowId", window["windowId"]},
                        {"expectedBounds", window["bounds"]}, {"expectedElement", element},
                        {"path", button["path"]}};
  ToolRun press = tools.safepress(request);
  EXPECT_EQ(press.status, 0) << press;
  EXPECT_EQ(press.reply["mutationPerformed"], true) << press.out;
  EXPECT_TRUE(fixture.waitForLine("pressed 1"));

  // The window moves: the same request no longer names it.
  move(window);
  // Until the listing shows new bounds, the old request could still match.
  ASSERT_TRUE(pollUntil([&] { return tools.listedFor(fixture.pid())["bounds"] != window["bounds"]; }));
  press = tools.safepress(request);
  EXPECT_EQ(press.status, 12) << press;
  EXPECT_EQ(press.reply, json({{"ok", false}, {"mutationPerformed", false}, {"error", "WINDOW_IDENTITY_MISMATCH"}}));
  // Checks the fixture's own output too, so a press wrongly reported as refused still fails.
  EXPECT_FALSE(fixture.waitForLine("pressed 2", 1)) << "no second press";
}

}  // namespace vesk::testing
