#include "uiscout/find.h"

#include <algorithm>
#include <vector>

#include "platform/unicode.h"
#include "uiscout/app_ops.h"

namespace vesk::uiscout {
namespace {

struct Entry {
  Element element;
  ElementPath path;
  std::int64_t depth;
};

bool textMatches(const Json& description, const FindParams& params) {
  if (params.query.empty()) return true;
  for (const char* key : {"title", "description", "help", "value"}) {
    auto it = description.find(key);
    if (it == description.end() || !it->is_string()) continue;
    const std::string text = platform::lowerCase(it->get_ref<const std::string&>());
    if (params.exact ? text == params.query : text.find(params.query) != std::string::npos) return true;
  }
  return false;
}

// Children lists are opened in queue order; the platform is told of this
// many at a time so that it may fetch them together.
constexpr std::size_t kAnnounced = 32;

// Tells the platform whose children lists the search opens next, from
// `from` on; the position up to which it was told.
std::size_t announceChildren(Platform& p, const std::vector<Entry>& queue, std::size_t from, std::size_t maxNodes,
                             std::int64_t maxDepth) {
  const std::size_t end = std::min({queue.size(), from + kAnnounced, maxNodes});
  std::vector<Element> opened;
  for (std::size_t i = from; i < end; ++i) {
    if (queue[i].depth < maxDepth) opened.push_back(queue[i].element);
  }
  if (!opened.empty()) p.readAhead(opened, "AXChildren");
  return end;
}

bool roleMatches(const Json& description, const FindParams& params) {
  if (!params.role) return true;
  auto it = description.find("role");
  return it != description.end() && it->is_string() && it->get_ref<const std::string&>() == *params.role;
}

}  // namespace

FindResult findBFS(Platform& p, const Element& root, const FindParams& params) {
  FindResult result;
  // Entries beyond maxNodes + 1 can never be examined and cannot change
  // whether entries are left, so they are not kept: the queue stays as small
  // as the node budget however wide the tree is.
  const std::size_t keep = params.maxNodes > 0 ? static_cast<std::size_t>(params.maxNodes) + 1 : 1;
  // Entries stay in the queue after examination so that the position counts
  // them.
  std::vector<Entry> queue;
  const std::vector<Element> top = children(p, root);
  for (std::size_t i = 0; i < top.size() && queue.size() < keep; ++i) {
    queue.push_back(Entry{top[i], ElementPath{static_cast<std::int64_t>(i)}, 0});
  }
  if (queue.empty() || params.maxNodes <= 0 || params.limit <= 0) {
    result.entriesLeft = !queue.empty();
    return result;
  }
  std::size_t position = 0;
  const auto maxNodes = static_cast<std::size_t>(params.maxNodes);
  const auto limit = static_cast<std::size_t>(params.limit);
  std::size_t announcedUntil = 0;
  do {
    if (position >= announcedUntil) {
      announcedUntil = announceChildren(p, queue, position, maxNodes, params.maxDepth);
    }
    // Moved out: an examined entry is never read again, and the queue may
    // reallocate while its children are appended.
    Entry entry = std::move(queue[position]);
    // An element of another role cannot match: the rest of its description
    // (a dozen reads, several of them calls to the application) is never
    // needed.
    Json description = roleInfo(p, entry.element, entry.path);
    if (roleMatches(description, params)) {
      completeInfo(p, entry.element, &description);
      if (textMatches(description, params)) result.matches.push_back(std::move(description));
    }
    if (entry.depth < params.maxDepth) {
      const std::vector<Element> kids = children(p, entry.element);
      for (std::size_t i = 0; i < kids.size() && queue.size() < keep; ++i) {
        ElementPath path = entry.path;
        path.push_back(static_cast<std::int64_t>(i));
        queue.push_back(Entry{kids[i], std::move(path), entry.depth + 1});
      }
    }
    ++position;
  } while (position < queue.size() && position < maxNodes && result.matches.size() < limit);
  result.visited = static_cast<std::int64_t>(position);
  result.entriesLeft = position < queue.size();
  return result;
}

ToolReply findOp(Platform& p, const RequestContext& ctx) {
  FindParams params;
  params.maxDepth = boundedInteger(ctx.input, "maxDepth", 8, 0, 20);
  params.maxNodes = boundedInteger(ctx.input, "maxNodes", 1500, 1, 5000);
  params.limit = boundedInteger(ctx.input, "limit", 20, 1, 100);
  params.query = platform::lowerCase(stringMember(ctx.input, "query").value_or(""));
  params.role = stringMember(ctx.input, "role");
  params.exact = boolMember(ctx.input, "exact").value_or(false);
  FindResult found = findBFS(p, ctx.root, params);
  const bool truncated = found.entriesLeft || found.matches.size() >= static_cast<std::size_t>(params.limit);
  Json reply{{"ok", true}};
  addIdentity(reply, ctx.app, false);
  reply["matches"] = std::move(found.matches);
  reply["visited"] = found.visited;
  reply["truncated"] = truncated;
  return makeReply(reply, kExitOk);
}

}  // namespace vesk::uiscout
