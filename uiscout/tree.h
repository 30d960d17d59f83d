// Element paths from a root element, and the "tree" operation.
//
// A path is positional only: it names whatever stands at those child
// positions when it is followed. Children are read afresh at every step.
#ifndef VESK_UISCOUT_TREE_H_
#define VESK_UISCOUT_TREE_H_

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "uiscout/describe.h"
#include "uiscout/reply.h"
#include "uiscout/request.h"

namespace vesk::uiscout {

// The window at `windowIndex` clamped into the application's window list, or
// the application element itself when it has no (readable) windows.
Element rootFor(Platform& p, const Element& appElement, std::int64_t windowIndex);

// The element at `path` below `root` (the root itself for the empty path),
// or nothing when an entry is out of range.
std::optional<Element> resolve(Platform& p, const Element& root, const ElementPath& path);

// Descriptions of the elements below `root` in depth-first pre-order, at
// most `maxNodes` of them, with paths of length 1 to maxDepth + 1. The node
// budget is checked before every description and before every expansion,
// so a full list costs nothing more.
Json walk(Platform& p, const Element& root, std::int64_t maxDepth, std::int64_t maxNodes);

// "tree": maxDepth (default 6, 0..20), maxNodes (default 500, 1..3000).
// Always exit 0.
ToolReply treeOp(Platform& p, const RequestContext& ctx);

}  // namespace vesk::uiscout

#endif  // VESK_UISCOUT_TREE_H_
