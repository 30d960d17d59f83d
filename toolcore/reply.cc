/*
 * Turns a JSON value into the text and exit status of a tool's reply, checking each number before
 * anything is serialised.
 */
#include "toolcore/reply.h"

#include <cmath>
#include <vector>

namespace vesk::toolcore {
namespace {

// Iterative, so that the depth of a reply never matters.
bool allNumbersFinite(const nlohmann::json& root) {
  // Holds pointers into root, so nothing is copied.
  std::vector<const nlohmann::json*> pending{&root};
  while (!pending.empty()) {
    const nlohmann::json* j = pending.back();
    pending.pop_back();
    if (j->is_number_float()) {
      if (!std::isfinite(j->get<double>())) return false;
    } else if (j->is_structured()) {
      for (const nlohmann::json& child : *j) pending.push_back(&child);
    }
  }
  return true;
}

}  // namespace

std::string compactJson(const nlohmann::json& reply) {
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ToolReply replyOf(const nlohmann::json& reply, int status, int unwritableStatus) {
  // Has to come before the dump, which would write NaN or infinity as null without an error.
  if (!allNumbersFinite(reply)) return ToolReply{std::string(), unwritableStatus};
  return ToolReply{compactJson(reply), status};
}

}  // namespace vesk::toolcore
