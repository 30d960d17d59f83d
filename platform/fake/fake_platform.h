// A scriptable in-memory world of applications, windows and accessibility
// elements behind the Platform interface, so that every path of the tools can
// be exercised without a display.
//
// Contract:
//   * Applications are added in launch order (`addApp`) and listed in that
//     order. A terminated application is no longer listed, is never
//     frontmost, and every element of it fails with
//     kAXErrorInvalidUIElement. `reusePid` gives the pid to a new process
//     (a new startTime): RunningApp records taken before read isTerminated.
//   * Every application owns one root node (its application element, role
//     "AXApplication", title = its name). `addWindow` appends a window node to
//     the root's children; the root's AXWindows lists its window children in
//     child order.
//   * A node answers copyAttributeValue from, in this order: a read error set
//     with `failRead`; a value set with `set` (any Value kind, so AXChildren
//     may be made a non-list or AXPosition a Size); the computed AXChildren
//     (its children, in order) and, for application roots, AXWindows; and
//     otherwise kAXErrorAttributeUnsupported.
//   * Element identity: every node gets an identity of its own that is never
//     reused. `remove` detaches a node and makes its subtree's elements fail
//     every call with kAXErrorInvalidUIElement; `recreate` puts an equal copy
//     (same attributes, actions, results, subtree) with new identities at the
//     same place, as an application that rebuilds a control does.
//   * FakeNode and FakeApp references stay valid for the platform's whole
//     life, also after `remove` and `recreate`.
//   * setAttributeValue answers the result set with `setResult` (default:
//     success, and the value is stored). performAction answers the result
//     set with `performResult` (default: success), whether or not the action
//     is among the node's action names. Both log every call, successful or
//     not, also on dead elements (`sets()`, `performed()`), so a test can
//     assert that nothing was pressed.
//   * createApplication(pid) returns the root element of the live or
//     terminated application with that pid, or an element that fails every
//     call when no application has that pid.
//   * Window list: a List of entries (Value Dicts with the kWindow* keys) or
//     none at all (`setWindowList(std::nullopt)`); entries are returned as
//     given, malformed ones included. Empty list by default.
//   * isProcessTrusted answers `setTrusted` (default true); sleepFor records
//     the seconds asked for and returns at once.
//   * readAhead changes nothing; its hints are logged (`readAheads()`).
//   * Instrumentation: every Platform call first counts itself under its
//     operation name ("copyAttributeValue", "performAction", ...) and, for
//     calls naming an attribute or action, also under "operation:name"
//     ("copyAttributeValue:AXChildren"); then the hook runs with the
//     operation name, so inside the hook `calls(operation)` is the number of
//     the call about to be answered (1 for the first). The hook may change
//     the world freely; Platform calls made from inside the hook are answered
//     but neither counted nor hooked.
//
// Not thread-safe, like every Platform.
#ifndef VESK_PLATFORM_FAKE_FAKE_PLATFORM_H_
#define VESK_PLATFORM_FAKE_FAKE_PLATFORM_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/value.h"

namespace vesk::platform {

class FakePlatform;
class FakeApp;

// One accessibility element of the fake world.
class FakeNode {
 public:
  FakeNode(const FakeNode&) = delete;
  FakeNode& operator=(const FakeNode&) = delete;

  // The element that denotes this node (stable until remove/recreate).
  Element element() const;
  FakeApp& app() const { return *app_; }
  FakeNode* parent() const { return parent_; }
  bool removed() const { return removed_; }

  // --- Building ------------------------------------------------------------
  // Appends a child with AXRole = role and, when given, AXTitle = title.
  FakeNode& addChild(std::string role, std::optional<std::string> title = std::nullopt);
  // Inserts a child at `index` (clamped to the child count).
  FakeNode& insertChild(std::size_t index, std::string role, std::optional<std::string> title = std::nullopt);
  FakeNode& set(std::string attribute, Value value);
  FakeNode& unset(const std::string& attribute);
  FakeNode& actions(std::vector<std::string> names);
  // Reads of `attribute` fail with `code` (0 lifts the failure).
  FakeNode& failRead(std::string attribute, AXError code);
  // copyActionNames fails with `code` (0 lifts the failure).
  FakeNode& failActionNames(AXError code);
  // getPid fails with `code` (0 lifts the failure).
  FakeNode& failGetPid(AXError code);
  // setAttributeValue(attribute) answers `code`; a successful set stores the
  // value only when `stores` is true.
  FakeNode& setResult(std::string attribute, AXError code, bool stores = true);
  FakeNode& performResult(std::string action, AXError code);
  // Runs after a successful performAction on this node (e.g. to update a
  // label the way the real control would).
  FakeNode& onPerform(std::function<void(FakeNode&, std::string_view action)> effect);

  // --- Reading -------------------------------------------------------------
  const Value* get(std::string_view attribute) const;
  std::size_t childCount() const { return children_.size(); }
  FakeNode& child(std::size_t index) const { return *children_.at(index); }
  const std::vector<std::string>& actionNames() const { return actions_; }

  // --- Changing the tree ---------------------------------------------------
  // Detaches this node; its subtree's elements then fail every call.
  void remove();
  // Replaces this node by a copy with new identities; returns the copy.
  FakeNode& recreate();

 private:
  friend class FakePlatform;
  friend class FakeApp;
  struct SetResult {
    AXError code = kAXErrorSuccess;
    bool stores = true;
  };

  FakeNode(FakePlatform* world, FakeApp* app, FakeNode* parent, bool window);
  FakeNode& makeChild(std::size_t index, std::string role, std::optional<std::string> title, bool window);
  void copyFrom(const FakeNode& other);
  void markRemoved();

  FakePlatform* world_;
  FakeApp* app_;
  FakeNode* parent_;
  bool window_;
  bool removed_ = false;
  std::string identity_;
  std::map<std::string, Value, std::less<>> attributes_;
  std::map<std::string, AXError, std::less<>> readErrors_;
  std::vector<std::string> actions_;
  AXError actionNamesError_ = kAXErrorSuccess;
  AXError getPidError_ = kAXErrorSuccess;
  std::map<std::string, SetResult, std::less<>> setResults_;
  std::map<std::string, AXError, std::less<>> performResults_;
  std::function<void(FakeNode&, std::string_view)> onPerform_;
  std::vector<FakeNode*> children_;
};

// One running application of the fake world.
class FakeApp {
 public:
  FakeApp(const FakeApp&) = delete;
  FakeApp& operator=(const FakeApp&) = delete;

  // The record the platform reports for the application as it is now.
  RunningApp record() const { return info_; }
  pid_t pid() const { return info_.pid; }
  FakeNode& root() const { return *root_; }
  bool terminated() const { return terminated_; }

  FakeApp& localizedName(std::optional<std::string> v);
  FakeApp& bundleIdentifier(std::optional<std::string> v);
  FakeApp& bundleURL(std::optional<std::string> v);
  FakeApp& executableURL(std::optional<std::string> v);
  FakeApp& activateResult(bool ok);
  FakeApp& terminateResult(bool ok);
  // Whether a delivered terminate request ends the application at once
  // (default true).
  FakeApp& quitsOnTerminate(bool quits);

  // Appends a window (role "AXWindow") to the application element's
  // children; with a frame, AXPosition and AXSize are set from it.
  FakeNode& addWindow(std::optional<std::string> title = std::nullopt, std::optional<Rect> frame = std::nullopt);
  // The window children of the root, in child order.
  std::vector<FakeNode*> windows() const;

  // The process ends: it leaves the lists and its elements fail.
  void terminate() { terminated_ = true; }

 private:
  friend class FakePlatform;
  friend class FakeNode;
  FakeApp() = default;

  RunningApp info_;
  bool terminated_ = false;
  bool activateResult_ = true;
  bool terminateResult_ = true;
  bool quitsOnTerminate_ = true;
  FakeNode* root_ = nullptr;
};

class FakePlatform final : public Platform {
 public:
  struct SetRecord {
    Element element;
    std::string attribute;
    Value value;
    AXError result;
  };
  struct ReadAheadRecord {
    std::vector<Element> elements;
    std::string attribute;
  };
  struct ActionRecord {
    Element element;
    std::string action;
    AXError result;
  };
  struct AppRequest {
    pid_t pid;
    unsigned options;  // activate only
    bool result;
  };
  // Convenience for window-list entries; every key is set.
  struct WindowEntry {
    std::int64_t number = 0;
    pid_t pid = 0;
    std::string owner;
    std::string name;
    std::int64_t layer = kLayerNormal;
    double alpha = 1.0;
    Rect bounds;
  };

  FakePlatform();
  ~FakePlatform() override;
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // --- The world -----------------------------------------------------------
  // A new running application, last in launch order; startTime is fresh.
  FakeApp& addApp(pid_t pid, std::optional<std::string> localizedName = std::nullopt);
  // The live (not terminated) application with this pid, or null.
  FakeApp* app(pid_t pid) const;
  void setFrontmost(std::optional<pid_t> pid) { frontmost_ = pid; }
  // A new process takes over the pid: the application's startTime changes
  // (and it is live again).
  void reusePid(pid_t pid);
  void setTrusted(bool trusted) { trusted_ = trusted; }
  void setWindowList(std::optional<List> entries) { windowList_ = std::move(entries); }
  void addWindowEntry(Value entry);
  static Value windowEntry(const WindowEntry& entry);
  // The node behind an element, or null when it denotes no live node.
  FakeNode* nodeFor(const Element& element) const;

  // --- Instrumentation -----------------------------------------------------
  void setHook(std::function<void(std::string_view operation)> hook) { hook_ = std::move(hook); }
  int calls(std::string_view key) const;
  void resetCalls() { calls_.clear(); }
  const std::vector<SetRecord>& sets() const { return sets_; }
  const std::vector<ActionRecord>& performed() const { return performed_; }
  const std::vector<ReadAheadRecord>& readAheads() const { return readAheads_; }
  const std::vector<AppRequest>& activations() const { return activations_; }
  const std::vector<AppRequest>& terminations() const { return terminations_; }
  const std::vector<double>& sleeps() const { return sleeps_; }
  const std::vector<std::uint32_t>& windowListOptions() const { return windowListOptions_; }

  // --- Platform ------------------------------------------------------------
  bool isProcessTrusted() override;
  Element createApplication(pid_t pid) override;
  AXError copyAttributeValue(const Element& element, std::string_view attribute, Value* out) override;
  void readAhead(const std::vector<Element>& elements, std::string_view attribute) override;
  AXError setAttributeValue(const Element& element, std::string_view attribute, const Value& value) override;
  AXError copyActionNames(const Element& element, std::vector<std::string>* out) override;
  AXError performAction(const Element& element, std::string_view action) override;
  AXError getPid(const Element& element, pid_t* out) override;
  std::optional<Value> copyWindowList(std::uint32_t options, std::uint32_t relativeToWindow) override;
  std::vector<RunningApp> runningApplications() override;
  std::optional<RunningApp> frontmostApplication() override;
  std::optional<RunningApp> runningApplicationWithPid(pid_t pid) override;
  bool isTerminated(const RunningApp& app) override;
  bool activate(const RunningApp& app, unsigned options) override;
  bool terminate(const RunningApp& app) override;
  void sleepFor(double seconds) override;

 private:
  friend class FakeNode;
  FakeNode& newNode(FakeApp* app, FakeNode* parent, bool window);
  void enter(std::string_view operation, std::string_view detail = {});
  // The live node of a live application behind `element`, or null.
  FakeNode* liveNode(const Element& element) const;
  FakeApp* matching(const RunningApp& app) const;

  std::vector<std::unique_ptr<FakeApp>> apps_;
  std::vector<std::unique_ptr<FakeNode>> nodes_;
  std::unordered_map<std::string, FakeNode*> byIdentity_;
  std::uint64_t nextSerial_ = 1;
  std::uint64_t nextStartTime_ = 1000;
  std::optional<pid_t> frontmost_;
  bool trusted_ = true;
  std::optional<List> windowList_ = List{};

  std::function<void(std::string_view)> hook_;
  bool inHook_ = false;
  std::map<std::string, int, std::less<>> calls_;
  std::vector<SetRecord> sets_;
  std::vector<ActionRecord> performed_;
  std::vector<ReadAheadRecord> readAheads_;
  std::vector<AppRequest> activations_;
  std::vector<AppRequest> terminations_;
  std::vector<double> sleeps_;
  std::vector<std::uint32_t> windowListOptions_;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_FAKE_FAKE_PLATFORM_H_
