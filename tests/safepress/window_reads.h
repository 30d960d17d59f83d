// What the tests of scaled and multi-screen applications read of a window
// through the tools themselves: paneroll's entry and uiscout's root, in one
// shape. Each test program defines the tools' paths.
#ifndef VESK_TESTS_SAFEPRESS_WINDOW_READS_H_
#define VESK_TESTS_SAFEPRESS_WINDOW_READS_H_

#include <sys/types.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/tool_runner.h"

namespace vesk::testing {

inline ToolRun tool(const char* program, const nlohmann::json& request) {
  return runTool({program, request.dump()});
}

// The application's one normal window in paneroll's list, or null.
inline nlohmann::json listedWindow(pid_t pid) {
  nlohmann::json found;
  for (const nlohmann::json& w : runTool({VESK_PANEROLL_PATH}).reply.value("windows", nlohmann::json::array())) {
    if (w.value("pid", 0) == pid && w.value("layer", -1) == 0) found = w;
  }
  return found;
}

// The root window's position and size as uiscout describes it, in
// paneroll's shape; null when it has none.
inline nlohmann::json rootBounds(const std::string& app) {
  ToolRun run = tool(VESK_UISCOUT_PATH, {{"operation", "tree"}, {"app", app}, {"maxDepth", 0}});
  const nlohmann::json root = run.reply.value("root", nlohmann::json::object());
  if (!root.contains("position") || !root.contains("size")) return nlohmann::json();
  return {{"x", root["position"][0]}, {"y", root["position"][1]}, {"width", root["size"][0]},
          {"height", root["size"][1]}};
}

}  // namespace vesk::testing

#endif  // VESK_TESTS_SAFEPRESS_WINDOW_READS_H_
