#include "platform/linux/atspi/atspi_accessibility.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/atspi/atspi_action_map.h"
#include "platform/linux/atspi/atspi_bus.h"
#include "platform/linux/atspi/atspi_identity.h"
#include "platform/linux/atspi/atspi_press_settle.h"
#include "platform/linux/atspi/atspi_protocol.h"
#include "platform/linux/atspi/atspi_reachable.h"
#include "platform/linux/atspi/atspi_reader.h"
#include "platform/linux/atspi/atspi_role_map.h"
#include "platform/linux/atspi/atspi_toolkit.h"
#include "platform/linux/atspi/atspi_value_rules.h"

namespace vesk::platform {

using atspi::Extents;
using atspi::ObjectRef;

struct AtspiAccessibility::Kind {
  std::string atspiRole;
  atspi::RoleInfo role;
  std::uint32_t interfaces = 0;
  bool window = false;
};

namespace {

// How long a change made through the toolkit may take to show: 50 polls of
// 20 ms.
constexpr int kReadBackPolls = 50;
constexpr gulong kReadBackPollMicros = 20000;
// The options of a list read for its chosen one, at most.
constexpr size_t kOptionsRead = 500;

bool isApplication(const ObjectRef& o) { return o.path == atspi::kRootPath; }

Rect rectOf(const Extents& e) { return Rect{double(e.x), double(e.y), double(e.width), double(e.height)}; }

std::optional<bool> requestedFlag(const Value& v) {
  if (const bool* b = v.asBool()) return *b;
  if (const auto* i = v.asInt()) return *i != 0;
  if (const double* d = v.asReal()) return *d != 0;
  return std::nullopt;
}

// Checked: CHECKED, and for toggle buttons also PRESSED.
bool isOn(std::string_view atspiRole, std::uint64_t states) {
  return atspi::hasState(states, atspi::kStateChecked) ||
         (atspiRole == "toggle button" && atspi::hasState(states, atspi::kStatePressed));
}

std::optional<double> propertyNumber(const atspi::Reply& r) {
  if (!r.ok() || r.value == nullptr) return std::nullopt;
  GVariant* inner = nullptr;
  g_variant_get(r.value.get(), "(v)", &inner);
  std::optional<double> d;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_DOUBLE)) d = g_variant_get_double(inner);
  g_variant_unref(inner);
  return d;
}

AXError boolReply(const atspi::Reply& r) {
  if (!r.ok()) return r.error;
  gboolean done = FALSE;
  g_variant_get(r.value.get(), "(b)", &done);
  return done ? kAXErrorSuccess : kAXErrorFailure;
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(WindowSystem& windows) : AtspiAccessibility(windows, atspi::ReaderOptions{}) {}

AtspiAccessibility::AtspiAccessibility(WindowSystem& windows, const atspi::ReaderOptions& options)
    : windows_(windows),
      bus_(std::make_unique<atspi::AccessibilityBus>()),
      reader_(std::make_unique<atspi::ObjectReader>(*bus_, atspi::kFreshFor, options)) {}

AtspiAccessibility::~AtspiAccessibility() = default;

void AtspiAccessibility::limitTo(std::chrono::steady_clock::time_point deadline) { bus_->limitTo(deadline); }

bool AtspiAccessibility::isProcessTrusted() { return bus_->enabled().value_or(false) && bus_->reachable(); }

Element AtspiAccessibility::createApplication(pid_t pid) {
  for (const ObjectRef& app : bus_->applications()) {
    pid_t owner = 0;
    if (bus_->pidOf(app.bus, &owner) == kAXErrorSuccess && owner == pid) return atspi::elementOf(app);
  }
  return atspi::placeholderFor(pid);
}

std::optional<std::string> AtspiAccessibility::applicationName(pid_t pid) {
  auto app = atspi::objectOf(createApplication(pid));
  std::string name;
  if (!app || reader_->name(*app, atspi::kNone, &name) != kAXErrorSuccess) return std::nullopt;
  return name;
}

std::map<pid_t, std::string> AtspiAccessibility::applicationNames(const std::set<pid_t>& pids,
                                                                  std::set<pid_t>* registered) {
  return namesOf([&](pid_t pid) { return pids.count(pid) != 0; }, registered);
}

std::map<pid_t, std::optional<std::string>> AtspiAccessibility::registeredApplications() {
  std::set<pid_t> registered;
  std::map<pid_t, std::string> named = namesOf([](pid_t) { return true; }, &registered);
  std::map<pid_t, std::optional<std::string>> apps;
  for (pid_t pid : registered) {
    auto it = named.find(pid);
    apps[pid] = it != named.end() ? std::optional<std::string>(std::move(it->second)) : std::nullopt;
  }
  return apps;
}

std::map<pid_t, std::string> AtspiAccessibility::namesOf(const std::function<bool(pid_t)>& wanted,
                                                         std::set<pid_t>* registered) {
  // The first registered application of each pid, the one createApplication
  // gives.
  std::vector<pid_t> owners;
  std::vector<atspi::Call> calls;
  for (const ObjectRef& app : bus_->applications()) {
    pid_t owner = 0;
    if (bus_->pidOf(app.bus, &owner) != kAXErrorSuccess) continue;
    if (registered != nullptr) registered->insert(owner);
    if (!wanted(owner)) continue;
    if (std::find(owners.begin(), owners.end(), owner) != owners.end()) continue;
    owners.push_back(owner);
    calls.push_back({app, "org.freedesktop.DBus.Properties", "Get",
                     atspi::adopt(g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name")), G_VARIANT_TYPE("(v)")});
  }
  std::vector<atspi::Reply> replies = bus_->callMany(std::move(calls));
  std::map<pid_t, std::string> names;
  for (size_t i = 0; i < replies.size(); ++i) {
    if (!replies[i].ok()) continue;
    GVariant* inner = nullptr;
    g_variant_get(replies[i].value.get(), "(v)", &inner);
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)) names[owners[i]] = g_variant_get_string(inner, nullptr);
    g_variant_unref(inner);
  }
  return names;
}

AXError AtspiAccessibility::noObject() {
  return bus_->reachable() ? kAXErrorInvalidUIElement : kAXErrorAPIDisabled;
}

AXError AtspiAccessibility::objectFor(const Element& element, ObjectRef* out) {
  auto o = atspi::objectOf(element);
  if (!o) return noObject();
  return reader_->resolve(*o, out);
}

AXError AtspiAccessibility::getPid(const Element& element, pid_t* out) {
  ObjectRef object;
  if (AXError err = objectFor(element, &object); err != kAXErrorSuccess) return err;
  const ObjectRef* o = &object;
  return bus_->pidOf(o->bus, out);
}

AXError AtspiAccessibility::kindOf(const ObjectRef& o, std::uint32_t reader, Kind* out) {
  std::uint32_t role = 0;
  if (AXError err = reader_->role(o, reader, &role); err != kAXErrorSuccess) return err;
  if (AXError err = reader_->interfaces(o, &out->interfaces); err != kAXErrorSuccess) return err;
  out->atspiRole = atspi::ObjectReader::roleName(role);
  atspi::RoleHints hints;
  if (out->atspiRole == "text" || out->atspiRole == "combo box") {
    std::uint64_t states = 0;
    if (AXError err = reader_->states(o, reader, &states); err != kAXErrorSuccess) return err;
    hints.multiLine = atspi::hasState(states, atspi::kStateMultiLine);
    hints.editable = atspi::hasState(states, atspi::kStateEditable) || (out->interfaces & atspi::kIfaceEditableText);
  }
  // Whether it is top-level decides for the choosers, and for every role
  // that is no window by itself: a top-level element with a system window of
  // its own is a window whatever its role (qt6ct's main window is a
  // "filler").
  if (!isApplication(o) && (atspi::needsTopLevelHint(out->atspiRole) || !atspi::isWindowRole(out->atspiRole, true))) {
    if (std::optional<ObjectRef> listed = reader_->listedUnder(o)) {
      hints.topLevel = isApplication(*listed);
    } else {
      ObjectRef parent;
      if (AXError err = reader_->parent(o, &parent); err != kAXErrorSuccess) return err;
      hints.topLevel = isApplication(parent);
    }
    if (hints.topLevel && !atspi::isWindowRole(out->atspiRole, true)) hints.ownsWindow = ownsWindow(o);
  }
  out->role = atspi::roleFor(out->atspiRole, hints);
  out->window = atspi::isWindow(out->atspiRole, hints);
  return kAXErrorSuccess;
}

bool AtspiAccessibility::ownsWindow(const ObjectRef& o) {
  std::string id = atspi::identityOf(o);
  if (auto it = ownsWindow_.find(id); it != ownsWindow_.end()) return it->second;
  std::uint32_t ifaces = 0;
  if (reader_->interfaces(o, &ifaces) != kAXErrorSuccess || (ifaces & atspi::kIfaceComponent) == 0) return false;
  // Alone: pairing reads every top-level object's kind, this one's among
  // them.
  pid_t pid = 0;
  std::optional<WindowSystem::WindowMatch> w;
  if (bus_->pidOf(o.bus, &pid) != kAXErrorSuccess || describedWindow(o, pid, &w) != kAXErrorSuccess) {
    return false;  // not known: asked again next time
  }
  ownsWindow_[id] = w.has_value();
  return w.has_value();
}

AXError AtspiAccessibility::copyAttributeValue(const Element& element, std::string_view attribute, Value* out) {
  ObjectRef object;
  if (AXError err = objectFor(element, &object); err != kAXErrorSuccess) return err;
  const ObjectRef* o = &object;

  if (attribute == "AXRole" || attribute == "AXSubrole") {
    Kind k;
    bool subrole = attribute == "AXSubrole";
    if (AXError err = kindOf(*o, subrole ? atspi::kReadSubrole : atspi::kReadRole, &k); err != kAXErrorSuccess) {
      return err;
    }
    if (!subrole) {
      *out = Value(k.role.role);
    } else if (k.role.subrole) {
      *out = Value(*k.role.subrole);
    } else {
      return kAXErrorNoValue;
    }
    return kAXErrorSuccess;
  }
  if (attribute == "AXTitle" || attribute == "AXDescription") {
    std::string text;
    AXError err = attribute == "AXTitle" ? reader_->name(*o, atspi::kReadTitle, &text)
                                         : reader_->description(*o, atspi::kReadDescription, &text);
    if (err == kAXErrorSuccess) *out = Value(std::move(text));
    return err;
  }
  if (attribute == "AXValue") return readValue(*o, out);
  if (attribute == "AXPosition" || attribute == "AXSize") {
    bool position = attribute == "AXPosition";
    Rect r;
    AXError err = geometryOf(*o, position ? atspi::kReadPosition : atspi::kReadSize, &r);
    if (err != kAXErrorSuccess) return err;
    *out = position ? Value(Point{r.x, r.y}) : Value(Size{r.width, r.height});
    return kAXErrorSuccess;
  }
  if (attribute == "AXEnabled" || attribute == "AXFocused") {
    bool enabled = attribute == "AXEnabled";
    std::uint64_t states = 0;
    AXError err = reader_->states(*o, enabled ? atspi::kReadEnabled : atspi::kReadFocused, &states);
    if (err != kAXErrorSuccess) return err;
    *out = Value(enabled ? atspi::isEnabledState(states) : atspi::hasState(states, atspi::kStateFocused));
    return kAXErrorSuccess;
  }
  if (attribute == "AXMinimized") return readMinimized(*o, out);
  if (attribute == "AXChildren") {
    std::vector<ObjectRef> kids;
    AXError err = reader_->children(*o, atspi::kReadChildren, &kids);
    if (err != kAXErrorSuccess) return err;
    List list;
    list.reserve(kids.size());
    for (const ObjectRef& k : kids) list.emplace_back(atspi::elementOf(k));
    *out = Value(std::move(list));
    return kAXErrorSuccess;
  }
  if (attribute == "AXParent") {
    // An application's parent is the registry's desktop, which is nobody's
    // element.
    if (isApplication(*o)) return kAXErrorNoValue;
    ObjectRef parent;
    AXError err = reader_->parent(*o, &parent);
    if (err != kAXErrorSuccess) return err;
    if (parent.isNull() || parent.bus == atspi::kRegistryBus) return kAXErrorNoValue;
    *out = Value(atspi::elementOf(parent));
    return kAXErrorSuccess;
  }
  if (attribute == "AXWindows") return readWindows(*o, out);
  return kAXErrorAttributeUnsupported;
}

std::vector<Platform::AttributeResult> AtspiAccessibility::copyAttributeValues(
    const Element& element, const std::vector<std::string_view>& attributes) {
  std::vector<Platform::AttributeResult> results(attributes.size());
  ObjectRef o;
  if (AXError err = objectFor(element, &o); err != kAXErrorSuccess) {
    for (Platform::AttributeResult& r : results) r.error = err;
    return results;
  }
  using R = atspi::ObjectReader;
  std::uint32_t wants = 0;
  std::optional<size_t> position, size;
  for (size_t i = 0; i < attributes.size(); ++i) {
    const std::string_view a = attributes[i];
    // An element's actions come with its role: the actions it is said to
    // offer are named from both (atspi_action_map.h).
    if (a == "AXRole" || a == "AXSubrole") wants |= R::kWantRole | R::kWantActions;
    if (a == "AXTitle") wants |= R::kWantName;
    if (a == "AXDescription") wants |= R::kWantDescription;
    if (a == "AXValue") wants |= R::kWantRole | R::kWantValue;
    if (a == "AXEnabled" || a == "AXFocused") wants |= R::kWantStates;
    // The role only tells whether the element is a window: not asked again
    // for that (AXWindows has just asked it of a window).
    if (a == "AXPosition" || a == "AXSize") wants |= R::kWantExtents;
    if (a == "AXPosition" && !position) position = i;
    if (a == "AXSize" && !size) size = i;
  }
  if (wants != 0) reader_->refresh({o}, wants);
  // Position and size of one element from one reading of its extents and
  // of its system window.
  if (position && size) {
    Rect r;
    const AXError err = geometryOf(o, atspi::kReadPosition, &r);
    for (size_t i : {*position, *size}) results[i].error = err;
    if (err == kAXErrorSuccess) {
      results[*position].value = Value(Point{r.x, r.y});
      results[*size].value = Value(Size{r.width, r.height});
    }
  }
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (position && size && (i == *position || i == *size)) continue;
    results[i].error = copyAttributeValue(element, attributes[i], &results[i].value);
  }
  return results;
}

void AtspiAccessibility::readAhead(const std::vector<Element>& elements, std::string_view attribute) {
  if (attribute != "AXChildren") return;
  std::vector<ObjectRef> objects;
  objects.reserve(elements.size());
  for (const Element& element : elements) {
    ObjectRef o;
    if (objectFor(element, &o) == kAXErrorSuccess) objects.push_back(std::move(o));
  }
  reader_->readChildrenAhead(objects);
}

AXError AtspiAccessibility::geometryOf(const ObjectRef& o, std::uint32_t reader, Rect* out) {
  Rect r;
  AXError err = deviceExtents(o, reader, &r);
  if (err != kAXErrorSuccess && err != kAXErrorNoValue) return err;
  // A window's bounds are its system window's, whatever part of it the
  // toolkit reports (the frame, the client, a window-relative inset, or
  // nothing at all: Swing), so that every reply and the window list agree.
  Kind k;
  if (kindOf(o, reader, &k) == kAXErrorSuccess && k.window) {
    std::optional<WindowId> w;
    std::optional<Rect> bounds;
    if (windowOf(o, &w, &bounds) == kAXErrorSuccess && w) {
      if (!bounds) bounds = windows_.bounds(*w);
      if (bounds) {
        r = *bounds;
        err = kAXErrorSuccess;
      }
    }
    // Where applications may not know their place, a window the window
    // system does not recognise is somewhere unknown, not at the toolkit's
    // window-relative (0, 0).
    if (!bounds && windows_.clientPositionsMayBeRelative()) return kAXErrorNoValue;
    if (err != kAXErrorSuccess) return err;
    *out = r;
    return kAXErrorSuccess;
  }
  if (err != kAXErrorSuccess) return err;
  // Positions relative to their window become screen positions.
  if (windows_.clientPositionsMayBeRelative() || windowRelative(o.bus)) {
    std::optional<Point> origin;
    if (AXError err = relativeOriginOf(o, &origin); err != kAXErrorSuccess) return err;
    if (origin) {
      r.x += origin->x;
      r.y += origin->y;
    }
  }
  *out = r;
  return kAXErrorSuccess;
}

Point AtspiAccessibility::shadowInset(const ObjectRef& top, WindowId window) {
  // A toolkit that draws a shadow around its window measures from the
  // shadow's corner, and its window's children start where the window
  // does.
  Rect extents;
  std::optional<Rect> bounds = windows_.bounds(window);
  if (!bounds || deviceExtents(top, atspi::kNone, &extents) != kAXErrorSuccess) return {};
  if (extents.width <= bounds->width + 1 && extents.height <= bounds->height + 1) return {};
  std::vector<ObjectRef> kids;
  if (reader_->children(top, atspi::kNone, &kids) != kAXErrorSuccess) return {};
  std::optional<Point> corner;
  for (const ObjectRef& k : kids) {
    Rect r;
    if (deviceExtents(k, atspi::kNone, &r) != kAXErrorSuccess || r.width <= 0 || r.height <= 0) continue;
    if (!corner) corner = Point{r.x, r.y};
    corner->x = std::min(corner->x, r.x);
    corner->y = std::min(corner->y, r.y);
  }
  if (!corner || corner->x < 0 || corner->y < 0) return {};
  return *corner;
}

AXError AtspiAccessibility::topLevelOf(const ObjectRef& o, ObjectRef* out) {
  // A tree that never reaches its application (a loop, or one deeper than
  // any real interface) has no top level.
  constexpr int kMaxDepth = 1024;
  ObjectRef top = o;
  for (int depth = 0;; ++depth) {
    if (isApplication(top) || depth == kMaxDepth) return kAXErrorNoValue;
    ObjectRef parent;
    if (std::optional<ObjectRef> listed = reader_->listedUnder(top)) {
      parent = std::move(*listed);
    } else if (AXError err = reader_->parent(top, &parent); err != kAXErrorSuccess) {
      return err;
    }
    if (isApplication(parent)) break;
    top = std::move(parent);
  }
  *out = std::move(top);
  return kAXErrorSuccess;
}

AXError AtspiAccessibility::relativeOriginOf(const ObjectRef& o, std::optional<Point>* out) {
  // The top-level object under the application: the window the toolkit
  // measures from.
  ObjectRef top;
  if (AXError err = topLevelOf(o, &top); err != kAXErrorSuccess) return err;
  const std::string id = atspi::identityOf(top);
  if (auto it = relativeOrigins_.find(id); it != relativeOrigins_.end()) {
    *out = it->second;
    return kAXErrorSuccess;
  }
  std::optional<WindowId> w;
  std::optional<Point> origin;
  // A window that cannot be told from another has no known place either.
  if (AXError err = windowOf(top, &w, nullptr, &origin); err != kAXErrorSuccess) {
    return err == kAXErrorCannotComplete ? kAXErrorNoValue : err;
  }
  // An element of a window that cannot be told from the others (or that
  // the window system does not list) has no known place on the screen.
  if (!w) return kAXErrorNoValue;
  if (origin) {
    const Point inset = shadowInset(top, *w);
    origin->x -= inset.x;
    origin->y -= inset.y;
  }
  relativeOrigins_[id] = origin;
  *out = origin;
  return kAXErrorSuccess;
}

AXError AtspiAccessibility::readValue(const ObjectRef& o, Value* out) {
  Kind k;
  if (AXError err = kindOf(o, atspi::kReadValue, &k); err != kAXErrorSuccess) return err;
  switch (atspi::valueKindFor(k.atspiRole, k.interfaces & atspi::kIfaceValue, k.interfaces & atspi::kIfaceText)) {
    case atspi::ValueKind::kToggle: {
      std::uint64_t states = 0;
      if (AXError err = reader_->states(o, atspi::kReadValue, &states); err != kAXErrorSuccess) return err;
      *out = Value(isOn(k.atspiRole, states) ? 1 : 0);
      return kAXErrorSuccess;
    }
    case atspi::ValueKind::kNumber: {
      double d = 0;
      if (AXError err = reader_->currentValue(o, atspi::kReadValue, &d); err != kAXErrorSuccess) return err;
      *out = atspi::numberValue(d);
      return kAXErrorSuccess;
    }
    case atspi::ValueKind::kText: {
      std::string text;
      if (AXError err = reader_->text(o, atspi::kReadValue, &text); err != kAXErrorSuccess) return err;
      // Qt Quick labels expose their text as their name only.
      if (text.empty() && k.role.role == "AXStaticText") {
        if (AXError err = reader_->name(o, atspi::kReadValue, &text); err != kAXErrorSuccess) return err;
      }
      // A web page's <select> holds its options as an embedded child and
      // reads as that child's place holder.
      if (atspi::standsForAChild(text)) {
        if (std::optional<std::string> chosen = chosenOption(o)) text = std::move(*chosen);
      }
      *out = Value(std::move(text));
      return kAXErrorSuccess;
    }
    case atspi::ValueKind::kName: {
      std::string name;
      if (AXError err = reader_->name(o, atspi::kReadValue, &name); err != kAXErrorSuccess) return err;
      *out = Value(std::move(name));
      return kAXErrorSuccess;
    }
    case atspi::ValueKind::kNone:
      // Gecko's <select> and GTK 3's combo box have no text: their chosen
      // option is their value.
      if (k.atspiRole == "combo box") {
        if (std::optional<std::string> chosen = chosenOption(o)) {
          *out = Value(std::move(*chosen));
          return kAXErrorSuccess;
        }
      }
      break;
  }
  return kAXErrorAttributeUnsupported;
}

std::optional<std::string> AtspiAccessibility::chosenOption(const ObjectRef& o) {
  auto nameOf = [&](const ObjectRef& e) -> std::optional<std::string> {
    std::string name;
    if (reader_->name(e, atspi::kReadValue, &name) != kAXErrorSuccess) return std::nullopt;
    return name;
  };
  // The element itself, then its children (Chromium's pop-up list holds
  // the options); a <select> goes no deeper.
  std::vector<ObjectRef> level{o};
  for (int depth = 0; depth < 2 && !level.empty(); ++depth) {
    std::vector<ObjectRef> next;
    for (const ObjectRef& e : level) {
      std::uint32_t ifaces = 0;
      if (reader_->interfaces(e, &ifaces) == kAXErrorSuccess && (ifaces & atspi::kIfaceSelection) != 0) {
        atspi::Call c{e, "org.a11y.atspi.Selection", "GetSelectedChild", nullptr};
        c.replySignature = "(so)";
        c.plainArgs = {std::int32_t{0}};
        atspi::Reply r = bus_->call(std::move(c));
        std::optional<ObjectRef> chosen = r.ok() ? atspi::readRef(r.message.get()) : std::nullopt;
        if (chosen && !chosen->isNull()) return nameOf(*chosen);
      }
      std::vector<ObjectRef> kids;
      if (reader_->children(e, atspi::kReadValue, &kids) != kAXErrorSuccess) continue;
      // A long list is not read to its end for one description.
      if (kids.size() > kOptionsRead) kids.resize(kOptionsRead);
      for (const ObjectRef& kid : kids) {
        std::uint64_t states = 0;
        if (reader_->states(kid, atspi::kReadValue, &states) == kAXErrorSuccess &&
            atspi::hasState(states, atspi::kStateSelected)) {
          return nameOf(kid);
        }
        next.push_back(kid);
      }
    }
    level = std::move(next);
  }
  return std::nullopt;
}

const AtspiAccessibility::Placements* AtspiAccessibility::placementsOf(const std::string& bus) {
  if (auto it = placements_.find(bus); it != placements_.end()) return &it->second;
  pid_t pid = 0;
  std::vector<ObjectRef> kids;
  if (bus_->pidOf(bus, &pid) != kAXErrorSuccess ||
      reader_->children(ObjectRef{bus, atspi::kRootPath}, atspi::kReadScale, &kids) != kAXErrorSuccess) {
    return nullptr;
  }
  // Window-role top levels first, since the first placed one places what
  // lies in no window; then the others, since a top level with a system
  // window of its own may have any role (qt6ct's main window is a
  // "filler").
  std::vector<std::pair<std::string, Rect>> tops;
  std::vector<std::pair<std::string, Rect>> others;
  for (const ObjectRef& k : kids) {
    std::uint32_t role = 0;
    Extents e;
    if (reader_->role(k, atspi::kReadScale, &role) != kAXErrorSuccess) continue;
    if (reader_->extents(k, atspi::kReadScale, &e) != kAXErrorSuccess) continue;
    if (atspi::isNowhere(e.x, e.y, e.width, e.height)) continue;
    (atspi::isWindowRole(atspi::ObjectReader::roleName(role), true) ? tops : others)
        .emplace_back(atspi::identityOf(k), rectOf(e));
  }
  tops.insert(tops.end(), others.begin(), others.end());
  if (tops.empty()) return nullptr;
  const bool relative = windowRelative(bus);
  const std::vector<StackedWindow> stacked = windows_.stackOf(pid);
  Placements found;
  std::vector<std::optional<Placement>> placed;
  // The screens are asked about only when a window is scaled.
  std::optional<std::vector<Point>> screens;
  for (const auto& [id, rect] : tops) {
    std::optional<Placement> p = windowPlacement(rect, stacked, {}, relative);
    if (!p && !relative) {
      if (!screens) screens = windows_.screenOrigins();
      if (!screens->empty()) p = windowPlacement(rect, stacked, *screens, relative);
    }
    if (p) found.windows[id] = *p;
    placed.push_back(std::move(p));
  }
  found.others = applicationPlacement(placed);
  for (const auto& [id, p] : found.windows) found.uniform = found.uniform && p == found.others;
  return &placements_.emplace(bus, std::move(found)).first->second;
}

Placement AtspiAccessibility::placementOf(const ObjectRef& o) {
  const Placements* app = placementsOf(o.bus);
  if (app == nullptr) return Placement{};
  if (app->uniform || isApplication(o)) return app->others;
  ObjectRef top;
  if (topLevelOf(o, &top) != kAXErrorSuccess) return app->others;
  auto it = app->windows.find(atspi::identityOf(top));
  return it != app->windows.end() ? it->second : app->others;
}

AXError AtspiAccessibility::deviceExtents(const ObjectRef& o, std::uint32_t reader, Rect* out) {
  Extents e;
  if (AXError err = reader_->extents(o, reader, &e); err != kAXErrorSuccess) return err;
  if (atspi::isNowhere(e.x, e.y, e.width, e.height)) return kAXErrorNoValue;
  const Placement placement = placementOf(o);
  if (placement == Placement{}) {
    *out = rectOf(e);
    return kAXErrorSuccess;
  }
  const double scale = placement.scale;
  Rect r = placedRect(rectOf(e), placement);
  // Logical pixels lose up to half a pixel each way; a top-level window
  // takes the exact bounds of its system window, so that they equal the
  // window list's.
  ObjectRef parent;
  pid_t pid = 0;
  if (!isApplication(o) && reader_->parent(o, &parent) == kAXErrorSuccess && isApplication(parent) &&
      bus_->pidOf(o.bus, &pid) == kAXErrorSuccess) {
    for (const StackedWindow& w : windows_.stackOf(pid)) {
      if (w.popUp) continue;
      if (std::fabs(w.bounds.x - r.x) <= scale && std::fabs(w.bounds.y - r.y) <= scale &&
          std::fabs(w.bounds.width - r.width) <= scale && std::fabs(w.bounds.height - r.height) <= scale) {
        r = w.bounds;
        break;
      }
    }
  }
  *out = r;
  return kAXErrorSuccess;
}

bool AtspiAccessibility::windowRelative(const std::string& bus) {
  // GTK 4 cannot know where its windows are on the screen: it reports every
  // position relative to the window.
  const atspi::ObjectReader::Toolkit& t = reader_->toolkit(bus);
  return atspi::isWindowRelativeToolkit(t.name, t.version);
}

AXError AtspiAccessibility::describedWindow(const ObjectRef& o, pid_t pid,
                                            std::optional<WindowSystem::WindowMatch>* out) {
  Rect r;
  AXError err = deviceExtents(o, atspi::kNone, &r);
  out->reset();
  if (err == kAXErrorNoValue) return kAXErrorSuccess;
  if (err != kAXErrorSuccess) return err;
  WindowQuery window{r, windowRelative(o.bus) || windows_.clientPositionsMayBeRelative(), {}, false};
  // An unreadable title stays empty: the window is then matched by its
  // extents alone.
  if (window.windowRelative) (void)reader_->name(o, atspi::kNone, &window.title);
  *out = windows_.windowFor(pid, window);
  return kAXErrorSuccess;
}

AXError AtspiAccessibility::shownWindows(const ObjectRef& application, ShownWindows* out) {
  std::vector<ObjectRef> kids;
  if (AXError err = reader_->children(application, atspi::kReadWindows, &kids); err != kAXErrorSuccess) return err;
  // What decides about every child, asked of all of them at once.
  using R = atspi::ObjectReader;
  reader_->refresh(kids, R::kWantRole | R::kWantStates | R::kWantExtents | R::kWantName);
  const bool relative =
      !kids.empty() && (windows_.clientPositionsMayBeRelative() || windowRelative(application.bus));
  for (const ObjectRef& k : kids) {
    Kind kind;
    std::uint64_t states = 0;
    if (kindOf(k, atspi::kReadWindows, &kind) != kAXErrorSuccess || !kind.window) continue;
    if (reader_->states(k, atspi::kReadWindows, &states) != kAXErrorSuccess) continue;
    // Windows that exist but are not shown (dialogs kept for later) are no
    // windows to the user; minimised ones are.
    if (!atspi::hasState(states, atspi::kStateVisible) && !atspi::hasState(states, atspi::kStateShowing) &&
        !atspi::hasState(states, atspi::kStateIconified)) {
      continue;
    }
    WindowQuery q;
    Rect r;
    if (deviceExtents(k, atspi::kReadWindows, &r) == kAXErrorSuccess) q.extents = r;
    q.windowRelative = relative;
    (void)reader_->name(k, atspi::kReadWindows, &q.title);
    q.active = atspi::hasState(states, atspi::kStateActive);
    out->objects.push_back(k);
    out->queries.push_back(std::move(q));
  }
  return kAXErrorSuccess;
}

AXError AtspiAccessibility::windowOf(const ObjectRef& o, std::optional<WindowId>* out, std::optional<Rect>* bounds,
                                      std::optional<Point>* relativeOrigin) {
  out->reset();
  pid_t pid = 0;
  if (AXError err = bus_->pidOf(o.bus, &pid); err != kAXErrorSuccess) return err;
  ShownWindows shown;
  if (AXError err = shownWindows(ObjectRef{o.bus, atspi::kRootPath}, &shown); err != kAXErrorSuccess) return err;
  auto at = std::find(shown.objects.begin(), shown.objects.end(), o);
  if (at != shown.objects.end()) {
    // Its window is the one no other window of the application can be: a
    // change made on a guess could move or hide the wrong window and still
    // read back as done.
    WindowPairs pairs = windows_.pairWindows(pid, shown.queries);
    const std::size_t i = static_cast<std::size_t>(at - shown.objects.begin());
    if (i >= pairs.windows.size()) return kAXErrorCannotComplete;
    const PairedWindow& paired = pairs.windows[i];
    if (paired.ambiguous) return kAXErrorCannotComplete;
    *out = paired.window;
    if (bounds != nullptr && paired.window) *bounds = paired.bounds;
    if (relativeOrigin != nullptr && paired.window) *relativeOrigin = paired.relativeOrigin;
  } else {
    // Not one of the application's shown windows (a window inside another
    // object, or one that says it is hidden): what its extents describe.
    std::optional<WindowSystem::WindowMatch> match;
    if (AXError err = describedWindow(o, pid, &match); err != kAXErrorSuccess) return err;
    if (match) {
      *out = match->window;
      if (bounds != nullptr) *bounds = match->bounds;
      if (relativeOrigin != nullptr) *relativeOrigin = match->relativeOrigin;
    }
  }
  std::string id = atspi::identityOf(o);
  if (*out) {
    windowsFound_[id] = **out;
  } else if (auto it = windowsFound_.find(id); it != windowsFound_.end() && windows_.isMinimized(it->second)) {
    // Qt keeps reporting a window's old position when the window manager
    // has moved it (as openbox may on restoring it): the window found for
    // it before is still the one, as long as it exists.
    *out = it->second;
  }
  return kAXErrorSuccess;
}

AXError AtspiAccessibility::readMinimized(const ObjectRef& o, Value* out) {
  Kind k;
  if (AXError err = kindOf(o, atspi::kReadMinimized, &k); err != kAXErrorSuccess) return err;
  if (!k.window) return kAXErrorAttributeUnsupported;
  std::uint64_t states = 0;
  if (AXError err = reader_->states(o, atspi::kReadMinimized, &states); err != kAXErrorSuccess) return err;
  if (atspi::hasState(states, atspi::kStateIconified)) {
    *out = Value(true);
    return kAXErrorSuccess;
  }
  // Not every toolkit reports iconified windows; the window manager knows.
  std::optional<WindowId> w;
  if (windowOf(o, &w) == kAXErrorSuccess && w) {
    if (std::optional<bool> hidden = windows_.isMinimized(*w)) {
      *out = Value(*hidden);
      return kAXErrorSuccess;
    }
  }
  *out = Value(false);
  return kAXErrorSuccess;
}

AXError AtspiAccessibility::readWindows(const ObjectRef& o, Value* out) {
  if (!isApplication(o)) {
    // Only applications have windows; a gone object still says it is gone.
    std::uint32_t role = 0;
    AXError err = reader_->role(o, atspi::kReadWindows, &role);
    return err != kAXErrorSuccess ? err : kAXErrorAttributeUnsupported;
  }
  ShownWindows shown;
  if (AXError err = shownWindows(o, &shown); err != kAXErrorSuccess) return err;
  // Pop-ups and frames on no screen leave, and the window system's stacking
  // order puts the windows front to back.
  List windows;
  pid_t pid = 0;
  if (!shown.objects.empty() && bus_->pidOf(o.bus, &pid) == kAXErrorSuccess) {
    for (std::size_t i : windows_.pairWindows(pid, shown.queries).order) {
      if (i < shown.objects.size()) windows.emplace_back(atspi::elementOf(shown.objects[i]));
    }
  } else {
    for (const ObjectRef& k : shown.objects) windows.emplace_back(atspi::elementOf(k));
  }
  *out = Value(std::move(windows));
  return kAXErrorSuccess;
}

AXError AtspiAccessibility::mappedActions(const ObjectRef& o, std::uint32_t reader,
                                          std::vector<std::string>* names, std::vector<int>* indices) {
  Kind k;
  if (AXError err = kindOf(o, reader, &k); err != kAXErrorSuccess) return err;
  std::vector<std::string> toolkit;
  if (k.interfaces & atspi::kIfaceAction) {
    if (AXError err = reader_->actions(o, reader, &toolkit); err != kAXErrorSuccess) return err;
  }
  for (atspi::MappedAction& a : atspi::mapActions(k.atspiRole, toolkit, k.window)) {
    names->push_back(std::move(a.name));
    if (indices != nullptr) {
      indices->push_back(a.toolkitIndex == atspi::kWindowManager ? a.toolkitIndex
                                                                  : reader_->actionIndex(o, a.toolkitIndex));
    }
  }
  return kAXErrorSuccess;
}

AXError AtspiAccessibility::copyActionNames(const Element& element, std::vector<std::string>* out) {
  ObjectRef object;
  if (AXError err = objectFor(element, &object); err != kAXErrorSuccess) return err;
  const ObjectRef* o = &object;
  std::vector<std::string> names;
  AXError err = mappedActions(*o, atspi::kReadActions, &names, nullptr);
  if (err == kAXErrorSuccess) *out = std::move(names);
  return err;
}

AXError AtspiAccessibility::doAction(const ObjectRef& o, int index) {
  atspi::Call press{o, "org.a11y.atspi.Action", "DoAction", atspi::adopt(g_variant_new("(i)", index)),
                    G_VARIANT_TYPE("(b)")};
  press.mayTakeLong = true;
  press.sendOnce = true;
  atspi::Reply r = bus_->call(std::move(press));
  if (r.unanswered) {
    // Qt runs a modal dialog's event loop inside the action: the reply comes
    // only when the dialog closes. An application that answers a later call
    // on the same connection has taken the press (messages are handled in
    // order) and is carrying it out: the request was accepted, which is all
    // that success says here, and a caller must not press again. One that
    // does not answer either is busy or hung: the press may still happen.
    atspi::Reply alive = bus_->property(ObjectRef{o.bus, atspi::kRootPath}, "org.a11y.atspi.Accessible", "Name");
    if (alive.ok()) return kAXErrorSuccess;
  }
  return boolReply(r);
}

AXError AtspiAccessibility::performAction(const Element& element, std::string_view action) {
  ObjectRef object;
  if (AXError err = objectFor(element, &object); err != kAXErrorSuccess) return err;
  const ObjectRef* o = &object;
  std::vector<std::string> names;
  std::vector<int> indices;
  if (AXError err = mappedActions(*o, atspi::kReadForPerform, &names, &indices); err != kAXErrorSuccess) {
    return err;
  }
  auto it = std::find(names.begin(), names.end(), action);
  if (it == names.end()) return kAXErrorActionUnsupported;
  int index = indices[static_cast<size_t>(it - names.begin())];
  AXError result;
  if (index == atspi::kWindowManager) {
    std::optional<WindowId> w;
    result = windowOf(*o, &w);
    if (result == kAXErrorSuccess) result = w ? windows_.raise(*w) : kAXErrorCannotComplete;
  } else {
    result = pressReaches(*o);
    const bool clicksLater = atspi::clicksAfterReply(reader_->toolkit(o->bus).name);
    // A press inside an earlier one's animation would start it over: two
    // accepted presses, one click.
    if (result == kAXErrorSuccess && clicksLater) result = awaitRelease(*o);
    if (result == kAXErrorSuccess) result = doAction(*o, index);
    // Accepted is not done for such a toolkit: the click fires when the
    // button comes up, and never when it is destroyed first.
    if (result == kAXErrorSuccess && clicksLater) result = atspi::settledPress(awaitRelease(*o));
  }
  reader_->changed();
  return result;
}

AXError AtspiAccessibility::awaitRelease(const ObjectRef& o) {
  auto look = [&] {
    atspi::PressLook seen;
    seen.error = reader_->states(o, atspi::kNone, &seen.states);
    return seen;
  };
  return atspi::awaitRelease(look, [] { g_usleep(atspi::kReleasePauseMicros); }, atspi::kReleaseLooks);
}

AXError AtspiAccessibility::pressReaches(const ObjectRef& o) {
  Kind k;
  if (AXError err = kindOf(o, atspi::kReadForPerform, &k); err != kAXErrorSuccess) return err;
  // As the element is now, in one batch: the look just before the press.
  const bool component = (k.interfaces & atspi::kIfaceComponent) != 0;
  std::uint32_t wants = atspi::ObjectReader::kWantStates;
  if (component) wants |= atspi::ObjectReader::kWantExtents;
  reader_->refresh({o}, wants);
  std::uint64_t states = 0;
  if (AXError err = reader_->states(o, atspi::kReadForPerform, &states); err != kAXErrorSuccess) return err;
  std::optional<Extents> extents;
  if (component) {
    Extents e;
    if (AXError err = reader_->extents(o, atspi::kReadForPerform, &e); err != kAXErrorSuccess) return err;
    extents = e;
  }
  // GTK 3 accepts a press on a disabled control and ignores it.
  if (!atspi::isEnabledState(states)) return kAXErrorCannotComplete;
  const atspi::ObjectReader::Toolkit& toolkit = reader_->toolkit(o.bus);
  if (!atspi::isShownForPress(states, extents, k.atspiRole, toolkit.name, toolkit.version)) {
    return kAXErrorCannotComplete;
  }
  return kAXErrorSuccess;
}

AXError AtspiAccessibility::setAttributeValue(const Element& element, std::string_view attribute,
                                              const Value& value) {
  ObjectRef object;
  if (AXError err = objectFor(element, &object); err != kAXErrorSuccess) return err;
  const ObjectRef* o = &object;
  AXError result = kAXErrorAttributeUnsupported;
  if (attribute == "AXValue") {
    result = setValue(*o, value);
  } else if (attribute == "AXFocused") {
    result = setFocused(*o, value);
  } else if (attribute == "AXPosition" || attribute == "AXSize") {
    result = setGeometry(*o, value, attribute == "AXPosition");
  } else if (attribute == "AXMinimized") {
    result = setMinimized(*o, value);
  } else {
    return result;
  }
  reader_->changed();
  return result;
}

AXError AtspiAccessibility::setValue(const ObjectRef& o, const Value& value) {
  Kind k;
  if (AXError err = kindOf(o, atspi::kNone, &k); err != kAXErrorSuccess) return err;
  auto kind = atspi::valueKindFor(k.atspiRole, k.interfaces & atspi::kIfaceValue, k.interfaces & atspi::kIfaceText);
  // A spin box whose toolkit gives it no Value interface is a number field
  // all the same: its text would take anything.
  const bool number = (k.interfaces & atspi::kIfaceValue) != 0 || k.atspiRole == "spin button";
  const bool mayTakeText = (k.interfaces & (atspi::kIfaceEditableText | atspi::kIfaceText)) != 0;
  if (kind != atspi::ValueKind::kToggle && !number && !mayTakeText) return kAXErrorAttributeUnsupported;
  std::uint64_t states = 0;
  if (AXError err = reader_->states(o, atspi::kNone, &states); err != kAXErrorSuccess) return err;
  const atspi::TextWay way = atspi::textWay((k.interfaces & atspi::kIfaceEditableText) != 0,
                                            (k.interfaces & atspi::kIfaceText) != 0,
                                            atspi::hasState(states, atspi::kStateEditable));
  if (kind != atspi::ValueKind::kToggle && !number && way == atspi::TextWay::kNone) {
    return kAXErrorAttributeUnsupported;
  }
  // Qt changes a disabled spin box and GTK accepts a press on a disabled
  // check box and ignores it: neither is the user's to change now.
  if (!atspi::isEnabledState(states)) return kAXErrorAttributeUnsupported;
  if (kind == atspi::ValueKind::kToggle) return setToggle(o, k, states, value);
  if (number) {
    // Text that is no number would be typed into the box and shown there
    // while the value stays as it was.
    std::optional<double> n = atspi::requestedNumber(value);
    if (!n) return kAXErrorIllegalArgument;
    if (k.interfaces & atspi::kIfaceValue) return setNumber(o, *n);
  }
  const std::string* text = value.asString();
  if (text == nullptr || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) {
    return kAXErrorIllegalArgument;
  }
  return setText(o, *text, k.atspiRole == "password text", way);
}

AXError AtspiAccessibility::setToggle(const ObjectRef& o, const Kind& k, std::uint64_t states, const Value& value) {
  std::optional<bool> want = atspi::requestedToggle(value);
  if (!want) return kAXErrorIllegalArgument;
  if (isOn(k.atspiRole, states) == *want) return kAXErrorSuccess;
  std::vector<std::string> toolkit;
  if (k.interfaces & atspi::kIfaceAction) {
    if (AXError err = reader_->actions(o, atspi::kNone, &toolkit); err != kAXErrorSuccess) return err;
  }
  std::optional<int> action = atspi::toggleAction(toolkit, *want);
  if (!action) return kAXErrorCannotComplete;
  if (AXError err = doAction(o, reader_->actionIndex(o, *action)); err != kAXErrorSuccess) return err;
  // The toolkit acts after it answers; a radio button pressed to be
  // unchecked stays checked.
  for (int i = 0; i < kReadBackPolls; ++i) {
    if (i > 0) g_usleep(kReadBackPollMicros);
    std::uint64_t now = 0;
    if (AXError err = reader_->states(o, atspi::kNone, &now); err != kAXErrorSuccess) return err;
    if (isOn(k.atspiRole, now) == *want) return kAXErrorSuccess;
  }
  return kAXErrorCannotComplete;
}

AXError AtspiAccessibility::setNumber(const ObjectRef& o, double want) {
  std::vector<atspi::Call> calls;
  for (const char* name : {"MinimumValue", "MaximumValue", "MinimumIncrement"}) {
    calls.push_back({o, "org.freedesktop.DBus.Properties", "Get",
                     atspi::adopt(g_variant_new("(ss)", "org.a11y.atspi.Value", name)), G_VARIANT_TYPE("(v)")});
  }
  std::vector<atspi::Reply> bounds = bus_->callMany(std::move(calls));
  const std::optional<double> minimum = propertyNumber(bounds[0]);
  const std::optional<double> maximum = propertyNumber(bounds[1]);
  const double step = propertyNumber(bounds[2]).value_or(0);
  // A toolkit clamps such a number to its range and reports a change the
  // caller did not ask for.
  if (minimum && maximum && atspi::outOfRange(want, *minimum, *maximum)) return kAXErrorIllegalArgument;
  if (AXError err = bus_->setProperty(o, "org.a11y.atspi.Value", "CurrentValue", atspi::adopt(g_variant_new_double(want)));
      err != kAXErrorSuccess) {
    return err;
  }
  for (int i = 0; i < kReadBackPolls; ++i) {
    if (i > 0) g_usleep(kReadBackPollMicros);
    double now = 0;
    if (AXError err = reader_->currentValue(o, atspi::kNone, &now); err != kAXErrorSuccess) return err;
    if (atspi::numberHeld(now, want, step)) return kAXErrorSuccess;
  }
  return kAXErrorCannotComplete;
}

bool AtspiAccessibility::textArrived(const ObjectRef& o, const std::string& want, bool secret) {
  for (int i = 0; i < kReadBackPolls; ++i) {
    if (i > 0) g_usleep(kReadBackPollMicros);
    if (secret) {
      // A password field reads back as bullets (or nothing): its length is
      // all that can be compared.
      atspi::Reply n = bus_->property(o, "org.a11y.atspi.Text", "CharacterCount");
      if (!n.ok()) return false;
      if (g_variant_is_of_type(n.value.get(), G_VARIANT_TYPE_INT32) &&
          g_variant_get_int32(n.value.get()) == g_utf8_strlen(want.c_str(), -1)) {
        return true;
      }
      continue;
    }
    std::string now;
    if (reader_->text(o, atspi::kNone, &now) != kAXErrorSuccess) return false;
    if (now == want) return true;
  }
  return false;
}

AXError AtspiAccessibility::setText(const ObjectRef& o, const std::string& text, bool secret, atspi::TextWay way) {
  auto grabFocus = [&] {
    return bus_->call({o, "org.a11y.atspi.Component", "GrabFocus", nullptr, G_VARIANT_TYPE("(b)")}).ok();
  };
  // Chromium's form inputs say they are editable and offer no EditableText:
  // only the keyboard changes them.
  if (way == atspi::TextWay::kTyped) {
    if (!grabFocus()) return kAXErrorCannotComplete;
    return typeText(o, text, secret);
  }
  if (way != atspi::TextWay::kContents) return kAXErrorAttributeUnsupported;
  auto setContents = [&] {
    atspi::Call c{o, "org.a11y.atspi.EditableText", "SetTextContents", atspi::adopt(g_variant_new("(s)", text.c_str())),
                  G_VARIANT_TYPE("(b)")};
    c.sendOnce = true;
    return boolReply(bus_->call(std::move(c)));
  };
  // Toolkits answer true and may change nothing (Firefox's form inputs):
  // only a text that can be read back counts. GTK and Qt take the text as
  // it comes; some editors only take it while they have the focus, so the
  // second try gives the focus first.
  if (AXError err = setContents(); err != kAXErrorSuccess) return err;
  if (textArrived(o, text, secret)) return kAXErrorSuccess;
  if (!grabFocus()) return kAXErrorCannotComplete;
  if (AXError err = setContents(); err != kAXErrorSuccess) return err;
  if (textArrived(o, text, secret)) return kAXErrorSuccess;
  return typeText(o, text, secret);
}

bool AtspiAccessibility::hasFocus(const ObjectRef& o) {
  reader_->changed();
  std::uint64_t states = 0;
  return reader_->states(o, atspi::kNone, &states) == kAXErrorSuccess && atspi::hasState(states, atspi::kStateFocused);
}

bool AtspiAccessibility::contentsSelected(const ObjectRef& o) {
  atspi::Reply count = bus_->property(o, "org.a11y.atspi.Text", "CharacterCount");
  if (!count.ok() || !g_variant_is_of_type(count.value.get(), G_VARIANT_TYPE_INT32)) return false;
  const gint32 n = g_variant_get_int32(count.value.get());
  if (n == 0) return true;
  // One selection over the whole text: a toolkit that keeps none yet adds
  // it, one that has one moves it.
  atspi::Reply set = bus_->call({o, "org.a11y.atspi.Text", "SetSelection",
                                 atspi::adopt(g_variant_new("(iii)", 0, 0, n)), G_VARIANT_TYPE("(b)")});
  if (boolReply(set) != kAXErrorSuccess) {
    (void)bus_->call(
        {o, "org.a11y.atspi.Text", "AddSelection", atspi::adopt(g_variant_new("(ii)", 0, n)), G_VARIANT_TYPE("(b)")});
  }
  // Gecko selects a moment after it answers.
  for (int i = 0; i < kReadBackPolls; ++i) {
    if (i > 0) g_usleep(kReadBackPollMicros);
    atspi::Reply got = bus_->call(
        {o, "org.a11y.atspi.Text", "GetSelection", atspi::adopt(g_variant_new("(i)", 0)), G_VARIANT_TYPE("(ii)")});
    if (!got.ok()) return false;
    gint32 start = -1, end = -1;
    g_variant_get(got.value.get(), "(ii)", &start, &end);
    if (start == 0 && end == n) return true;
  }
  return false;
}

AXError AtspiAccessibility::typeText(const ObjectRef& o, const std::string& text, bool secret) {
  glong length = 0;
  std::unique_ptr<gunichar, decltype(&g_free)> wide(g_utf8_to_ucs4_fast(text.c_str(), -1, &length), &g_free);
  if (!wide) return kAXErrorCannotComplete;
  const std::u32string chars(reinterpret_cast<const char32_t*>(wide.get()), static_cast<std::size_t>(length));
  // Keys go where the focus is: nothing is typed unless it is in this
  // field, in the window that is in front.
  for (int i = 0; i < kReadBackPolls && !hasFocus(o); ++i) g_usleep(kReadBackPollMicros);
  if (!hasFocus(o)) return kAXErrorCannotComplete;
  ObjectRef top;
  std::optional<WindowId> window;
  if (topLevelOf(o, &top) != kAXErrorSuccess || windowOf(top, &window) != kAXErrorSuccess || !window) {
    return kAXErrorCannotComplete;
  }
  if (windows_.activeWindow() != window && windows_.raise(*window) != kAXErrorSuccess) return kAXErrorCannotComplete;
  if (!hasFocus(o) || !contentsSelected(o)) return kAXErrorCannotComplete;
  // A batch has landed when the field, still focused, holds what was typed
  // so far (a password field only its length).
  auto landed = [&](std::size_t typed) {
    const char* end = g_utf8_offset_to_pointer(text.c_str(), static_cast<glong>(typed));
    const std::string prefix(text.c_str(), static_cast<std::size_t>(end - text.c_str()));
    for (int i = 0; i < kReadBackPolls; ++i) {
      if (i > 0) g_usleep(kReadBackPollMicros);
      if (!hasFocus(o)) return false;
      if (secret) {
        atspi::Reply n = bus_->property(o, "org.a11y.atspi.Text", "CharacterCount");
        if (n.ok() && g_variant_is_of_type(n.value.get(), G_VARIANT_TYPE_INT32) &&
            g_variant_get_int32(n.value.get()) == static_cast<gint32>(typed)) {
          return true;
        }
        continue;
      }
      std::string now;
      if (reader_->text(o, atspi::kNone, &now) != kAXErrorSuccess) return false;
      if (now == prefix) return true;
    }
    return false;
  };
  const AXError typed = windows_.typeText(*window, chars, landed);
  if (typed != kAXErrorSuccess) return kAXErrorCannotComplete;
  return textArrived(o, text, secret) ? kAXErrorSuccess : kAXErrorCannotComplete;
}

AXError AtspiAccessibility::setFocused(const ObjectRef& o, const Value& value) {
  std::optional<bool> want = requestedFlag(value);
  if (!want) return kAXErrorIllegalArgument;
  std::uint32_t ifaces = 0;
  if (AXError err = reader_->interfaces(o, &ifaces); err != kAXErrorSuccess) return err;
  if ((ifaces & atspi::kIfaceComponent) == 0) return kAXErrorAttributeUnsupported;
  // AT-SPI can give the focus but not take it away.
  if (!*want) return kAXErrorIllegalArgument;
  return boolReply(bus_->call({o, "org.a11y.atspi.Component", "GrabFocus", nullptr, G_VARIANT_TYPE("(b)")}));
}

AXError AtspiAccessibility::setGeometry(const ObjectRef& o, const Value& value, bool position) {
  const Point* p = value.asPoint();
  const Size* s = value.asSize();
  if (position ? p == nullptr : s == nullptr) return kAXErrorIllegalArgument;
  // Nothing on the screen lies or reaches beyond what the window system holds.
  if (position ? !(windows_.fitsPosition(p->x) && windows_.fitsPosition(p->y))
               : !(windows_.fitsSize(s->width) && windows_.fitsSize(s->height))) {
    return kAXErrorIllegalArgument;
  }
  Kind k;
  if (AXError err = kindOf(o, atspi::kNone, &k); err != kAXErrorSuccess) return err;
  if ((k.interfaces & atspi::kIfaceComponent) == 0) return kAXErrorAttributeUnsupported;
  if (k.window) {
    // The window manager has the last word on where a window goes; asking
    // it directly works the same for every toolkit (Qt ignores the
    // Component requests for its windows).
    std::optional<WindowId> w;
    if (AXError err = windowOf(o, &w); err != kAXErrorSuccess) return err;
    const bool scaled = placementOf(o).scale != 1.0;
    relativeOrigins_.clear();
    placements_.clear();
    if (w) {
      const AXError err = position ? windows_.move(*w, *p) : windows_.resize(*w, *s);
      if (err == kAXErrorSuccess && scaled) awaitPlaced(o);
      return err;
    }
  }
  // The toolkit takes its own logical pixels.
  const Placement placement = placementOf(o);
  auto rounded = [](double d) { return static_cast<gint32>(d < 0 ? d - 0.5 : d + 0.5); };
  const Point at = position ? reportedPoint(*p, placement) : Point{};
  const gint32 x = position ? rounded(at.x) : rounded(s->width / placement.scale);
  const gint32 y = position ? rounded(at.y) : rounded(s->height / placement.scale);
  atspi::Reply r =
      position ? bus_->call({o, "org.a11y.atspi.Component", "SetPosition",
                             atspi::adopt(g_variant_new("(iiu)", x, y, atspi::kCoordScreen)), G_VARIANT_TYPE("(b)")})
               : bus_->call({o, "org.a11y.atspi.Component", "SetSize", atspi::adopt(g_variant_new("(ii)", x, y)),
                             G_VARIANT_TYPE("(b)")});
  if (AXError err = boolReply(r); err != kAXErrorSuccess) return err;
  // Toolkits answer true and may do nothing (LibreOffice): only a change
  // that can be read back counts.
  auto arrived = [&](const Extents& e) {
    return position ? e.x == x && e.y == y : e.width == x && e.height == y;
  };
  for (int i = 0; i < kReadBackPolls; ++i) {
    Extents now;
    if (AXError err = reader_->extents(o, atspi::kNone, &now); err != kAXErrorSuccess) return err;
    if (arrived(now)) return kAXErrorSuccess;
    g_usleep(kReadBackPollMicros);
  }
  return kAXErrorCannotComplete;
}

void AtspiAccessibility::awaitPlaced(const ObjectRef& window) {
  pid_t pid = 0;
  if (bus_->pidOf(window.bus, &pid) != kAXErrorSuccess) return;
  const bool relative = windowRelative(window.bus);
  for (int i = 0; i < kReadBackPolls; ++i) {
    if (i > 0) g_usleep(kReadBackPollMicros);
    Extents e;
    if (reader_->extents(window, atspi::kNone, &e) != kAXErrorSuccess) return;
    if (atspi::isNowhere(e.x, e.y, e.width, e.height)) return;
    if (windowPlacement(rectOf(e), windows_.stackOf(pid), windows_.screenOrigins(), relative)) return;
  }
}

AXError AtspiAccessibility::setMinimized(const ObjectRef& o, const Value& value) {
  std::optional<bool> want = requestedFlag(value);
  if (!want) return kAXErrorIllegalArgument;
  Kind k;
  if (AXError err = kindOf(o, atspi::kNone, &k); err != kAXErrorSuccess) return err;
  if (!k.window) return kAXErrorAttributeUnsupported;
  std::optional<WindowId> w;
  if (AXError err = windowOf(o, &w); err != kAXErrorSuccess) return err;
  if (!w) return kAXErrorCannotComplete;
  return windows_.setMinimized(*w, *want);
}

}  // namespace vesk::platform
