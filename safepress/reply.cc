/*
 * Builds the JSON replies and pairs each with the exit status for its outcome.
 */
#include "safepress/reply.h"

namespace vesk::safepress {

ToolReply deny(std::string_view errorWord) {
  nlohmann::json reply = {{"ok", false}, {"mutationPerformed", false}, {"error", std::string(errorWord)}};
  return {toolcore::compactJson(reply), kExitRefused};
}

ToolReply statusReply(bool trusted) {
  // Written as the number 1 or 0; passing the bool itself would produce true or false.
  nlohmann::json reply = {{"ok", true}, {"trusted", trusted ? 1 : 0}};
  return {toolcore::compactJson(reply), kExitAnswered};
}

ToolReply pressReply(platform::AXError errorCode, pid_t pid, std::uint32_t windowId) {
  // Only a success code counts as a mutation. With -25202, both flags are false and the status is
  // kExitPressFailed.
  const bool pressed = errorCode == platform::kAXErrorSuccess;
  nlohmann::json reply = {{"ok", pressed},
                          {"mutationPerformed", pressed},
                          {"errorCode", static_cast<std::int64_t>(errorCode)},
                          {"pid", static_cast<std::int64_t>(pid)},
                          {"windowId", static_cast<std::uint64_t>(windowId)}};
  return {toolcore::compactJson(reply), pressed ? kExitAnswered : kExitPressFailed};
}

}  // namespace vesk::safepress
