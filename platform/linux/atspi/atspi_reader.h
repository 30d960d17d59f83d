// Typed reads of accessible objects, shared between the reads of one
// element description and batched across neighbours.
//
// Contract:
//   * Each read answers for one object and one reader (a bit of Reader, see
//     atspi_memo.h): it is either fetched now or taken from facts fetched at
//     most the memo's ttl ago that this reader has not used yet. Reader kNone
//     always fetches.
//   * A fact that has to be fetched is fetched in one batch of calls sent
//     without waiting for each reply, together with everything else an
//     element description needs that is missing, for the object and for the
//     following members of the children list it was found in (at most kBatch
//     of them): tools describe the children of what they list. A children
//     list brings only the siblings' children lists along, and none of the
//     object's own description. A kind of fact is read ahead for a sibling
//     only while about half or more of such facts read ahead have been used
//     (after the first kAheadSlack), or when the sibling has the asking
//     object's role: a search that describes the buttons among the elements
//     it passes reads ahead for buttons only. When many
//     objects of one application are being read, the application's bulk
//     cache (org.a11y.atspi.Cache.GetItems, one call) provides names,
//     descriptions, states, roles, interfaces and empty children lists for
//     all of its objects at once.
//   * A text is asked up to the end (-1), and of GTK 4 (whose labels and
//     entries answer "" for that) up to the largest end there is, which it
//     takes as the text's end; a text that still reads "" is asked again
//     with its character count as the end, in one batch for all the texts
//     of a batch.
//   * What an application says of itself (toolkit name and version) is
//     asked once per application.
//   * Interfaces are checked before any interface-specific call: Qt answers
//     calls on interfaces an object lacks with errors or worse.
//   * A read of an object that is gone fails with kAXErrorInvalidUIElement
//     (also when its state set says it is defunct); once its owner has been
//     seen gone, every read of its objects fails at once.
//   * changed() forgets every fresh fact (call it after any change).
//
// Not thread-safe.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_READER_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_READER_H_

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/atspi/atspi_bus.h"
#include "platform/linux/atspi/atspi_memo.h"
#include "platform/linux/atspi/atspi_reader_options.h"
#include "platform/linux/atspi/atspi_reply_read.h"

namespace vesk::platform::atspi {

inline bool hasState(std::uint64_t states, int state) { return ((states >> state) & 1u) != 0; }

inline constexpr size_t kBatch = 48;
// Facts of one kind read ahead for siblings before any has proved useful.
inline constexpr size_t kAheadSlack = 16;
// Objects that manage their descendants list at most this many children:
// no walk of the tools can go further (find examines at most 5000
// elements, tree lists at most 3000).
inline constexpr size_t kIndexedChildren = 5000;
inline constexpr Clock::duration kFreshFor = std::chrono::milliseconds(500);

class ObjectReader {
 public:
  explicit ObjectReader(AccessibilityBus& bus, Clock::duration ttl = kFreshFor, ReaderOptions options = {});

  AXError role(const ObjectRef& o, std::uint32_t reader, std::uint32_t* out);
  // libatspi's name of a role ("push button").
  static std::string roleName(std::uint32_t role);
  AXError interfaces(const ObjectRef& o, std::uint32_t* out);

  AXError name(const ObjectRef& o, std::uint32_t reader, std::string* out);
  AXError description(const ObjectRef& o, std::uint32_t reader, std::string* out);
  AXError states(const ObjectRef& o, std::uint32_t reader, std::uint64_t* out);
  AXError extents(const ObjectRef& o, std::uint32_t reader, Extents* out);
  // The toolkit's own (untranslated) action names, in its order.
  AXError actions(const ObjectRef& o, std::uint32_t reader, std::vector<std::string>* out);
  // The index DoAction takes for the action at `position` of the list
  // actions() gave last.
  int actionIndex(const ObjectRef& o, int position);
  AXError children(const ObjectRef& o, std::uint32_t reader, std::vector<ObjectRef>* out);
  // Fetches in one batch the children lists of these objects that children()
  // would ask for now without a further call (objects seen not to manage
  // their descendants, with fresh states); their next children() takes them.
  void readChildrenAhead(const std::vector<ObjectRef>& objects);

  // The Text interface's whole text; the Value interface's current value.
  AXError text(const ObjectRef& o, std::uint32_t reader, std::string* out);
  AXError currentValue(const ObjectRef& o, std::uint32_t reader, double* out);

  // Always fetched.
  AXError parent(const ObjectRef& o, ObjectRef* out);
  // The object whose children list this object was last found in, if it
  // was found in one: tells a top-level object without asking.
  std::optional<ObjectRef> listedUnder(const ObjectRef& o);
  // The first kIndexedChildren children as indexed children (atspi_identity.h):
  // only the child count is asked; a child is read (GetChildAtIndex) when it
  // is first used, see resolve().
  AXError childrenByIndex(const ObjectRef& o, std::vector<ObjectRef>* out);
  // The object an indexed child names (o itself for any other object). The
  // first use of one fetches it together with up to kBatch - 1 of its
  // following siblings, so a walk reads as many children as it describes.
  AXError resolve(const ObjectRef& o, ObjectRef* out);

  // The application's Application.ToolkitName and Version ("" when it
  // does not say), asked once per application in one batch.
  struct Toolkit {
    std::string name;
    std::string version;
  };
  const Toolkit& toolkit(const std::string& bus);

  // What refresh() asks for. kWantValue: whatever the value of a
  // description is read from (text, number, states or name, by role).
  enum Want : std::uint32_t {
    kWantRole = 1u << 0,
    kWantName = 1u << 1,
    kWantDescription = 1u << 2,
    kWantStates = 1u << 3,
    kWantExtents = 1u << 4,
    kWantValue = 1u << 5,
    kWantActions = 1u << 6,
  };
  // Asks for these facts of every object anew, in one batch together with
  // whatever else a description of them lacks (and of the following members
  // of their children list that have not been described yet); the next read
  // of each fact,
  // by any reader, takes the answer. What was known of them before is
  // forgotten first, so a fact whose call fails is asked again when read.
  // Facts of an interface are asked only of objects known to have it.
  void refresh(const std::vector<ObjectRef>& objects, std::uint32_t wants);

  void changed() { memo_.clearFresh(); }

  AccessibilityBus& bus() { return bus_; }

 private:
  enum class Fact { kRole, kInterfaces, kName, kDescription, kStates, kExtents, kActions, kChildren, kText, kNumber };

  struct Bulk {
    Clock::time_point fetchedAt{};
    Clock::time_point retryAt{};
    bool unsupported = false;
    int misses = 0;
  };

  // Makes sure the memo holds fact `f` of `o` fresh for `reader`, fetching
  // what is missing. On success the fact has been marked served for reader.
  // `along`: a further fact of `o` asked in the same batch when `f` has to
  // be fetched (served to no reader yet).
  AXError ensure(Fact f, const ObjectRef& o, std::uint32_t reader, std::optional<Fact> along = std::nullopt);
  // Counts `misses` reads of objects of o's application that the bulk cache
  // would have answered; fetches the cache once they are enough.
  bool tryBulk(const ObjectRef& o, Clock::time_point now, int misses);
  void group(const ObjectRef& parent, const std::vector<ObjectRef>& kids, Clock::time_point now);
  void storeBulk(const std::string& bus, const std::vector<CacheItem>& items, Clock::time_point now);
  AXError store(Fact f, const ObjectRef& o, DBusMessage* reply, Clock::time_point now, std::uint32_t reader);
  // Sends the calls for these facts in one batch and stores the answers
  // (the first for `reader`, the others for kNone); the first's result.
  AXError fetch(const std::vector<std::pair<Fact, ObjectRef>>& wanted, std::uint32_t reader,
                Clock::time_point now);
  // The description facts of a member of a children list that the memo
  // lacks, and its children list when it is known to be safe to ask for.
  void wantFor(const ObjectRef& o, bool withChildren, Clock::time_point now,
               std::vector<std::pair<Fact, ObjectRef>>* wanted);
  // Whether facts of this kind read ahead for siblings have mostly been used
  // so far (at first they are read ahead).
  bool worthAhead(Fact f) const;
  // Of the facts of one sibling from `from` on, keeps those worth reading
  // ahead (all of them when the sibling has `askerRole`) and counts them.
  void keepAhead(size_t from, std::optional<std::uint32_t> askerRole, Clock::time_point now,
                 std::vector<std::pair<Fact, ObjectRef>>* wanted);
  // Of a listing of indexed children just taken: every position resolved
  // before is asked again, and one that holds another object now (or none)
  // is listed as that object (or the null object) instead of its old name.
  void recheckResolved(const ObjectRef& parent, std::vector<ObjectRef>* kids);
  // Asks texts that read "" again with their character count as the end.
  void completeTexts(const std::vector<ObjectRef>& objects);
  bool present(Fact f, MemoEntry& e, std::uint32_t reader, Clock::time_point now);
  // Whether the memo lacks a fresh fact `f` for the entry, and (for facts of
  // an optional interface) whether the object is known to have it.
  bool lacks(Fact f, const MemoEntry& e, Clock::time_point now) const;
  bool fetchable(Fact f, const MemoEntry& e) const;
  static void forget(Fact f, MemoEntry& e);
  Call request(Fact f, const ObjectRef& o);
  // Action.GetName(0).
  static Call firstActionName(const ObjectRef& o);
  // Replaces the translated action names just fetched for these objects by
  // the toolkit's own names; each object's first may have been asked along
  // with its list already (its reply, or null).
  void nameActions(const std::vector<std::pair<ObjectRef, const Reply*>>& objects);
  // For objects whose toolkit numbers more actions than it lists: finds
  // each listed action's own index, and its untranslated name there.
  void placeActions(const std::vector<std::pair<ObjectRef, std::vector<std::string>>>& listed);

  AccessibilityBus& bus_;
  Memo memo_;
  ReaderOptions options_;
  std::map<std::string, Bulk> bulk_;
  // Per fact: how many were read ahead for siblings, and how many of those
  // a reader then took.
  static constexpr size_t kFactKinds = static_cast<size_t>(Fact::kNumber) + 1;
  std::array<std::uint32_t, kFactKinds> ahead_{};
  std::array<std::uint32_t, kFactKinds> hits_{};
  // First action names asked along with action lists, and how many of those
  // lists had a first action.
  std::uint32_t firstNamesAsked_ = 0;
  std::uint32_t firstNamesUsed_ = 0;
  std::map<std::string, Toolkit> toolkits_;
  // Indexed children read so far, and the length of each indexed list.
  std::map<std::string, ObjectRef> resolved_;
  std::map<std::string, std::int32_t> indexedCount_;
};

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_READER_H_
