// The setup window as assistive technology and the guarded press meet it:
// the running program on the private desktop of run-in-desktop.sh, read
// through libatspi and operated with paneroll, uiscout and safepress.
#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/desktop/desktop_apps.h"
#include "tests/support/tool_runner.h"

namespace vesk {
namespace {

using nlohmann::json;
using testing::LaunchedApp;
using testing::ToolRun;

// One accessible object as a screen reader reads it.
struct Node {
  std::string role;
  std::string name;
  std::string description;
  bool enabled = false;
  bool sensitive = false;
  bool focusable = false;
  bool selected = false;
  std::vector<std::string> actions;
  std::vector<std::string> labelledBy;  // names of the objects that label it
};

std::string taken(gchar* text) {
  std::string s = text == nullptr ? "" : text;
  g_free(text);
  return s;
}

void collect(AtspiAccessible* object, std::vector<Node>& nodes, int depth) {
  if (depth > 40) return;
  Node node;
  node.role = taken(atspi_accessible_get_role_name(object, nullptr));
  node.name = taken(atspi_accessible_get_name(object, nullptr));
  node.description = taken(atspi_accessible_get_description(object, nullptr));
  if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) {
    node.enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
    node.sensitive = atspi_state_set_contains(states, ATSPI_STATE_SENSITIVE);
    node.focusable = atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE);
    node.selected = atspi_state_set_contains(states, ATSPI_STATE_SELECTED);
    g_object_unref(states);
  }
  if (AtspiAction* action = atspi_accessible_get_action_iface(object)) {
    const gint count = atspi_action_get_n_actions(action, nullptr);
    for (gint i = 0; i < count; ++i) node.actions.push_back(taken(atspi_action_get_action_name(action, i, nullptr)));
    g_object_unref(action);
  }
  if (GArray* relations = atspi_accessible_get_relation_set(object, nullptr)) {
    for (guint i = 0; i < relations->len; ++i) {
      AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
      if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY) {
        for (gint t = 0; t < atspi_relation_get_n_targets(relation); ++t) {
          AtspiAccessible* target = atspi_relation_get_target(relation, t);
          node.labelledBy.push_back(taken(atspi_accessible_get_name(target, nullptr)));
          g_object_unref(target);
        }
      }
      g_object_unref(relation);
    }
    g_array_free(relations, TRUE);
  }
  nodes.push_back(node);
  const gint count = atspi_accessible_get_child_count(object, nullptr);
  for (gint i = 0; i < count; ++i) {
    if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr)) {
      collect(child, nodes, depth + 1);
      g_object_unref(child);
    }
  }
}

// Every object of the application with this pid, read afresh.
std::vector<Node> nodesOf(pid_t pid) {
  std::vector<Node> nodes;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  atspi_accessible_clear_cache(desktop);
  const gint count = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < count; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (app == nullptr) continue;
    if (atspi_accessible_get_process_id(app, nullptr) == static_cast<guint>(pid)) {
      atspi_accessible_clear_cache(app);
      collect(app, nodes, 0);
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return nodes;
}

std::vector<Node> withRoleAndName(const std::vector<Node>& nodes, const std::string& role, const std::string& name) {
  std::vector<Node> found;
  std::copy_if(nodes.begin(), nodes.end(), std::back_inserter(found),
               [&](const Node& n) { return n.role == role && n.name == name; });
  return found;
}

ToolRun tool(const char* program, const json& request) { return testing::runTool({program, request.dump()}); }

class SetupWindowE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    atspi_init();
    app_ = LaunchedApp::start({VESK_SETUP_PROGRAM});
    ASSERT_TRUE(app_ != nullptr);
    windows_ = testing::waitForClientWindows(app_->pid(), 1);
    ASSERT_EQ(windows_.size(), 1u);
    ASSERT_TRUE(testing::waitForAccessible(app_->pid()));
  }

  // Waits until the window has exactly one object of that role and name.
  Node waitFor(const std::string& role, const std::string& name) {
    std::vector<Node> found;
    testing::pollUntil([&] { return (found = withRoleAndName(nodesOf(app_->pid()), role, name)).size() == 1; });
    EXPECT_EQ(found.size(), 1u) << role << " " << name;
    return found.empty() ? Node{} : found[0];
  }

  // A guarded press of the button with this label, built from what
  // paneroll and uiscout report, as a caller builds it.
  ToolRun guardedPress(const std::string& label) {
    ToolRun list = testing::runTool({VESK_PANEROLL_PATH});
    json window;
    for (const json& w : list.reply.value("windows", json::array())) {
      if (w.value("pid", 0) == app_->pid() && w.value("layer", -1) == 0) window = w;
    }
    EXPECT_FALSE(window.is_null()) << list.out;
    ToolRun find = tool(VESK_UISCOUT_PATH, {{"operation", "find"}, {"app", "VESKSetup"}, {"role", "AXButton"},
                                            {"query", label}, {"exact", true}});
    const json matches = find.reply.value("matches", json::array());
    EXPECT_EQ(matches.size(), 1u) << find.out;
    if (window.is_null() || matches.size() != 1) return {};
    const json& button = matches[0];
    json element = {{"role", button["role"]}};
    for (const char* key : {"title", "description", "value"}) {
      if (button.contains(key)) element[key] = button[key];
    }
    return tool(VESK_SAFEPRESS_PATH, {{"operation", "guarded_press"}, {"app", "VESKSetup"},
                                      {"expectedPid", app_->pid()}, {"expectedWindowId", window["windowId"]},
                                      {"expectedBounds", window["bounds"]}, {"expectedElement", element},
                                      {"path", button["path"]}});
  }

  std::unique_ptr<LaunchedApp> app_;
  std::vector<unsigned long> windows_;
};

TEST_F(SetupWindowE2e, ScreenReaderHearsTheTruthAndTheGuardedPressFollowsIt) {
  // With no code the action button is dimmed, and says so.
  const Node dimmed = waitFor("push button", "Connect & install");
  EXPECT_FALSE(dimmed.enabled);
  EXPECT_FALSE(dimmed.sensitive);
  EXPECT_TRUE(dimmed.actions.empty());

  const std::vector<Node> nodes = nodesOf(app_->pid());
  const std::vector<Node> language = withRoleAndName(nodes, "push button", "Русский");
  ASSERT_EQ(language.size(), 1u);
  EXPECT_TRUE(language[0].enabled && language[0].sensitive);
  EXPECT_EQ(std::count(language[0].actions.begin(), language[0].actions.end(), "Press"), 1);
  const std::vector<Node> box = withRoleAndName(nodes, "check box", "Show code");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(std::count(box[0].actions.begin(), box[0].actions.end(), "Press"), 1);

  // Qt's bridge withholds the name of a masked field; the caption that
  // labels it names it all the same (a screen reader reads the label).
  const auto field = std::find_if(nodes.begin(), nodes.end(), [](const Node& n) { return n.role == "password text"; });
  ASSERT_NE(field, nodes.end());
  EXPECT_EQ(field->description, "Enter code");
  EXPECT_EQ(field->labelledBy, std::vector<std::string>{"ONE-TIME CODE"});

  for (const Node& node : nodes) {
    if (node.role != "label") continue;
    EXPECT_FALSE(node.focusable) << node.name;
    EXPECT_EQ(std::count(node.actions.begin(), node.actions.end(), "SetFocus"), 0) << node.name;
  }
  const std::vector<Node> current = withRoleAndName(nodes, "list item", "2. Connect your account");
  ASSERT_EQ(current.size(), 1u);
  EXPECT_TRUE(current[0].selected);
  const std::vector<Node> next = withRoleAndName(nodes, "list item", "3. Start using VESK");
  ASSERT_EQ(next.size(), 1u);
  EXPECT_FALSE(next[0].selected);

  // The guarded press of the dimmed button is refused: it would do nothing.
  const ToolRun refused = guardedPress("Connect & install");
  EXPECT_EQ(refused.status, 12) << refused.out;
  EXPECT_EQ(refused.reply, json({{"ok", false}, {"mutationPerformed", false},
                                   {"error", "AX_ELEMENT_IDENTITY_MISMATCH"}}))
      << refused.out;

  // Typing goes to the code entry at once; the button comes alive.
  ASSERT_EQ(testing::runCommand({"xdotool", "windowactivate", "--sync", std::to_string(windows_[0])}), "");
  testing::runCommand({"xdotool", "type", "--delay", "20", "FAIL-3"});
  const Node live = [&] {
    Node n;
    testing::pollUntil([&] {
      const std::vector<Node> b = withRoleAndName(nodesOf(app_->pid()), "push button", "Connect & install");
      return b.size() == 1 && (n = b[0]).enabled;
    }, 10);
    return n;
  }();
  EXPECT_TRUE(live.enabled && live.sensitive);
  EXPECT_EQ(std::count(live.actions.begin(), live.actions.end(), "Press"), 1);

  // Pressed, the install runs; this code makes it fail, and the failure
  // is read as one text.
  const ToolRun pressed = guardedPress("Connect & install");
  EXPECT_EQ(pressed.status, 0) << pressed.out;
  EXPECT_EQ(pressed.reply.value("mutationPerformed", false), true) << pressed.out;
  waitFor("label", "Setup could not finish (error 3). Review the protected setup logs.");

  // A tool fills the field in through its editing interface, as a user
  // types: the button comes alive and the install succeeds.
  const ToolRun found = tool(VESK_UISCOUT_PATH, {{"operation", "find"}, {"app", "VESKSetup"}, {"role", "AXTextField"}});
  const json fields = found.reply.value("matches", json::array());
  ASSERT_EQ(fields.size(), 1u) << found.out;
  const ToolRun set = tool(VESK_UISCOUT_PATH, {{"operation", "set_value"}, {"app", "VESKSetup"},
                                               {"path", fields[0]["path"]}, {"value", "OK-1"}});
  EXPECT_EQ(set.status, 0) << set.out;
  EXPECT_EQ(set.reply.value("ok", false), true) << set.out;
  EXPECT_TRUE(testing::pollUntil([&] {
    const std::vector<Node> b = withRoleAndName(nodesOf(app_->pid()), "push button", "Connect & install");
    return b.size() == 1 && b[0].enabled;
  }));
  const ToolRun installed = guardedPress("Connect & install");
  EXPECT_EQ(installed.status, 0) << installed.out;
  waitFor("label", "You're connected!");
}

}  // namespace
}  // namespace vesk
