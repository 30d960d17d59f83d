/*
 * Numbers elements by child position and finds them again by the same numbers. From the element
 * rootFor picks, treeOp passes bounded limits to walk, which recursively fills one shared list;
 * resolve steps down a path of the kind that list carries.
 */
#include "uiscout/tree.h"

#include <algorithm>

#include "uiscout/app_ops.h"

namespace vesk::uiscout {
namespace {

struct Walk {
  Platform& p;
  std::int64_t maxDepth;
  std::size_t maxNodes;
  Json nodes = Json::array();

  bool full() const { return nodes.size() >= maxNodes; }

  void rec(const Element& element, const ElementPath& path, std::int64_t depth) {
    if (full()) return;
    const std::vector<Element> kids = children(p, element);
    // One slot is added and overwritten for each child; the recursion copies the path, so siblings
    // keep the right prefix.
    ElementPath childPath = path;
    childPath.push_back(0);
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (full()) return;
      childPath.back() = static_cast<std::int64_t>(i);
      nodes.push_back(info(p, kids[i], childPath));
      // Depth 0 stands for the root's children, so maxDepth 0 still lists them and 1 adds the
      // grandchildren.
      if (depth < maxDepth) rec(kids[i], childPath, depth + 1);
    }
  }
};

}  // namespace

Element rootFor(Platform& p, const Element& appElement, std::int64_t windowIndex) {
  const std::vector<Element> windows = windowsOf(p, appElement);
  if (windows.empty()) return appElement;
  const auto last = static_cast<std::int64_t>(windows.size()) - 1;
  // The empty list has returned above; with last at -1 the clamp bounds would be reversed, which
  // is undefined.
  return windows[static_cast<std::size_t>(std::clamp<std::int64_t>(windowIndex, 0, last))];
}

std::optional<Element> resolve(Platform& p, const Element& root, const ElementPath& path) {
  Element current = root;
  for (std::int64_t index : path) {
    const std::vector<Element> kids = children(p, current);
    if (index < 0 || static_cast<std::uint64_t>(index) >= kids.size()) return std::nullopt;
    current = kids[static_cast<std::size_t>(index)];
  }
  return current;
}

Json walk(Platform& p, const Element& root, std::int64_t maxDepth, std::int64_t maxNodes) {
  // A negative budget becomes 0, since the cast alone would make it enormous.
  Walk w{p, maxDepth, static_cast<std::size_t>(std::max<std::int64_t>(maxNodes, 0)), Json::array()};
  w.rec(root, {}, 0);
  return std::move(w.nodes);
}

ToolReply treeOp(Platform& p, const RequestContext& ctx) {
  const std::int64_t maxDepth = boundedInteger(ctx.input, "maxDepth", 6, 0, 20);
  const std::int64_t maxNodes = boundedInteger(ctx.input, "maxNodes", 500, 1, 3000);
  Json nodes = walk(p, ctx.root, maxDepth, maxNodes);
  // True once the budget is used up, so five elements with maxNodes 5 count as truncated too. The
  // size is read before nodes is moved from.
  const bool truncated = nodes.size() == static_cast<std::size_t>(maxNodes);
  Json reply{{"ok", true}};
  addIdentity(reply, ctx.app, false);
  reply["root"] = info(p, ctx.root, {});
  reply["nodes"] = std::move(nodes);
  reply["truncated"] = truncated;
  return makeReply(reply, kExitOk);
}

}  // namespace vesk::uiscout
