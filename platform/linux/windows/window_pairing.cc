#include "platform/linux/windows/window_pairing.h"

#include <algorithm>
#include <functional>
#include <map>

namespace vesk::platform {
namespace {

using Indices = std::vector<std::size_t>;

Indices candidatesOf(const std::vector<Fit>& fits) {
  Indices place, size;
  for (std::size_t j = 0; j < fits.size(); ++j) {
    if (fits[j] == Fit::kPlace) place.push_back(j);
    if (fits[j] == Fit::kSize) size.push_back(j);
  }
  // A window described at its place is that window, whatever else has its
  // size.
  return place.empty() ? size : place;
}

void keepOnly(Indices& candidates, const std::function<bool(std::size_t)>& keep) {
  candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [&](std::size_t j) { return !keep(j); }),
                   candidates.end());
}

bool contains(const Indices& v, std::size_t j) { return std::find(v.begin(), v.end(), j) != v.end(); }

// What each accessible window may be: the windows its extents fit, the
// titled ones among them when some carry its name.
std::vector<Indices> candidatesFor(const std::vector<AccessibleSide>& accessible, const std::vector<SystemSide>& system,
                                   const std::vector<std::vector<Fit>>& fits) {
  std::vector<Indices> candidates(accessible.size());
  for (std::size_t i = 0; i < accessible.size(); ++i) {
    if (i < fits.size()) candidates[i] = candidatesOf(fits[i]);
    keepOnly(candidates[i], [&](std::size_t j) { return j < system.size(); });
    const std::string& title = accessible[i].title;
    auto titled = [&](std::size_t j) { return system[j].title == title; };
    if (!title.empty() && std::any_of(candidates[i].begin(), candidates[i].end(), titled)) {
      keepOnly(candidates[i], titled);
    }
  }
  return candidates;
}

// The toolkit and the window system agree on which window is active: when
// one accessible window says so and the active window is among its
// candidates, it is that window and no other accessible window is.
void narrowByActive(const std::vector<AccessibleSide>& accessible, const std::vector<SystemSide>& system,
                    std::vector<Indices>& candidates) {
  auto active = [](const auto& side) { return side.active; };
  if (std::count_if(accessible.begin(), accessible.end(), active) != 1) return;
  const auto activeSystem = std::find_if(system.begin(), system.end(), active);
  if (activeSystem == system.end()) return;
  const auto a = static_cast<std::size_t>(std::find_if(accessible.begin(), accessible.end(), active) - accessible.begin());
  const auto j = static_cast<std::size_t>(activeSystem - system.begin());
  if (!contains(candidates[a], j)) return;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i == a) {
      candidates[i] = {j};
    } else {
      keepOnly(candidates[i], [j](std::size_t k) { return k != j; });
    }
  }
}

struct Elimination {
  std::vector<PairResult> pairs;
  std::vector<bool> taken;     // per system window
  std::vector<Indices> open;   // what an ambiguous window may still be
};

// Pairs every accessible window left with one candidate, again and again;
// what is left with several is ambiguous.
Elimination eliminate(const std::vector<Indices>& candidates, std::size_t systemCount) {
  const std::size_t n = candidates.size();
  Elimination e{std::vector<PairResult>(n), std::vector<bool>(systemCount, false), std::vector<Indices>(n)};
  std::vector<bool> settled(n, false);
  auto remaining = [&](std::size_t i) {
    Indices r = candidates[i];
    keepOnly(r, [&](std::size_t j) { return !e.taken[j]; });
    return r;
  };
  for (bool changed = true; changed;) {
    changed = false;
    std::map<std::size_t, Indices> claims;
    for (std::size_t i = 0; i < n; ++i) {
      if (!settled[i]) {
        if (Indices r = remaining(i); r.size() == 1) claims[r.front()].push_back(i);
      }
    }
    for (const auto& [j, claimants] : claims) {
      e.taken[j] = true;
      changed = true;
      for (std::size_t i : claimants) {
        settled[i] = true;
        if (claimants.size() == 1) {
          e.pairs[i].system = j;
        } else {
          // Two accessible windows that can each only be this one: one of
          // them is not what it seems, and nothing says which.
          e.pairs[i].ambiguous = true;
          e.open[i] = {j};
        }
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (settled[i]) continue;
    e.open[i] = remaining(i);
    e.pairs[i].ambiguous = !e.open[i].empty();
  }
  return e;
}

// Accessible windows without extents: the only one with the only window
// that is no pop-up, or by a title no other window shares.
void pairUnplaced(const std::vector<AccessibleSide>& accessible, const std::vector<SystemSide>& system,
                  Elimination& e) {
  const std::size_t n = accessible.size(), m = system.size();
  auto normal = [&](std::size_t j) { return !system[j].popUp; };
  if (n == 1 && !accessible[0].placed &&
      std::count_if(system.begin(), system.end(), [](const SystemSide& s) { return !s.popUp; }) == 1) {
    for (std::size_t j = 0; j < m; ++j) {
      if (normal(j)) e.pairs[0].system = j;
    }
    return;
  }
  auto underDoubt = [&](std::size_t j) {
    for (std::size_t i = 0; i < n; ++i) {
      if (e.pairs[i].ambiguous && contains(e.open[i], j)) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const AccessibleSide& a = accessible[i];
    if (a.placed || a.title.empty() || e.pairs[i].system || e.pairs[i].ambiguous) continue;
    const auto namesakes = std::count_if(accessible.begin(), accessible.end(),
                                         [&](const AccessibleSide& b) { return !b.placed && b.title == a.title; });
    Indices titled;
    for (std::size_t j = 0; j < m; ++j) {
      if (!e.taken[j] && normal(j) && system[j].title == a.title && !underDoubt(j)) titled.push_back(j);
    }
    if (namesakes == 1 && titled.size() == 1) {
      e.pairs[i].system = titled.front();
      e.taken[titled.front()] = true;
    }
  }
}

std::vector<std::size_t> windowOrder(const std::vector<AccessibleSide>& accessible,
                                     const std::vector<SystemSide>& system, const Elimination& e) {
  const std::size_t n = accessible.size(), m = system.size();
  auto normal = [&](std::size_t j) { return !system[j].popUp; };
  auto pairsWithAWindow = [&](std::size_t i) {
    const PairResult& p = e.pairs[i];
    return p.system ? normal(*p.system) : p.ambiguous && std::any_of(e.open[i].begin(), e.open[i].end(), normal);
  };
  // When no accessible window pairs with a window that is no pop-up, the
  // toolkit's extents are in a form the window system does not know rather
  // than every window a phantom: all stay.
  bool anyPaired = false;
  for (std::size_t i = 0; i < n; ++i) anyPaired = anyPaired || pairsWithAWindow(i);
  std::vector<std::size_t> order, rank(n, m);
  for (std::size_t i = 0; i < n; ++i) {
    const PairResult& p = e.pairs[i];
    if (p.system || p.ambiguous) {
      if (!pairsWithAWindow(i)) continue;  // a pop-up
      rank[i] = p.system ? *p.system : e.open[i].front();
    } else if (accessible[i].placed && anyPaired) {
      continue;  // on no screen
    }
    order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
  return order;
}

}  // namespace

Pairing pairAccessibleWindows(const std::vector<AccessibleSide>& accessible, const std::vector<SystemSide>& system,
                              const std::vector<std::vector<Fit>>& fits) {
  std::vector<Indices> candidates = candidatesFor(accessible, system, fits);
  narrowByActive(accessible, system, candidates);
  Elimination e = eliminate(candidates, system.size());
  pairUnplaced(accessible, system, e);
  Pairing out;
  out.order = windowOrder(accessible, system, e);
  out.pairs = std::move(e.pairs);
  return out;
}

}  // namespace vesk::platform
