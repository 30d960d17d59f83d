/*
 * Carries out the changes a request asks for through the platform and builds the reply from the
 * result code and a new description of the target. Focusing and setting a value share one reply
 * builder, while performing an action first checks the names the element offers and stops before
 * acting if there's no match. The window operation makes up to four changes, carries on after a
 * failure and folds the results into one exit status.
 */
#include "uiscout/element_actions.h"

#include <algorithm>
#include <cmath>

namespace vesk::uiscout {

using platform::AXError;
using platform::kAXErrorSuccess;
using platform::Value;

namespace {

// The caller makes the change first and passes in its code, so info() here reads the state after
// it. A failed change is described too.
ToolReply changeReply(Platform& p, const RequestContext& ctx, const Element& target, AXError code, int failStatus) {
  Json reply{{"ok", code == kAXErrorSuccess}, {"errorCode", code}};
  reply["element"] = info(p, target, ctx.pathIn);
  return makeReply(reply, code == kAXErrorSuccess ? kExitOk : failStatus);
}

// A point or size can only be made from finite coordinates.
bool finitePair(const std::pair<double, double>& xy) { return std::isfinite(xy.first) && std::isfinite(xy.second); }

}  // namespace

ToolReply performOp(Platform& p, const RequestContext& ctx, const Element& target) {
  const std::string action = stringMember(ctx.input, "action").value_or("AXPress");
  // A failed read gives an empty list, so the request then ends as not available and performAction
  // isn't called.
  const std::vector<std::string> names = actionNames(p, target);
  if (std::find(names.begin(), names.end(), action) == names.end()) {
    return makeReply(Json{{"ok", false}, {"error", "AX_ACTION_NOT_AVAILABLE"}, {"available", names}},
                     kExitActionNotAvailable);
  }
  const AXError code = p.performAction(target, action);
  Json reply{{"ok", code == kAXErrorSuccess}, {"errorCode", code}, {"action", action}};
  reply["element"] = info(p, target, ctx.pathIn);
  return makeReply(reply, code == kAXErrorSuccess ? kExitOk : kExitPerformFailed);
}

ToolReply focusOp(Platform& p, const RequestContext& ctx, const Element& target) {
  const AXError code = p.setAttributeValue(target, "AXFocused", Value(true));
  return changeReply(p, ctx, target, code, kExitFocusFailed);
}

ToolReply setValueOp(Platform& p, const RequestContext& ctx, const Element& target) {
  const AXError code = p.setAttributeValue(target, "AXValue", Value(stringMember(ctx.input, "value").value_or("")));
  return changeReply(p, ctx, target, code, kExitSetValueFailed);
}

ToolReply windowSetOp(Platform& p, const RequestContext& ctx) {
  Json results = Json::object();
  bool ok = true;
  // `ok` only ever goes from true to false, so a later success can't hide an earlier failure. With
  // nothing attempted it stays true.
  auto record = [&](const char* change, AXError code) {
    results[change] = code;
    if (code != kAXErrorSuccess) ok = false;
  };
  if (auto xy = numberPairMember(ctx.input, "position"); xy && finitePair(*xy)) {
    record("position", p.setAttributeValue(ctx.root, "AXPosition", Value(platform::Point{xy->first, xy->second})));
  }
  if (auto wh = numberPairMember(ctx.input, "size"); wh && finitePair(*wh)) {
    record("size", p.setAttributeValue(ctx.root, "AXSize", Value(platform::Size{wh->first, wh->second})));
  }
  // Here false is a change to send, unlike `raise` below, where false means there's nothing to do.
  if (auto minimized = boolMember(ctx.input, "minimized")) {
    record("minimized", p.setAttributeValue(ctx.root, "AXMinimized", Value(*minimized)));
  }
  if (boolMember(ctx.input, "raise").value_or(false)) {
    record("raise", p.performAction(ctx.root, "AXRaise"));
  }
  Json reply{{"ok", ok}, {"results", std::move(results)}};
  reply["window"] = info(p, ctx.root, {});
  return makeReply(reply, ok ? kExitOk : kExitWindowSetFailed);
}

}  // namespace vesk::uiscout
