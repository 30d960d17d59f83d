/*
 * Stores entries by identity, dropping idle ones only when an insertion or lookup through at()
 * finds the store at its threshold.
 */
#include "platform/linux/atspi/atspi_memo.h"

#include <algorithm>

namespace vesk::platform::atspi {

// Purging comes before the lookup, so the returned entry survives it. A later at() may erase an
// entry left untouched for longer than the ttl, and references to it then dangle.
MemoEntry& Memo::at(const std::string& identity, Clock::time_point now) {
  if (entries_.size() >= purgeAt_) purge(now);
  MemoEntry& e = entries_[identity];
  e.touched = now;
  return e;
}

MemoEntry* Memo::find(const std::string& identity) {
  auto it = entries_.find(identity);
  return it == entries_.end() ? nullptr : &it->second;
}

void Memo::clearFresh() {
  for (auto& [id, e] : entries_) {
    e.role.forget();
    e.name.forget();
    e.description.forget();
    e.states.forget();
    e.extents.forget();
    e.actions.forget();
    e.children.forget();
    e.text.forget();
    e.number.forget();
    // These bits describe facts just forgotten.
    e.readAhead = 0;
  }
}

void Memo::purge(Clock::time_point now) {
  // Only objects untouched for a whole ttl go: what a running walk uses
  // stays, however large the tree.
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.touched > ttl_) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  purgeAt_ = std::max(maxEntries_, 2 * entries_.size());
}

}  // namespace vesk::platform::atspi
