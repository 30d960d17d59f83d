/*
 * Translates between the window system's types and the pairing logic: queries become the sides it
 * compares, and the indices it returns become window ids with their bounds.
 */
#include "platform/linux/windows/window_system.h"

namespace vesk::platform {

std::vector<AccessibleSide> accessibleSidesOf(const std::vector<WindowQuery>& queries) {
  std::vector<AccessibleSide> out;
  out.reserve(queries.size());
  for (const WindowQuery& q : queries) out.push_back({q.extents.has_value(), q.title, q.active});
  return out;
}

WindowPairs windowPairsOf(const Pairing& pairing, const std::vector<WindowId>& ids, const std::vector<Rect>& bounds) {
  WindowPairs out;
  out.order = pairing.order;
  out.windows.reserve(pairing.pairs.size());
  for (const PairResult& p : pairing.pairs) {
    PairedWindow w;
    w.ambiguous = p.ambiguous;
    // An index outside either list leaves both fields empty, so an id never comes without bounds.
    if (p.system && *p.system < ids.size() && *p.system < bounds.size()) {
      w.window = ids[*p.system];
      w.bounds = bounds[*p.system];
    }
    out.windows.push_back(w);
  }
  return out;
}

}  // namespace vesk::platform
