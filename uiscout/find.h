// The "find" operation: a breadth-first search below the root element for
// elements whose role and texts match, bounded by depth, by the number of
// elements examined and by the number of matches.
#ifndef VESK_UISCOUT_FIND_H_
#define VESK_UISCOUT_FIND_H_

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "uiscout/describe.h"
#include "uiscout/reply.h"
#include "uiscout/request.h"

namespace vesk::uiscout {

struct FindParams {
  std::int64_t maxDepth = 8;
  std::int64_t maxNodes = 1500;
  std::int64_t limit = 20;
  std::string query;  // already lower-cased
  std::optional<std::string> role;
  bool exact = false;
};

struct FindResult {
  Json matches = Json::array();
  std::int64_t visited = 0;
  bool entriesLeft = false;
};

// The root itself is never examined; its children have depth 0. Every
// examined entry costs one description, and one children read when its depth
// is below maxDepth. An empty query matches every element that passes the
// role filter; otherwise title, description, help or value (as described,
// i.e. shortened), lower-cased, must contain the query (or, with `exact`,
// equal it).
FindResult findBFS(Platform& p, const Element& root, const FindParams& params);

// "find": maxDepth (default 8, 0..20), maxNodes (default 1500, 1..5000),
// limit (default 20, 1..100), query, role, exact. Always exit 0.
ToolReply findOp(Platform& p, const RequestContext& ctx);

}  // namespace vesk::uiscout

#endif  // VESK_UISCOUT_FIND_H_
