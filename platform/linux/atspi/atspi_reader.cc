#include "platform/linux/atspi/atspi_reader.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "platform/linux/atspi/atspi_protocol.h"
#include "platform/linux/atspi/atspi_role_map.h"
#include "platform/linux/atspi/atspi_action_map.h"
#include "platform/linux/atspi/atspi_toolkit.h"

namespace vesk::platform::atspi {
namespace {

// Reads of this many objects of one application without its bulk cache make
// fetching the whole cache worth its cost.
constexpr int kBulkAfterMisses = 8;

constexpr const char* kAccessibleIface = "org.a11y.atspi.Accessible";
constexpr const char* kCachePath = "/org/a11y/atspi/cache";

// A call whose reply is read from the message itself (atspi_reply_read.h).
Call ask(const ObjectRef& o, const char* interface, const char* method, VariantPtr args, const char* signature) {
  return Call{.object = o, .interface = interface, .method = method, .args = std::move(args), .replySignature = signature};
}

Call ask(const ObjectRef& o, const char* interface, const char* method, std::vector<PlainArg> args,
         const char* signature) {
  return Call{.object = o, .interface = interface, .method = method, .args = nullptr, .replySignature = signature,
              .plainArgs = std::move(args)};
}

// `interface` and `name` have static storage (PlainArg).
Call getProperty(const ObjectRef& o, const char* interface, const char* name) {
  return ask(o, "org.freedesktop.DBus.Properties", "Get", std::vector<PlainArg>{interface, name}, "v");
}

}  // namespace

ObjectReader::ObjectReader(AccessibilityBus& bus, Clock::duration ttl, ReaderOptions options)
    : bus_(bus), memo_(ttl), options_(options) {}

std::string ObjectReader::roleName(std::uint32_t role) {
  return std::string(roleNameOf(role));
}

Call ObjectReader::request(Fact f, const ObjectRef& o) {
  switch (f) {
    case Fact::kRole:
      return ask(o, kAccessibleIface, "GetRole", nullptr, "u");
    case Fact::kInterfaces:
      return ask(o, kAccessibleIface, "GetInterfaces", nullptr, "as");
    case Fact::kName:
      return getProperty(o, kAccessibleIface, "Name");
    case Fact::kDescription:
      return getProperty(o, kAccessibleIface, "Description");
    case Fact::kStates:
      return ask(o, kAccessibleIface, "GetState", nullptr, "au");
    case Fact::kExtents:
      return ask(o, "org.a11y.atspi.Component", "GetExtents", std::vector<PlainArg>{std::uint32_t{kCoordScreen}},
                 "(iiii)");
    case Fact::kActions:
      return ask(o, "org.a11y.atspi.Action", "GetActions", nullptr, "a(sss)");
    case Fact::kChildren:
      return ask(o, kAccessibleIface, "GetChildren", nullptr, "a(so)");
    case Fact::kText: {
      const Toolkit& t = toolkit(o.bus);
      const gint32 end = needsExplicitTextEnd(t.name, t.version) ? G_MAXINT32 : -1;
      return ask(o, "org.a11y.atspi.Text", "GetText", std::vector<PlainArg>{std::int32_t{0}, std::int32_t{end}},
                 "s");
    }
    case Fact::kNumber:
      return getProperty(o, "org.a11y.atspi.Value", "CurrentValue");
  }
  return {};
}

bool ObjectReader::present(Fact f, MemoEntry& e, std::uint32_t reader, Clock::time_point now) {
  Clock::duration ttl = memo_.ttl();
  switch (f) {
    case Fact::kRole:
      return e.role.take(reader, now, ttl) != nullptr;
    case Fact::kInterfaces:
      return e.interfaces.has_value();
    case Fact::kName:
      return e.name.take(reader, now, ttl) != nullptr;
    case Fact::kDescription:
      return e.description.take(reader, now, ttl) != nullptr;
    case Fact::kStates:
      return e.states.take(reader, now, ttl) != nullptr;
    case Fact::kExtents:
      return e.extents.take(reader, now, ttl) != nullptr;
    case Fact::kActions:
      return e.actions.take(reader, now, ttl) != nullptr;
    case Fact::kChildren:
      return e.children.take(reader, now, ttl) != nullptr;
    case Fact::kText:
      return e.text.take(reader, now, ttl) != nullptr;
    case Fact::kNumber:
      return e.number.take(reader, now, ttl) != nullptr;
  }
  return false;
}

bool ObjectReader::lacks(Fact f, const MemoEntry& e, Clock::time_point now) const {
  auto missing = [&](const auto& fact) { return !fact.value || now - fact.at > memo_.ttl(); };
  switch (f) {
    case Fact::kRole:
      return missing(e.role);
    case Fact::kInterfaces:
      return !e.interfaces;
    case Fact::kName:
      return missing(e.name);
    case Fact::kDescription:
      return missing(e.description);
    case Fact::kStates:
      return missing(e.states);
    case Fact::kExtents:
      return missing(e.extents);
    case Fact::kActions:
      return missing(e.actions);
    case Fact::kChildren:
      return missing(e.children);
    case Fact::kText:
      return missing(e.text);
    case Fact::kNumber:
      return missing(e.number);
  }
  return false;
}

bool ObjectReader::fetchable(Fact f, const MemoEntry& e) const {
  auto has = [&](std::uint32_t iface) { return e.interfaces && (*e.interfaces & iface) != 0; };
  // Values only where a description would ask for them (not the text of a
  // button, which its title already gives).
  auto kind = [&] {
    if (!e.role.value || !e.interfaces) return ValueKind::kNone;
    return valueKindFor(roleName(*e.role.value), has(kIfaceValue), has(kIfaceText));
  };
  switch (f) {
    case Fact::kExtents:
      return has(kIfaceComponent);
    case Fact::kActions:
      return has(kIfaceAction);
    case Fact::kText:
      return kind() == ValueKind::kText;
    case Fact::kNumber:
      return kind() == ValueKind::kNumber;
    default:
      return true;
  }
}

void ObjectReader::forget(Fact f, MemoEntry& e) {
  switch (f) {
    case Fact::kRole:
      e.role.forget();
      break;
    case Fact::kName:
      e.name.forget();
      break;
    case Fact::kDescription:
      e.description.forget();
      break;
    case Fact::kStates:
      e.states.forget();
      break;
    case Fact::kExtents:
      e.extents.forget();
      break;
    case Fact::kActions:
      e.actions.forget();
      break;
    case Fact::kChildren:
      e.children.forget();
      break;
    case Fact::kText:
      e.text.forget();
      break;
    case Fact::kNumber:
      e.number.forget();
      break;
    case Fact::kInterfaces:
      break;  // stable: never an answer by itself
  }
}

void ObjectReader::refresh(const std::vector<ObjectRef>& objects, std::uint32_t wants) {
  const Clock::time_point now = Clock::now();
  std::vector<std::pair<Fact, ObjectRef>> wanted;
  for (const ObjectRef& o : objects) {
    if (bus_.gone(o.bus)) continue;
    MemoEntry& e = memo_.at(identityOf(o), now);
    std::vector<Fact> asked;
    if (wants & kWantRole) asked.push_back(Fact::kRole);
    if (wants & kWantName) asked.push_back(Fact::kName);
    if (wants & kWantDescription) asked.push_back(Fact::kDescription);
    if (wants & kWantStates) asked.push_back(Fact::kStates);
    if (wants & kWantExtents) asked.push_back(Fact::kExtents);
    if (wants & kWantActions) asked.push_back(Fact::kActions);
    if (wants & kWantValue) {
      // The kind is judged by the role known so far; a read of another kind
      // asks for its own fact.
      const std::uint32_t ifaces = e.interfaces.value_or(0);
      switch (e.role.value ? valueKindFor(roleName(*e.role.value), ifaces & kIfaceValue, ifaces & kIfaceText)
                           : ValueKind::kNone) {
        case ValueKind::kText:
          asked.push_back(Fact::kText);
          break;
        case ValueKind::kNumber:
          asked.push_back(Fact::kNumber);
          break;
        case ValueKind::kToggle:
          asked.push_back(Fact::kStates);
          break;
        case ValueKind::kName:
          asked.push_back(Fact::kName);
          break;
        case ValueKind::kNone:
          break;
      }
    }
    // Decided before anything is forgotten: fetchable() looks at the role.
    std::vector<Fact> fetched;
    for (Fact f : asked) {
      if (fetchable(f, e)) fetched.push_back(f);
    }
    const size_t first = wanted.size();
    wantFor(o, false, now, &wanted);
    for (Fact f : fetched) {
      const bool listed = std::any_of(wanted.begin() + static_cast<std::ptrdiff_t>(first), wanted.end(),
                                      [f](const auto& w) { return w.first == f; });
      if (!listed) wanted.emplace_back(f, o);
    }
    for (Fact f : asked) forget(f, e);
  }
  // As any fetch: what the following members of each object's children
  // list lack comes along, so that a first read of them costs no call of
  // its own later. Members described before are left alone: what they lack
  // now (a text, known to exist once the role is) waits for their own read.
  std::set<std::string> seen;
  for (const ObjectRef& o : objects) seen.insert(identityOf(o));
  for (const ObjectRef& o : objects) {
    const MemoEntry* e = memo_.find(identityOf(o));
    if (e == nullptr || !e->siblings || !options_.readAhead) continue;
    std::shared_ptr<const SiblingGroup> group = e->siblings;
    const size_t end = std::min(group->members.size(), e->indexInSiblings + kBatch);
    for (size_t i = e->indexInSiblings + 1; i < end; ++i) {
      const ObjectRef& member = group->members[i];
      if (!seen.insert(identityOf(member)).second) continue;
      if (!lacks(Fact::kRole, memo_.at(identityOf(member), now), now)) continue;
      const size_t before = wanted.size();
      wantFor(member, false, now, &wanted);
      keepAhead(before, std::nullopt, now, &wanted);
    }
  }
  if (!wanted.empty()) (void)fetch(wanted, kNone, now);
}

AXError ObjectReader::store(Fact f, const ObjectRef& o, DBusMessage* reply, Clock::time_point now,
                            std::uint32_t reader) {
  MemoEntry& e = memo_.at(identityOf(o), now);
  // Each reader refuses a reply of another shape, and a property whose
  // variant holds another type than the fact's.
  auto keep = [&](auto&& value, auto& fact) {
    if (!value) return kAXErrorFailure;
    fact.put(std::move(*value), now, reader);
    return kAXErrorSuccess;
  };
  switch (f) {
    case Fact::kRole:
      return keep(readUint32(reply), e.role);
    case Fact::kInterfaces: {
      std::optional<std::uint32_t> bits = readInterfaces(reply);
      if (!bits) return kAXErrorFailure;
      e.interfaces = *bits;
      return kAXErrorSuccess;
    }
    case Fact::kName:
      return keep(readVariantString(reply), e.name);
    case Fact::kDescription:
      return keep(readVariantString(reply), e.description);
    case Fact::kText:
      return keep(readString(reply), e.text);
    case Fact::kNumber:
      return keep(readVariantDouble(reply), e.number);
    case Fact::kStates:
      return keep(readStates(reply), e.states);
    case Fact::kExtents:
      return keep(readExtents(reply), e.extents);
    case Fact::kActions: {
      AXError err = keep(readActionNames(reply), e.actions);
      if (err == kAXErrorSuccess) e.actionIndices.clear();
      return err;
    }
    case Fact::kChildren: {
      std::optional<std::vector<ObjectRef>> kids = readRefs(reply);
      if (!kids) return kAXErrorFailure;
      group(o, *kids, now);
      e.children.put(std::move(*kids), now, reader);
      return kAXErrorSuccess;
    }
  }
  return kAXErrorFailure;
}

void ObjectReader::storeBulk(const std::string& bus, const std::vector<CacheItem>& items, Clock::time_point now) {
  // The index and the parent are not read: GTK 3 reports indices that
  // disagree with its parents' child lists, and those lists are the truth.
  for (const CacheItem& item : items) {
    ObjectRef o{bus, std::string(item.path)};
    MemoEntry& e = memo_.at(identityOf(o), now);
    e.interfaces = item.interfaces;
    e.name.put(std::string(item.name), now, kNone);
    e.role.put(item.role, now, kNone);
    e.description.put(std::string(item.description), now, kNone);
    e.states.put(item.states, now, kNone);

    // Only an empty child list is taken from here: listing children needs
    // the parent's own list anyway, and "none" saves that call. Never for
    // the application itself: GTK 4.8 lists its root with no children.
    if (o.path == kRootPath) {
      // its windows come from its own list
    } else if (item.counted) {
      if (item.childCount == 0 && !hasState(item.states, kStateManagesDescendants)) e.children.put({}, now, kNone);
    } else if (item.listsNone) {
      e.children.put({}, now, kNone);
    }
  }
}

bool ObjectReader::tryBulk(const ObjectRef& o, Clock::time_point now, int misses) {
  Bulk& b = bulk_[o.bus];
  if (!options_.bulkCache || b.unsupported || now - b.fetchedAt <= memo_.ttl() || now < b.retryAt) return false;
  if ((b.misses += misses) < kBulkAfterMisses) return false;
  b.misses = 0;
  // Either of the two layouts in use (the current one counts each object's
  // children, the older one lists them): readCache tells them apart.
  Reply r = bus_.call(Call{.object = {o.bus, kCachePath},
                           .interface = "org.a11y.atspi.Cache",
                           .method = "GetItems",
                           .args = nullptr,
                           .mayTakeLong = true,
                           .replySignature = kAnySignature});
  if (r.error == kAXErrorCannotComplete) {
    // Too big to send in time: reading object by object is the better deal
    // for this application.
    b.unsupported = true;
    return false;
  }
  now = Clock::now();  // as old as the reply (see fetch)
  std::vector<CacheItem> items;
  const CacheRead read = r.ok() ? readCache(r.message.get(), &items) : CacheRead::kUnreadable;
  if (read == CacheRead::kUnreadable) {
    // GTK 3 offers its cache only some time after start; ask again later.
    b.retryAt = now + 2 * memo_.ttl();
    return false;
  }
  if (read == CacheRead::kEmpty) {
    // Qt answers with an empty list, always.
    b.unsupported = true;
  } else {
    storeBulk(o.bus, items, now);
    b.fetchedAt = now;
  }
  return !b.unsupported;
}

void ObjectReader::group(const ObjectRef& parent, const std::vector<ObjectRef>& kids, Clock::time_point now) {
  auto g = std::make_shared<SiblingGroup>(SiblingGroup{kids, parent});
  for (size_t i = 0; i < g->members.size(); ++i) {
    MemoEntry& child = memo_.at(identityOf(g->members[i]), now);
    child.siblings = g;
    child.indexInSiblings = i;
  }
}

std::optional<ObjectRef> ObjectReader::listedUnder(const ObjectRef& o) {
  MemoEntry* e = memo_.find(identityOf(o));
  if (e == nullptr || !e->siblings) return std::nullopt;
  return e->siblings->parent;
}

AXError ObjectReader::ensure(Fact f, const ObjectRef& o, std::uint32_t reader, std::optional<Fact> along) {
  if (bus_.gone(o.bus)) return kAXErrorInvalidUIElement;
  Clock::time_point now = Clock::now();
  MemoEntry& e = memo_.at(identityOf(o), now);
  const std::uint32_t bit = 1u << static_cast<unsigned>(f);
  if (present(f, e, reader, now)) {
    if (reader != kNone && (e.readAhead & bit) != 0) ++hits_[static_cast<size_t>(f)];
    e.readAhead &= ~bit;
    return kAXErrorSuccess;
  }
  e.readAhead &= ~bit;
  bool bulkable = f == Fact::kRole || f == Fact::kInterfaces || f == Fact::kName || f == Fact::kDescription ||
                  f == Fact::kStates || f == Fact::kChildren;
  // Only a fact not known counts towards the bulk cache: a second look at a
  // fact just read wants that fact again, not every object's.
  if (bulkable && reader != kNone && lacks(f, e, now) && tryBulk(o, now, 1) && present(f, e, reader, now)) {
    return kAXErrorSuccess;
  }

  // The fact asked for first; then, when the object was found in a children
  // list, whatever else a description of it and of its following siblings
  // still lacks, all in one batch.
  std::vector<std::pair<Fact, ObjectRef>> wanted{{f, o}};
  if (along) wanted.emplace_back(*along, o);
  if (e.siblings && reader != kNone) {
    // Held by this batch: the memo may let go of the group while it runs.
    std::shared_ptr<const SiblingGroup> group = e.siblings;
    const std::vector<ObjectRef>& members = group->members;
    size_t end = std::min(members.size(), e.indexInSiblings + (options_.readAhead ? kBatch : 1));
    for (size_t i = e.indexInSiblings; i < end; ++i) {
      bool self = i == e.indexInSiblings;
      size_t before = wanted.size();
      // Children only for siblings known not to manage their descendants
      // (see children()), and only when a children list is what was asked.
      wantFor(members[i], f == Fact::kChildren, now, &wanted);
      const auto added = wanted.begin() + static_cast<std::ptrdiff_t>(before);
      if (self) {
        // A children list is asked of an element either after its
        // description (a tree) or instead of one (a search passing an
        // element of another role, a path being followed): the rest of its
        // description is not read along.
        wanted.erase(std::remove_if(added, wanted.end(),
                                    [f, along](const auto& w) {
                                      return w.first == f || w.first == along || f == Fact::kChildren;
                                    }),
                     wanted.end());
      } else if (f == Fact::kChildren) {
        // Siblings' children lists, for a walk that opens them in turn;
        // their descriptions come with the first of them described.
        wanted.erase(std::remove_if(added, wanted.end(), [](const auto& w) { return w.first != Fact::kChildren; }),
                     wanted.end());
        keepAhead(before, std::nullopt, now, &wanted);
      } else {
        keepAhead(before, e.role.value, now, &wanted);
      }
    }
  }
  return fetch(wanted, reader, now);
}

bool ObjectReader::worthAhead(Fact f) const {
  const size_t i = static_cast<size_t>(f);
  return ahead_[i] < 2 * hits_[i] + kAheadSlack;
}

void ObjectReader::keepAhead(size_t from, std::optional<std::uint32_t> askerRole, Clock::time_point now,
                             std::vector<std::pair<Fact, ObjectRef>>* wanted) {
  if (from >= wanted->size()) return;
  MemoEntry& member = memo_.at(identityOf((*wanted)[from].second), now);
  // A search describes the elements of the role it looks for: a sibling of
  // the described element's role is read ahead whatever the odds.
  const bool sameRole = askerRole && member.role.value == askerRole;
  const auto added = wanted->begin() + static_cast<std::ptrdiff_t>(from);
  wanted->erase(std::remove_if(added, wanted->end(), [&](const auto& w) { return !sameRole && !worthAhead(w.first); }),
                wanted->end());
  for (auto it = wanted->begin() + static_cast<std::ptrdiff_t>(from); it != wanted->end(); ++it) {
    ++ahead_[static_cast<size_t>(it->first)];
    member.readAhead |= 1u << static_cast<unsigned>(it->first);
  }
}

void ObjectReader::wantFor(const ObjectRef& o, bool withChildren, Clock::time_point now,
                           std::vector<std::pair<Fact, ObjectRef>>* wanted) {
  static constexpr Fact kDescriptionFacts[] = {Fact::kRole,   Fact::kInterfaces, Fact::kName,
                                               Fact::kDescription, Fact::kStates, Fact::kExtents,
                                               Fact::kActions, Fact::kText,     Fact::kNumber};
  const MemoEntry& m = memo_.at(identityOf(o), now);
  for (Fact g : kDescriptionFacts) {
    if (lacks(g, m, now) && fetchable(g, m)) wanted->emplace_back(g, o);
  }
  if (withChildren && lacks(Fact::kChildren, m, now) && m.states.value &&
      !hasState(*m.states.value, kStateManagesDescendants)) {
    wanted->emplace_back(Fact::kChildren, o);
  }
}

AXError ObjectReader::fetch(const std::vector<std::pair<Fact, ObjectRef>>& wanted, std::uint32_t reader,
                            Clock::time_point now) {
  std::vector<Call> calls;
  calls.reserve(wanted.size());
  std::vector<bool> withFirstName;
  for (const auto& [g, t] : wanted) {
    calls.push_back(request(g, t));
    // The untranslated name of the first action comes along while most
    // objects with the Action interface turn out to have an action (GTK 4
    // gives the interface to every widget): it would otherwise cost a round
    // trip of its own (nameActions).
    const bool first = g == Fact::kActions && firstNamesAsked_ < 2 * firstNamesUsed_ + kAheadSlack;
    withFirstName.push_back(first);
    if (first) {
      ++firstNamesAsked_;
      calls.push_back(firstActionName(t));
    }
  }
  std::vector<Reply> replies;
  const Clock::time_point sent = Clock::now();
  if (calls.size() == 1) {
    replies.push_back(bus_.call(std::move(calls[0])));
  } else {
    replies = bus_.callMany(std::move(calls));
  }
  // Facts are as old as their replies, and live as long as a round trip
  // lasts: what a slow application answers must not be stale on arrival.
  // Only a round trip that brought every answer says how slow answers are
  // (a call that timed out brought none).
  now = Clock::now();
  if (std::all_of(replies.begin(), replies.end(), [](const Reply& r) { return r.ok(); })) {
    memo_.allowFor(now - sent);
  }
  AXError mine = kAXErrorFailure;
  std::vector<std::pair<ObjectRef, const Reply*>> withActions;
  std::vector<ObjectRef> texts;
  for (size_t i = 0, at = 0; i < wanted.size(); ++i, ++at) {
    const auto& [g, t] = wanted[i];
    AXError err = replies[at].ok() ? store(g, t, replies[at].message.get(), now, i == 0 ? reader : kNone)
                                   : replies[at].error;
    if (i == 0) mine = err;
    const Reply* first = withFirstName[i] ? &replies[++at] : nullptr;
    if (err != kAXErrorSuccess) continue;
    if (g == Fact::kActions) withActions.emplace_back(t, first);
    if (g == Fact::kText) texts.push_back(t);
  }
  if (!withActions.empty()) nameActions(withActions);
  if (!texts.empty()) completeTexts(texts);
  return mine;
}

const ObjectReader::Toolkit& ObjectReader::toolkit(const std::string& bus) {
  if (auto it = toolkits_.find(bus); it != toolkits_.end()) return it->second;
  std::vector<Call> calls;
  for (const char* property : {"ToolkitName", "Version"}) {
    calls.push_back(getProperty({bus, kRootPath}, "org.a11y.atspi.Application", property));
  }
  std::vector<Reply> replies = bus_.callMany(std::move(calls));
  Toolkit t;
  std::string* fields[] = {&t.name, &t.version};
  for (size_t i = 0; i < replies.size(); ++i) {
    if (!replies[i].ok()) continue;
    if (std::optional<std::string> s = readVariantString(replies[i].message.get())) *fields[i] = std::move(*s);
  }
  // Not kept when the application did not answer: asked again next time.
  if (!replies[0].ok()) {
    static const Toolkit kUnknown;
    return kUnknown;
  }
  return toolkits_[bus] = std::move(t);
}

void ObjectReader::completeTexts(const std::vector<ObjectRef>& objects) {
  // Labels and entries of GTK 4 answer "" for "up to the end" (-1) and the
  // text for an end given as its character count: one batch for the
  // counts, one for the texts. Texts of GTK 4 were asked with an end that
  // gives them whole.
  std::vector<ObjectRef> empty;
  std::vector<Call> counts;
  for (const ObjectRef& o : objects) {
    const MemoEntry* e = memo_.find(identityOf(o));
    if (e == nullptr || !e->text.value || !e->text.value->empty()) continue;
    const Toolkit& t = toolkit(o.bus);
    if (needsExplicitTextEnd(t.name, t.version)) continue;
    empty.push_back(o);
    counts.push_back(getProperty(o, "org.a11y.atspi.Text", "CharacterCount"));
  }
  if (empty.empty()) return;
  std::vector<Reply> countReplies = bus_.callMany(std::move(counts));
  std::vector<ObjectRef> counted;
  std::vector<Call> texts;
  for (size_t i = 0; i < empty.size(); ++i) {
    if (!countReplies[i].ok()) continue;
    const std::int32_t n = readVariantInt32(countReplies[i].message.get()).value_or(0);
    if (n <= 0) continue;
    counted.push_back(empty[i]);
    texts.push_back(
        ask(empty[i], "org.a11y.atspi.Text", "GetText", std::vector<PlainArg>{std::int32_t{0}, std::int32_t{n}}, "s"));
  }
  if (counted.empty()) return;
  std::vector<Reply> textReplies = bus_.callMany(std::move(texts));
  for (size_t i = 0; i < counted.size(); ++i) {
    if (!textReplies[i].ok()) continue;
    MemoEntry* e = memo_.find(identityOf(counted[i]));
    std::optional<std::string> text = readString(textReplies[i].message.get());
    if (e != nullptr && e->text.value && text) *e->text.value = std::move(*text);
  }
}

Call ObjectReader::firstActionName(const ObjectRef& o) {
  return ask(o, "org.a11y.atspi.Action", "GetName", std::vector<PlainArg>{std::int32_t{0}}, "s");
}

void ObjectReader::nameActions(const std::vector<std::pair<ObjectRef, const Reply*>>& objects) {
  // GetActions gives the names translated for the user ("Klicken" in a German
  // GTK, ";;" in Firefox, "" in LibreOffice); GetName gives the toolkit's own
  // ("click", "press"), which is what the action vocabulary is made of. One
  // batch for every object just read; a name that cannot be had keeps the
  // translated one. Where the toolkit may list fewer actions than it
  // numbers, the same batch asks for a name past the listed ones: an answer
  // means some are hidden, and the listed ones are placed among all.
  std::vector<Call> calls;
  std::vector<std::pair<std::vector<std::string>*, size_t>> slots;
  std::vector<std::pair<ObjectRef, std::vector<std::string>>> probed;
  std::vector<size_t> probes;
  // First names asked with the lists: their answers are as good as a second
  // asking. Put in place only after the lists are copied for placing, which
  // matches them by their translated names.
  std::vector<std::pair<std::vector<std::string>*, std::string>> firsts;
  for (const auto& [o, first] : objects) {
    MemoEntry* e = memo_.find(identityOf(o));
    if (e == nullptr || !e->actions.value) continue;
    std::vector<std::string>& names = *e->actions.value;
    for (size_t i = 0; i < names.size(); ++i) {
      if (i == 0 && first != nullptr) {
        ++firstNamesUsed_;
        if (first->ok()) firsts.emplace_back(&names, readString(first->message.get()).value_or(""));
        continue;
      }
      calls.push_back(ask(o, "org.a11y.atspi.Action", "GetName", std::vector<PlainArg>{static_cast<std::int32_t>(i)},
                          "s"));
      slots.emplace_back(&names, i);
    }
    // GTK 4's first action never depends on the widget's state, so a
    // single listed action is always its first.
    const Toolkit& t = toolkit(o.bus);
    if (names.size() >= 2 && hidesDisabledActions(t.name, t.version)) {
      probes.push_back(calls.size());
      probed.emplace_back(o, names);
      calls.push_back(ask(o, "org.a11y.atspi.Action", "GetName",
                          std::vector<PlainArg>{static_cast<std::int32_t>(names.size())}, "s"));
      slots.emplace_back(nullptr, 0);
    }
  }
  for (auto& [names, name] : firsts) {
    if (!name.empty()) (*names)[0] = std::move(name);
  }
  if (calls.empty()) return;
  std::vector<Reply> replies = bus_.callMany(std::move(calls));
  for (size_t i = 0; i < replies.size(); ++i) {
    if (!replies[i].ok() || slots[i].first == nullptr) continue;
    std::string name = readString(replies[i].message.get()).value_or("");
    if (!name.empty()) (*slots[i].first)[slots[i].second] = std::move(name);
  }
  std::vector<std::pair<ObjectRef, std::vector<std::string>>> hiding;
  for (size_t k = 0; k < probes.size(); ++k) {
    if (replies[probes[k]].ok()) hiding.push_back(std::move(probed[k]));
  }
  if (!hiding.empty()) placeActions(hiding);
}

void ObjectReader::placeActions(const std::vector<std::pair<ObjectRef, std::vector<std::string>>>& listed) {
  // Hidden actions are few (an entry's missing icon): a handful of indices
  // past the listed ones covers them; an index past the last fails.
  constexpr size_t kHiddenAtMost = 8;
  std::vector<Call> calls;
  std::vector<size_t> counts;
  for (const auto& [o, localized] : listed) {
    const size_t n = localized.size() + kHiddenAtMost;
    counts.push_back(n);
    for (size_t i = 0; i < n; ++i) {
      for (const char* method : {"GetLocalizedName", "GetName"}) {
        calls.push_back(
            ask(o, "org.a11y.atspi.Action", method, std::vector<PlainArg>{static_cast<std::int32_t>(i)}, "s"));
      }
    }
  }
  std::vector<Reply> replies = bus_.callMany(std::move(calls));
  size_t at = 0;
  for (size_t k = 0; k < listed.size(); ++k) {
    const auto& [o, localized] = listed[k];
    std::vector<std::optional<std::string>> localizedByIndex, nameByIndex;
    for (size_t i = 0; i < counts[k]; ++i, at += 2) {
      auto text = [&](const Reply& r) {
        return r.ok() ? readString(r.message.get()) : std::nullopt;
      };
      localizedByIndex.push_back(text(replies[at]));
      nameByIndex.push_back(text(replies[at + 1]));
    }
    std::vector<int> indices = listedActionIndices(localized, localizedByIndex);
    MemoEntry* e = memo_.find(identityOf(o));
    if (indices.empty() || e == nullptr || !e->actions.value || e->actions.value->size() != indices.size()) continue;
    for (size_t j = 0; j < indices.size(); ++j) {
      const std::optional<std::string>& name = nameByIndex[static_cast<size_t>(indices[j])];
      (*e->actions.value)[j] = name && !name->empty() ? *name : localized[j];
    }
    e->actionIndices = std::move(indices);
  }
}

int ObjectReader::actionIndex(const ObjectRef& o, int position) {
  const MemoEntry* e = memo_.find(identityOf(o));
  if (e == nullptr || position < 0 || static_cast<size_t>(position) >= e->actionIndices.size()) return position;
  return e->actionIndices[static_cast<size_t>(position)];
}

AXError ObjectReader::role(const ObjectRef& o, std::uint32_t reader, std::uint32_t* out) {
  AXError err = ensure(Fact::kRole, o, reader);
  if (err == kAXErrorSuccess) *out = *memo_.find(identityOf(o))->role.value;
  return err;
}

AXError ObjectReader::interfaces(const ObjectRef& o, std::uint32_t* out) {
  AXError err = ensure(Fact::kInterfaces, o, kReadRole);
  if (err == kAXErrorSuccess) *out = *memo_.find(identityOf(o))->interfaces;
  return err;
}

AXError ObjectReader::name(const ObjectRef& o, std::uint32_t reader, std::string* out) {
  AXError err = ensure(Fact::kName, o, reader);
  if (err == kAXErrorSuccess) *out = *memo_.find(identityOf(o))->name.value;
  return err;
}

AXError ObjectReader::description(const ObjectRef& o, std::uint32_t reader, std::string* out) {
  AXError err = ensure(Fact::kDescription, o, reader);
  if (err == kAXErrorSuccess) *out = *memo_.find(identityOf(o))->description.value;
  return err;
}

AXError ObjectReader::states(const ObjectRef& o, std::uint32_t reader, std::uint64_t* out) {
  AXError err = ensure(Fact::kStates, o, reader);
  if (err != kAXErrorSuccess) return err;
  std::uint64_t s = *memo_.find(identityOf(o))->states.value;
  if (hasState(s, kStateDefunct)) return kAXErrorInvalidUIElement;
  *out = s;
  return kAXErrorSuccess;
}

AXError ObjectReader::extents(const ObjectRef& o, std::uint32_t reader, Extents* out) {
  std::uint32_t ifaces = 0;
  if (AXError err = interfaces(o, &ifaces); err != kAXErrorSuccess) return err;
  if ((ifaces & kIfaceComponent) == 0) return kAXErrorAttributeUnsupported;
  AXError err = ensure(Fact::kExtents, o, reader);
  if (err == kAXErrorSuccess) *out = *memo_.find(identityOf(o))->extents.value;
  return err;
}

AXError ObjectReader::actions(const ObjectRef& o, std::uint32_t reader, std::vector<std::string>* out) {
  std::uint32_t ifaces = 0;
  if (AXError err = interfaces(o, &ifaces); err != kAXErrorSuccess) return err;
  if ((ifaces & kIfaceAction) == 0) return kAXErrorAttributeUnsupported;
  AXError err = ensure(Fact::kActions, o, reader);
  if (err == kAXErrorSuccess) *out = *memo_.find(identityOf(o))->actions.value;
  return err;
}

AXError ObjectReader::children(const ObjectRef& o, std::uint32_t reader, std::vector<ObjectRef>* out) {
  // An object that manages its descendants (LibreOffice's sheet: 2^31 - 1
  // cells) makes every child on request: asking for the whole list makes
  // it spin and grow by gigabytes. Such objects give their first children
  // by index only.
  // The states are read for the same reader as the list: a list fetched
  // together with them serves each reader once, states and all.
  const std::uint32_t statesReader = reader == kNone ? kReadChildren : reader;
  std::optional<Fact> along;
  if (reader != kNone && !bus_.gone(o.bus)) {
    // An object seen not to manage its descendants does not start to (an
    // object path never names another object): when its states and its
    // children both have to be asked, they go in one batch, and the states
    // that come back still decide below.
    const Clock::time_point now = Clock::now();
    MemoEntry& e = memo_.at(identityOf(o), now);
    if (e.states.value && !hasState(*e.states.value, kStateManagesDescendants) &&
        !e.states.takeable(statesReader, now, memo_.ttl()) && !e.children.takeable(reader, now, memo_.ttl())) {
      e.states.forget();
      along = Fact::kStates;
    }
  }
  AXError listed = kAXErrorSuccess;
  if (along) listed = ensure(Fact::kChildren, o, reader, along);
  std::uint64_t s = 0;
  if (AXError err = states(o, statesReader, &s); err != kAXErrorSuccess) return err;
  if (hasState(s, kStateManagesDescendants)) return childrenByIndex(o, out);
  AXError err = along ? listed : ensure(Fact::kChildren, o, reader);
  if (err == kAXErrorSuccess) *out = *memo_.find(identityOf(o))->children.value;
  return err;
}

void ObjectReader::readChildrenAhead(const std::vector<ObjectRef>& objects) {
  if (!options_.readAhead) return;
  // As children() asks: the states decide whether the list may be asked at
  // all, and are asked with it. Objects whose states were never seen have
  // them asked first, in a batch of their own.
  std::vector<ObjectRef> pending;
  std::set<std::string> seen;
  std::map<std::string, int> unseenOn;  // per application
  Clock::time_point now = Clock::now();
  for (const ObjectRef& o : objects) {
    if (bus_.gone(o.bus) || !seen.insert(identityOf(o)).second) continue;
    const MemoEntry& e = memo_.at(identityOf(o), now);
    if (e.children.takeable(kReadChildren, now, memo_.ttl())) continue;
    if (!e.states.value) ++unseenOn[o.bus];
    pending.push_back(o);
  }
  // Objects never seen count towards the bulk cache, which gives their
  // states (and their readers' roles) all at once.
  for (const auto& [bus, count] : unseenOn) (void)tryBulk(ObjectRef{bus, kRootPath}, now, count);
  std::vector<std::pair<Fact, ObjectRef>> unseen;
  for (const ObjectRef& o : pending) {
    if (!memo_.at(identityOf(o), now).states.value) unseen.emplace_back(Fact::kStates, o);
  }
  if (!unseen.empty()) (void)fetch(unseen, kNone, now);
  now = Clock::now();
  std::vector<std::pair<Fact, ObjectRef>> wanted;
  for (const ObjectRef& o : pending) {
    MemoEntry& e = memo_.at(identityOf(o), now);
    if (!e.states.value || hasState(*e.states.value, kStateManagesDescendants)) continue;
    wanted.emplace_back(Fact::kChildren, o);
    if (!e.states.takeable(kReadChildren, now, memo_.ttl())) wanted.emplace_back(Fact::kStates, o);
  }
  if (!wanted.empty()) (void)fetch(wanted, kNone, now);
}

AXError ObjectReader::childrenByIndex(const ObjectRef& o, std::vector<ObjectRef>* out) {
  Reply count = bus_.call(getProperty(o, kAccessibleIface, "ChildCount"));
  if (!count.ok()) return count.error;
  std::optional<std::int32_t> given = readVariantInt32(count.message.get());
  if (!given) return kAXErrorFailure;
  gint32 n = std::clamp<gint32>(*given, 0, static_cast<gint32>(kIndexedChildren));
  indexedCount_[identityOf(o)] = n;
  std::vector<ObjectRef> kids;
  kids.reserve(static_cast<size_t>(n));
  for (gint32 i = 0; i < n; ++i) kids.push_back(indexedChild(o, i));
  recheckResolved(o, &kids);
  *out = std::move(kids);
  return kAXErrorSuccess;
}

void ObjectReader::recheckResolved(const ObjectRef& parent, std::vector<ObjectRef>* kids) {
  // A position named before stays pinned to the object it was resolved to
  // (an element denotes one object), so a listing taken again must ask
  // again what stands there: a control re-created at the same position is
  // another element, never the old one by its old name. Positions never
  // used cost nothing.
  std::vector<size_t> asked;
  std::vector<Call> calls;
  for (size_t i = 0; i < kids->size(); ++i) {
    if (resolved_.count(identityOf((*kids)[i])) == 0) continue;
    asked.push_back(i);
    calls.push_back(ask(parent, kAccessibleIface, "GetChildAtIndex",
                        std::vector<PlainArg>{static_cast<std::int32_t>(i)}, "(so)"));
  }
  if (calls.empty()) return;
  std::vector<Reply> replies = bus_.callMany(std::move(calls));
  for (size_t k = 0; k < replies.size(); ++k) {
    ObjectRef& listed = (*kids)[asked[k]];
    std::optional<ObjectRef> now = replies[k].ok() ? readRef(replies[k].message.get()) : std::nullopt;
    if (now && !now->isNull() && !now->bus.empty() && *now == resolved_.at(identityOf(listed))) continue;
    // Another object, or none: the position is named by what it holds now,
    // or by nothing a read can reach.
    listed = now && !now->isNull() && !now->bus.empty() ? *now : ObjectRef{parent.bus, kNullPath};
  }
}

AXError ObjectReader::resolve(const ObjectRef& o, ObjectRef* out) {
  auto split = splitIndexedChild(o);
  if (!split) {
    *out = o;
    return kAXErrorSuccess;
  }
  if (auto it = resolved_.find(identityOf(o)); it != resolved_.end()) {
    *out = it->second;
    return kAXErrorSuccess;
  }
  const auto& [parent, index] = *split;
  // Only positions a listing gave out exist; others are no object.
  auto count = indexedCount_.find(identityOf(parent));
  if (count == indexedCount_.end() || index >= count->second) return kAXErrorInvalidUIElement;
  std::vector<gint32> wanted;
  std::vector<Call> calls;
  for (gint32 i = index; i < count->second && wanted.size() < kBatch; ++i) {
    if (i != index && resolved_.count(identityOf(indexedChild(parent, i))) != 0) continue;
    wanted.push_back(i);
    calls.push_back(
        ask(parent, kAccessibleIface, "GetChildAtIndex", std::vector<PlainArg>{std::int32_t{i}}, "(so)"));
  }
  std::vector<Reply> replies = bus_.callMany(std::move(calls));
  std::vector<ObjectRef> kids;
  AXError mine = kAXErrorInvalidUIElement;
  for (size_t k = 0; k < replies.size(); ++k) {
    std::optional<ObjectRef> read = replies[k].ok() ? readRef(replies[k].message.get()) : std::nullopt;
    if (!read) {
      if (k == 0) mine = replies[k].ok() ? kAXErrorFailure : replies[k].error;
      continue;
    }
    ObjectRef kid = std::move(*read);
    if (kid.isNull() || kid.bus.empty()) continue;
    if (k == 0) {
      mine = kAXErrorSuccess;
      *out = kid;
    }
    resolved_[identityOf(indexedChild(parent, wanted[k]))] = kid;
    kids.push_back(std::move(kid));
  }
  // The batch describes its members together, like any children list.
  group(parent, kids, Clock::now());
  return mine;
}

AXError ObjectReader::parent(const ObjectRef& o, ObjectRef* out) {
  Reply r = bus_.call(getProperty(o, kAccessibleIface, "Parent"));
  if (!r.ok()) return r.error;
  std::optional<ObjectRef> up = readVariantRef(r.message.get());
  if (!up) return kAXErrorFailure;
  *out = std::move(*up);
  return kAXErrorSuccess;
}

AXError ObjectReader::text(const ObjectRef& o, std::uint32_t reader, std::string* out) {
  std::uint32_t ifaces = 0;
  if (AXError err = interfaces(o, &ifaces); err != kAXErrorSuccess) return err;
  if ((ifaces & kIfaceText) == 0) return kAXErrorAttributeUnsupported;
  AXError err = ensure(Fact::kText, o, reader);
  if (err != kAXErrorSuccess) return err;
  *out = *memo_.find(identityOf(o))->text.value;
  return kAXErrorSuccess;
}

AXError ObjectReader::currentValue(const ObjectRef& o, std::uint32_t reader, double* out) {
  std::uint32_t ifaces = 0;
  if (AXError err = interfaces(o, &ifaces); err != kAXErrorSuccess) return err;
  if ((ifaces & kIfaceValue) == 0) return kAXErrorAttributeUnsupported;
  AXError err = ensure(Fact::kNumber, o, reader);
  if (err == kAXErrorSuccess) *out = *memo_.find(identityOf(o))->number.value;
  return err;
}

}  // namespace vesk::platform::atspi
