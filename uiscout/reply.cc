#include "uiscout/reply.h"

#include <cmath>
#include <vector>

namespace vesk::uiscout {
namespace {

// Iterative, so that the depth of a reply never matters.
bool allNumbersFinite(const Json& root) {
  std::vector<const Json*> pending{&root};
  while (!pending.empty()) {
    const Json* j = pending.back();
    pending.pop_back();
    if (j->is_number_float()) {
      if (!std::isfinite(j->get<double>())) return false;
    } else if (j->is_structured()) {
      for (const Json& child : *j) pending.push_back(&child);
    }
  }
  return true;
}

}  // namespace

ToolReply makeReply(const Json& reply, int status) {
  if (!allNumbersFinite(reply)) return ToolReply{std::string(), kExitUnserialisable};
  return ToolReply{reply.dump(-1, ' ', false, Json::error_handler_t::replace), status};
}

ToolReply refusal(const char* word, int status) {
  return makeReply(Json{{"ok", false}, {"error", word}}, status);
}

}  // namespace vesk::uiscout
