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

}  // namespace

Pairing pairAccessibleWindows(const std::vector<AccessibleSide>& accessible, const std::vector<SystemSide>& system,
                              const std::vector<std::vector<Fit>>& fits) {
  const std::size_t n = accessible.size(), m = system.size();
  std::vector<Indices> candidates(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < fits.size()) candidates[i] = candidatesOf(fits[i]);
    keepOnly(candidates[i], [m](std::size_t j) { return j < m; });
    const std::string& title = accessible[i].title;
    if (!title.empty() && std::any_of(candidates[i].begin(), candidates[i].end(),
                                      [&](std::size_t j) { return system[j].title == title; })) {
      keepOnly(candidates[i], [&](std::size_t j) { return system[j].title == title; });
    }
  }

  // The toolkit and the window system agree on which window is active.
  const auto activeAccessible = std::count_if(accessible.begin(), accessible.end(),
                                              [](const AccessibleSide& a) { return a.active; });
  const auto activeSystem = std::find_if(system.begin(), system.end(), [](const SystemSide& s) { return s.active; });
  if (activeAccessible == 1 && activeSystem != system.end()) {
    const std::size_t a = static_cast<std::size_t>(
        std::find_if(accessible.begin(), accessible.end(), [](const AccessibleSide& s) { return s.active; }) -
        accessible.begin());
    const std::size_t j = static_cast<std::size_t>(activeSystem - system.begin());
    if (contains(candidates[a], j)) {
      candidates[a] = {j};
      for (std::size_t i = 0; i < n; ++i) {
        if (i != a) keepOnly(candidates[i], [j](std::size_t k) { return k != j; });
      }
    }
  }

  Pairing out;
  out.pairs.resize(n);
  std::vector<bool> taken(m, false), settled(n, false);
  auto remaining = [&](std::size_t i) {
    Indices r = candidates[i];
    keepOnly(r, [&](std::size_t j) { return !taken[j]; });
    return r;
  };
  // Where an accessible window stands when it is ambiguous, and what it
  // may be.
  std::vector<Indices> open(n);
  for (bool changed = true; changed;) {
    changed = false;
    std::map<std::size_t, Indices> claims;
    for (std::size_t i = 0; i < n; ++i) {
      if (settled[i]) continue;
      Indices r = remaining(i);
      if (r.size() == 1) claims[r.front()].push_back(i);
    }
    for (const auto& [j, claimants] : claims) {
      taken[j] = true;
      changed = true;
      for (std::size_t i : claimants) {
        settled[i] = true;
        if (claimants.size() == 1) {
          out.pairs[i].system = j;
        } else {
          // Two accessible windows that can each only be this one: one of
          // them is not what it seems, and nothing says which.
          out.pairs[i].ambiguous = true;
          open[i] = {j};
        }
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (settled[i]) continue;
    open[i] = remaining(i);
    if (!open[i].empty()) out.pairs[i].ambiguous = true;
  }

  // Accessible windows without extents.
  auto normal = [&](std::size_t j) { return !system[j].popUp; };
  const auto normalCount = std::count_if(system.begin(), system.end(), [](const SystemSide& s) { return !s.popUp; });
  if (n == 1 && !accessible[0].placed && normalCount == 1) {
    for (std::size_t j = 0; j < m; ++j) {
      if (normal(j)) out.pairs[0].system = j;
    }
  } else {
    auto underDoubt = [&](std::size_t j) {
      for (std::size_t i = 0; i < n; ++i) {
        if (out.pairs[i].ambiguous && contains(open[i], j)) return true;
      }
      return false;
    };
    for (std::size_t i = 0; i < n; ++i) {
      const AccessibleSide& a = accessible[i];
      if (a.placed || a.title.empty() || out.pairs[i].system || out.pairs[i].ambiguous) continue;
      const auto namesakes = std::count_if(accessible.begin(), accessible.end(), [&](const AccessibleSide& b) {
        return !b.placed && b.title == a.title;
      });
      Indices titled;
      for (std::size_t j = 0; j < m; ++j) {
        if (!taken[j] && normal(j) && system[j].title == a.title && !underDoubt(j)) titled.push_back(j);
      }
      if (namesakes == 1 && titled.size() == 1) {
        out.pairs[i].system = titled.front();
        taken[titled.front()] = true;
      }
    }
  }

  // When no accessible window pairs at all, the toolkit's extents are in
  // no form the window system knows, rather than every window a phantom:
  // all stay, as with no system windows.
  const bool anyPaired = std::any_of(out.pairs.begin(), out.pairs.end(),
                                     [](const PairResult& p) { return p.system || p.ambiguous; });
  std::vector<std::size_t> rank(n, m);
  for (std::size_t i = 0; i < n; ++i) {
    const PairResult& p = out.pairs[i];
    if (p.system) {
      if (system[*p.system].popUp) continue;
      rank[i] = *p.system;
    } else if (p.ambiguous) {
      if (std::none_of(open[i].begin(), open[i].end(), normal)) continue;
      rank[i] = open[i].front();
    } else if (accessible[i].placed && anyPaired) {
      continue;  // on no screen
    }
    out.order.push_back(i);
  }
  std::stable_sort(out.order.begin(), out.order.end(), [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
  return out;
}

}  // namespace vesk::platform
