/*
 * Keeps a tree of accessibility nodes in memory and answers Platform calls from it. The platform
 * owns the nodes and applications, while parents, roots and the identity map hold raw pointers to
 * them. Platform calls first go through enter, which counts the call and runs the hook; only then
 * is the target looked up, so a change made by the hook already shows in the answer. Calls that
 * act on an element resolve it with liveNode, and those given a RunningApp use matching. Removed
 * nodes and terminated applications are flagged, not destroyed, which keeps references to them
 * usable.
 */
#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <utility>

namespace vesk::platform {

// --- FakeNode ----------------------------------------------------------------

FakeNode::FakeNode(FakePlatform* world, FakeApp* app, FakeNode* parent, bool window)
    : world_(world), app_(app), parent_(parent), window_(window) {}

// The element carries only the identity string, so it can outlive the node's place in the tree;
// each use looks the node up again.
Element FakeNode::element() const { return Element(identity_); }

// Role and title become ordinary attributes that set and unset can change later. The window flag
// is separate and fixed here, so changing AXRole does not move a node into or out of windows().
FakeNode& FakeNode::makeChild(std::size_t index, std::string role, std::optional<std::string> title, bool window) {
  FakeNode& child = world_->newNode(app_, this, window);
  child.attributes_["AXRole"] = Value(std::move(role));
  if (title) child.attributes_["AXTitle"] = Value(std::move(*title));
  // Keeps the insert position within the list: with 2 children, index 9 becomes 2 and the child
  // goes last.
  index = std::min(index, children_.size());
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), &child);
  return child;
}

FakeNode& FakeNode::addChild(std::string role, std::optional<std::string> title) {
  return makeChild(children_.size(), std::move(role), std::move(title), false);
}

FakeNode& FakeNode::insertChild(std::size_t index, std::string role, std::optional<std::string> title) {
  return makeChild(index, std::move(role), std::move(title), false);
}

FakeNode& FakeNode::set(std::string attribute, Value value) {
  attributes_[std::move(attribute)] = std::move(value);
  return *this;
}

FakeNode& FakeNode::unset(const std::string& attribute) {
  attributes_.erase(attribute);
  return *this;
}

FakeNode& FakeNode::actions(std::vector<std::string> names) {
  actions_ = std::move(names);
  return *this;
}

// Success erases the entry instead of storing it, because copyAttributeValue returns whatever code
// it finds here before it looks at the attributes. A stored success would be reported without any
// value being written.
FakeNode& FakeNode::failRead(std::string attribute, AXError code) {
  if (code == kAXErrorSuccess) {
    readErrors_.erase(attribute);
  } else {
    readErrors_[std::move(attribute)] = code;
  }
  return *this;
}

FakeNode& FakeNode::failActionNames(AXError code) {
  actionNamesError_ = code;
  return *this;
}

FakeNode& FakeNode::failGetPid(AXError code) {
  getPidError_ = code;
  return *this;
}

// Replaces an earlier result for the same attribute. The stores flag matters only with a success
// code, since setAttributeValue requires both before it writes.
FakeNode& FakeNode::setResult(std::string attribute, AXError code, bool stores) {
  setResults_[std::move(attribute)] = SetResult{code, stores};
  return *this;
}

FakeNode& FakeNode::performResult(std::string action, AXError code) {
  performResults_[std::move(action)] = code;
  return *this;
}

FakeNode& FakeNode::onPerform(std::function<void(FakeNode&, std::string_view)> effect) {
  onPerform_ = std::move(effect);
  return *this;
}

// Sees stored attributes only: failRead codes and the computed AXChildren and AXWindows play no
// part, and it also works on removed nodes. The pointer holds until the attribute is unset; a
// later set changes the value it points to.
const Value* FakeNode::get(std::string_view attribute) const {
  auto it = attributes_.find(attribute);
  return it == attributes_.end() ? nullptr : &it->second;
}

// Taking the identity out of the map is what makes later lookups fail. The child lists are left as
// they are, so child() still walks a removed subtree.
void FakeNode::markRemoved() {
  removed_ = true;
  world_->byIdentity_.erase(identity_);
  for (FakeNode* c : children_) c->markRemoved();
}

void FakeNode::remove() {
  // Also true for a node whose ancestor was removed: it then stays in its parent's child list.
  if (removed_) return;
  // A root has no sibling list to leave. The application keeps pointing at it, and calls on its
  // element fail.
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  markRemoved();
}

// Expects a new node without children, as the copies are appended. Each descendant gets its own
// identity from newNode and keeps its window flag. References captured by a copied onPerform
// effect still refer to the original objects.
void FakeNode::copyFrom(const FakeNode& other) {
  attributes_ = other.attributes_;
  readErrors_ = other.readErrors_;
  actions_ = other.actions_;
  actionNamesError_ = other.actionNamesError_;
  getPidError_ = other.getPidError_;
  setResults_ = other.setResults_;
  performResults_ = other.performResults_;
  onPerform_ = other.onPerform_;
  for (const FakeNode* c : other.children_) {
    FakeNode& copy = world_->newNode(app_, this, c->window_);
    copy.copyFrom(*c);
    children_.push_back(&copy);
  }
}

// The copy is built while this node is still intact, then takes over its slot, and only then is
// the old subtree retired. Callers must go on with the returned node, since this one no longer
// answers.
FakeNode& FakeNode::recreate() {
  FakeNode& copy = world_->newNode(app_, parent_, window_);
  copy.copyFrom(*this);
  if (removed_) {
    // Nothing to take the place of: the copy is as unreachable as this.
    copy.markRemoved();
    return copy;
  }
  // Overwriting the pointer in place keeps the position: the first of two children stays the
  // first.
  if (parent_) {
    auto& siblings = parent_->children_;
    std::replace(siblings.begin(), siblings.end(), this, &copy);
  } else if (app_->root_ == this) {
    // A root has no slot in a parent; createApplication and windows() start from root_, so it has
    // to follow the copy.
    app_->root_ = &copy;
  }
  markRemoved();
  return copy;
}

// --- FakeApp -----------------------------------------------------------------

FakeApp& FakeApp::localizedName(std::optional<std::string> v) {
  // Changes the record only. The AXTitle that addApp gave the root keeps its earlier value.
  info_.localizedName = std::move(v);
  return *this;
}
FakeApp& FakeApp::bundleIdentifier(std::optional<std::string> v) {
  info_.bundleIdentifier = std::move(v);
  return *this;
}
FakeApp& FakeApp::bundleURL(std::optional<std::string> v) {
  info_.bundleURL = std::move(v);
  return *this;
}
FakeApp& FakeApp::executableURL(std::optional<std::string> v) {
  info_.executableURL = std::move(v);
  return *this;
}
FakeApp& FakeApp::activateResult(bool ok) {
  activateResult_ = ok;
  return *this;
}
FakeApp& FakeApp::terminateResult(bool ok) {
  terminateResult_ = ok;
  return *this;
}
FakeApp& FakeApp::quitsOnTerminate(bool quits) {
  quitsOnTerminate_ = quits;
  return *this;
}

// Without a frame neither attribute is stored, so reading AXPosition or AXSize gives
// kAXErrorAttributeUnsupported until it is set.
FakeNode& FakeApp::addWindow(std::optional<std::string> title, std::optional<Rect> frame) {
  FakeNode& w = root_->makeChild(root_->children_.size(), "AXWindow", std::move(title), true);
  if (frame) {
    w.set("AXPosition", Point{frame->x, frame->y});
    w.set("AXSize", Size{frame->width, frame->height});
  }
  return w;
}

// Picks direct children by the flag given at creation, not by their AXRole.
std::vector<FakeNode*> FakeApp::windows() const {
  std::vector<FakeNode*> out;
  for (FakeNode* c : root_->children_) {
    if (c->window_) out.push_back(c);
  }
  return out;
}

// --- FakePlatform ------------------------------------------------------------

FakePlatform::FakePlatform() = default;
FakePlatform::~FakePlatform() = default;

// Holding each node by unique_ptr keeps its address fixed while the vector grows, which the raw
// pointers rely on. The serial only goes up: the first application's root is "fake:1" and its
// first window, if added next, "fake:2".
FakeNode& FakePlatform::newNode(FakeApp* app, FakeNode* parent, bool window) {
  nodes_.push_back(std::unique_ptr<FakeNode>(new FakeNode(this, app, parent, window)));
  FakeNode& node = *nodes_.back();
  node.identity_ = "fake:" + std::to_string(nextSerial_++);
  byIdentity_[node.identity_] = &node;
  return node;
}

// The pid is not checked against existing applications. With two live ones sharing a pid, app()
// finds the first added and createApplication the last. Start times count up from 1000, so no two
// applications share one.
FakeApp& FakePlatform::addApp(pid_t pid, std::optional<std::string> localizedName) {
  apps_.push_back(std::unique_ptr<FakeApp>(new FakeApp()));
  FakeApp& app = *apps_.back();
  app.info_.pid = pid;
  app.info_.startTime = nextStartTime_++;
  app.info_.localizedName = localizedName;
  app.root_ = &newNode(&app, nullptr, false);
  app.root_->attributes_["AXRole"] = Value("AXApplication");
  if (localizedName) app.root_->attributes_["AXTitle"] = Value(*localizedName);
  return app;
}

FakeApp* FakePlatform::app(pid_t pid) const {
  for (const auto& a : apps_) {
    if (a->info_.pid == pid && !a->terminated_) return a.get();
  }
  return nullptr;
}

// The FakeApp and its nodes stay the same and only the start time moves on, say from 1000 to 1001.
// Older RunningApp records stop matching, while elements taken earlier resolve again.
void FakePlatform::reusePid(pid_t pid) {
  for (const auto& a : apps_) {
    if (a->info_.pid == pid) {
      a->info_.startTime = nextStartTime_++;
      a->terminated_ = false;
    }
  }
}

// After setWindowList(std::nullopt) this starts a new list, so copyWindowList has an answer again.
void FakePlatform::addWindowEntry(Value entry) {
  if (!windowList_) windowList_ = List{};
  windowList_->push_back(std::move(entry));
}

Value FakePlatform::windowEntry(const WindowEntry& e) {
  return Dict{
      {kWindowNumber, Value(e.number)},
      {kWindowOwnerPID, Value(static_cast<std::int64_t>(e.pid))},
      {kWindowOwnerName, Value(e.owner)},
      {kWindowName, Value(e.name)},
      {kWindowLayer, Value(e.layer)},
      {kWindowAlpha, Value(e.alpha)},
      {kWindowBounds, dictFromRect(e.bounds)},
  };
}

// Removed nodes have left the map and give null. Nodes of a terminated application are still in it
// and are found here; liveNode adds that check.
FakeNode* FakePlatform::nodeFor(const Element& element) const {
  auto it = byIdentity_.find(element.identity());
  return it == byIdentity_.end() ? nullptr : it->second;
}

FakeNode* FakePlatform::liveNode(const Element& element) const {
  FakeNode* node = nodeFor(element);
  if (!node || node->removed_ || node->app_->terminated_) return nullptr;
  return node;
}

// The start time tells a process from a later one with the same pid, so both must agree.
FakeApp* FakePlatform::matching(const RunningApp& app) const {
  for (const auto& a : apps_) {
    if (a->info_.pid == app.pid && a->info_.startTime == app.startTime && !a->terminated_) return a.get();
  }
  return nullptr;
}

int FakePlatform::calls(std::string_view key) const {
  auto it = calls_.find(key);
  return it == calls_.end() ? 0 : it->second;
}

// Counting comes before the hook so that the hook can read the number of the current call. Reading
// AXChildren raises two counters, "copyAttributeValue" and "copyAttributeValue:AXChildren".
void FakePlatform::enter(std::string_view operation, std::string_view detail) {
  if (inHook_) return;
  ++calls_[std::string(operation)];
  if (!detail.empty()) {
    std::string key(operation);
    key += ':';
    key += detail;
    ++calls_[key];
  }
  if (hook_) {
    // While this is set, enter returns at once, so a hook that makes Platform calls does not call
    // itself without end.
    inHook_ = true;
    hook_(operation);
    inHook_ = false;
  }
}

bool FakePlatform::isProcessTrusted() {
  enter("isProcessTrusted");
  return trusted_;
}

Element FakePlatform::createApplication(pid_t pid) {
  enter("createApplication");
  // The most recent application with the pid: a terminated one still has
  // its (failing) element.
  for (auto it = apps_.rbegin(); it != apps_.rend(); ++it) {
    if ((*it)->info_.pid == pid && !(*it)->terminated_) return (*it)->root_->element();
  }
  // Reached only when no live application has the pid, so a live one wins even over a terminated
  // one added after it.
  for (auto it = apps_.rbegin(); it != apps_.rend(); ++it) {
    if ((*it)->info_.pid == pid) return (*it)->root_->element();
  }
  // This identity is never entered in the map, so liveNode finds nothing for it.
  return Element("fake:no-application:" + std::to_string(pid));
}

AXError FakePlatform::copyAttributeValue(const Element& element, std::string_view attribute, Value* out) {
  enter("copyAttributeValue", attribute);
  FakeNode* node = liveNode(element);
  if (!node) return kAXErrorInvalidUIElement;
  // Checked before the stored value, so failRead hides a value without losing it and lifting the
  // failure brings it back.
  if (auto e = node->readErrors_.find(attribute); e != node->readErrors_.end()) return e->second;
  if (auto a = node->attributes_.find(attribute); a != node->attributes_.end()) {
    *out = a->second;
    return kAXErrorSuccess;
  }
  if (attribute == "AXChildren") {
    List children;
    children.reserve(node->children_.size());
    for (FakeNode* c : node->children_) children.emplace_back(c->element());
    *out = Value(std::move(children));
    return kAXErrorSuccess;
  }
  // Limited to the application's current root; on other nodes the name falls through to the
  // unsupported error.
  if (attribute == "AXWindows" && node->app_->root_ == node) {
    List windows;
    for (FakeNode* w : node->app_->windows()) windows.emplace_back(w->element());
    *out = Value(std::move(windows));
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

void FakePlatform::readAhead(const std::vector<Element>& elements, std::string_view attribute) {
  enter("readAhead", attribute);
  readAheads_.push_back({elements, std::string(attribute)});
}

AXError FakePlatform::setAttributeValue(const Element& element, std::string_view attribute, const Value& value) {
  enter("setAttributeValue", attribute);
  FakeNode* node = liveNode(element);
  AXError code = kAXErrorInvalidUIElement;
  if (node) {
    FakeNode::SetResult result;
    if (auto r = node->setResults_.find(attribute); r != node->setResults_.end()) result = r->second;
    code = result.code;
    // A successful set of AXChildren is stored like any other attribute and from then on hides the
    // computed list.
    if (code == kAXErrorSuccess && result.stores) node->attributes_[std::string(attribute)] = value;
  }
  sets_.push_back(SetRecord{element, std::string(attribute), value, code});
  return code;
}

AXError FakePlatform::copyActionNames(const Element& element, std::vector<std::string>* out) {
  enter("copyActionNames");
  FakeNode* node = liveNode(element);
  if (!node) return kAXErrorInvalidUIElement;
  if (node->actionNamesError_ != kAXErrorSuccess) return node->actionNamesError_;
  *out = node->actions_;
  return kAXErrorSuccess;
}

AXError FakePlatform::performAction(const Element& element, std::string_view action) {
  enter("performAction", action);
  FakeNode* node = liveNode(element);
  AXError code = kAXErrorInvalidUIElement;
  if (node) {
    code = kAXErrorSuccess;
    if (auto r = node->performResults_.find(action); r != node->performResults_.end()) code = r->second;
  }
  // Logged before the effect runs, so actions that the effect performs itself come later in the
  // log.
  performed_.push_back(ActionRecord{element, std::string(action), code});
  if (node && code == kAXErrorSuccess && node->onPerform_) {
    // The local copy also keeps the callable alive if the effect installs another one with
    // onPerform.
    auto effect = node->onPerform_;  // the effect may recreate the node
    effect(*node, action);
  }
  return code;
}

AXError FakePlatform::getPid(const Element& element, pid_t* out) {
  enter("getPid");
  FakeNode* node = liveNode(element);
  if (!node) return kAXErrorInvalidUIElement;
  if (node->getPidError_ != kAXErrorSuccess) return node->getPidError_;
  *out = node->app_->info_.pid;
  return kAXErrorSuccess;
}

std::optional<Value> FakePlatform::copyWindowList(std::uint32_t options, std::uint32_t /*relativeToWindow*/) {
  enter("copyWindowList");
  windowListOptions_.push_back(options);
  // No list at all is a different answer from an empty list, which is returned as a Value.
  if (!windowList_) return std::nullopt;
  const bool identityOnly = options & kWindowListIdentityOnly;
  if (!(options & kWindowListWithoutOwnerNames) && !identityOnly) return Value(*windowList_);
  // Left out as a backend may leave them out, so that a caller that asks
  // without them and reads them all the same is noticed.
  List entries = *windowList_;
  // Entries that are not Dicts pass through unchanged. The identity-only option drops owner name,
  // window name and alpha; number, pid, layer and bounds remain.
  for (Value& entry : entries) {
    if (const Dict* d = entry.asDict()) {
      Dict without = *d;
      without.erase(kWindowOwnerName);
      if (identityOnly) {
        without.erase(kWindowName);
        without.erase(kWindowAlpha);
      }
      entry = Value(std::move(without));
    }
  }
  return Value(std::move(entries));
}

std::vector<RunningApp> FakePlatform::runningApplications() {
  enter("runningApplications");
  std::vector<RunningApp> out;
  for (const auto& a : apps_) {
    if (!a->terminated_) out.push_back(a->info_);
  }
  return out;
}

// Only the pid is remembered, so a terminated application drops out through app() and is frontmost
// again after reusePid.
std::optional<RunningApp> FakePlatform::frontmostApplication() {
  enter("frontmostApplication");
  if (!frontmost_) return std::nullopt;
  FakeApp* a = app(*frontmost_);
  if (!a) return std::nullopt;
  return a->info_;
}

std::optional<RunningApp> FakePlatform::runningApplicationWithPid(pid_t pid) {
  enter("runningApplicationWithPid");
  FakeApp* a = app(pid);
  if (!a) return std::nullopt;
  return a->info_;
}

bool FakePlatform::isTerminated(const RunningApp& app) {
  enter("isTerminated");
  return matching(app) == nullptr;
}

bool FakePlatform::activate(const RunningApp& app, unsigned options) {
  enter("activate");
  FakeApp* a = matching(app);
  bool ok = a && a->activateResult_;
  activations_.push_back(AppRequest{app.pid, options, ok});
  // A refused request is logged but leaves the frontmost application as it was.
  if (ok) frontmost_ = a->info_.pid;
  return ok;
}

bool FakePlatform::terminate(const RunningApp& app) {
  enter("terminate");
  FakeApp* a = matching(app);
  bool ok = a && a->terminateResult_;
  terminations_.push_back(AppRequest{app.pid, 0, ok});
  // The answer tells whether the request was accepted, not whether the process ended: with
  // quitsOnTerminate(false) it returns true and the application lives on.
  if (ok && a->quitsOnTerminate_) a->terminated_ = true;
  return ok;
}

void FakePlatform::sleepFor(double seconds) {
  enter("sleepFor");
  sleeps_.push_back(seconds);
}

}  // namespace vesk::platform
