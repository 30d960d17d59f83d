// What this process has recently read about accessible objects, so that the
// reads that make up one element description share their round trips.
//
// Contract:
//   * Stable facts (the interfaces) are kept for the object's life: an
//     object path is never reused for another object. They serve only
//     decisions about which calls to make, never an answer by themselves,
//     so every read still reaches the application at least once.
//   * Everything else is a fresh fact: it serves a read only while it is at
//     most `ttl` old, and at most once per reader (a bit of `Reader`). The
//     ttl grows with the slowest round trip seen (allowFor): from an
//     application slower to answer than the ttl, every fact would be stale
//     by the time the next one had come, and be asked for again and again.
//     Reading the same attribute of the same element again therefore always
//     asks the application again, so a second look (a re-check before a
//     guarded press, a poll) sees the application as it is then; only a
//     first read may be answered from data fetched together with something
//     else (the element's other attributes, its siblings, the application's
//     bulk cache).
//   * Reader kNone never takes a fresh fact: changing calls always ask anew.
//   * clearFresh() forgets every fresh fact (after any change made through
//     this process); stable facts survive.
//   * The store never holds more than about `maxEntries` objects for longer
//     than `ttl`.
//
// Not thread-safe.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_MEMO_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_MEMO_H_

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/atspi/atspi_identity.h"

namespace vesk::platform::atspi {

using Clock = std::chrono::steady_clock;

// One bit per kind of read that consumes fresh facts.
enum Reader : std::uint32_t {
  kNone = 0,
  kReadRole = 1u << 0,
  kReadSubrole = 1u << 1,
  kReadTitle = 1u << 2,
  kReadDescription = 1u << 3,
  kReadValue = 1u << 4,
  kReadPosition = 1u << 5,
  kReadSize = 1u << 6,
  kReadEnabled = 1u << 7,
  kReadFocused = 1u << 8,
  kReadMinimized = 1u << 9,
  kReadChildren = 1u << 10,
  kReadWindows = 1u << 11,
  kReadActions = 1u << 12,
  kReadForPerform = 1u << 13,
  kReadParent = 1u << 14,
  kReadScale = 1u << 15,  // the windows an application's placements are learned from
};

template <class T>
struct Fresh {
  std::optional<T> value;
  Clock::time_point at{};
  std::uint32_t served = 0;

  // The value, if it may serve `reader` now; marks it served.
  const T* take(std::uint32_t reader, Clock::time_point now, Clock::duration ttl) {
    if (reader == kNone || !value || now - at > ttl || (served & reader) != 0) return nullptr;
    served |= reader;
    return &*value;
  }
  // Whether take() would give the value now; takes nothing.
  bool takeable(std::uint32_t reader, Clock::time_point now, Clock::duration ttl) const {
    return reader != kNone && value && now - at <= ttl && (served & reader) == 0;
  }
  // Stores a value just fetched; `reader` (if any) is the read it was
  // fetched for and has already been served by it.
  void put(T v, Clock::time_point now, std::uint32_t reader) {
    value = std::move(v);
    at = now;
    served = reader;
  }
  void forget() { value.reset(); }
};

struct Extents {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Extents&, const Extents&) = default;
};

// The children list an object was found in, shared by all of its members,
// so that a fact missing for one member can be fetched for its neighbours
// in the same batch.
struct SiblingGroup {
  std::vector<ObjectRef> members;
  ObjectRef parent;  // the object whose list this is
};

struct MemoEntry {
  Fresh<std::uint32_t> role;                // AtspiRole
  std::optional<std::uint32_t> interfaces;  // Iface bits
  Fresh<std::string> name;
  Fresh<std::string> description;
  Fresh<std::uint64_t> states;  // AtspiStateType bits
  Fresh<Extents> extents;
  Fresh<std::vector<std::string>> actions;  // the toolkit's names, in its order
  // DoAction's index of each of `actions` when it is not its position (a
  // toolkit that lists only its enabled actions); empty otherwise.
  std::vector<int> actionIndices;
  Fresh<std::vector<ObjectRef>> children;
  Fresh<std::string> text;  // the Text interface's whole text
  Fresh<double> number;     // the Value interface's current value
  std::shared_ptr<const SiblingGroup> siblings;
  size_t indexInSiblings = 0;
  // The facts (one bit per kind, see ObjectReader) read ahead for this
  // object that no reader has taken yet.
  std::uint32_t readAhead = 0;
  Clock::time_point touched{};
};

class Memo {
 public:
  // The most a slow application can stretch the ttl by.
  static constexpr Clock::duration kMaxStretch = std::chrono::seconds(2);

  explicit Memo(Clock::duration ttl, size_t maxEntries = 4096)
      : base_(ttl), ttl_(ttl), maxEntries_(maxEntries), purgeAt_(maxEntries) {}

  Clock::duration ttl() const { return ttl_; }
  // Notes a round trip that took `took`: the ttl becomes at least the base
  // plus twice that, up to kMaxStretch more than the base.
  void allowFor(Clock::duration took) {
    ttl_ = std::max(ttl_, base_ + std::min(2 * took, kMaxStretch));
  }

  // The entry for the object, made on first use.
  MemoEntry& at(const std::string& identity, Clock::time_point now);
  MemoEntry* find(const std::string& identity);

  void clearFresh();
  size_t size() const { return entries_.size(); }

 private:
  void purge(Clock::time_point now);

  Clock::duration base_;
  Clock::duration ttl_;
  size_t maxEntries_;
  // Purging looks at every entry; it waits until the store has grown this
  // far, so that a large tree read within one ttl costs linear time.
  size_t purgeAt_ = 0;
  std::unordered_map<std::string, MemoEntry> entries_;
};

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_MEMO_H_
