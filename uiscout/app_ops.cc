/*
 * Picks the application a request is about and carries out the operations on it as a whole. appFor
 * does the choosing; the operations receive the chosen application in their context, act on it or
 * read its windows, and build the reply with addIdentity and makeReply. A refusal by the platform
 * shows both as "ok": false and in the exit status.
 */
#include "uiscout/app_ops.h"

#include "toolcore/app_name.h"
#include "uiscout/describe.h"

namespace vesk::uiscout {

using platform::Element;
using platform::RunningApp;

std::optional<RunningApp> appFor(platform::Platform& p, const std::optional<std::string>& requested) {
  if (!requested || requested->empty()) return p.frontmostApplication();
  // The first match ends the search, so of two applications with the same name the later one can
  // be reached only by another of its texts.
  for (const RunningApp& app : p.runningApplications()) {
    if (toolcore::answersToName(app, *requested)) return app;
  }
  return std::nullopt;
}

void addIdentity(Json& reply, const RunningApp& app, bool withBundleId) {
  reply["app"] = app.localizedName.value_or("");
  if (withBundleId) reply["bundleId"] = app.bundleIdentifier.value_or("");
  reply["pid"] = static_cast<std::int64_t>(app.pid);
}

// A failed read and a value that is not a list of elements both give an empty list, so callers
// cannot tell them from an application without windows.
std::vector<Element> windowsOf(platform::Platform& p, const Element& appElement) {
  std::optional<platform::Value> v = attr(p, appElement, "AXWindows");
  if (!v) return {};
  return platform::elementList(*v).value_or(std::vector<Element>{});
}

ToolReply activateOp(platform::Platform& p, const RequestContext& ctx) {
  const bool ok = p.activate(ctx.app, platform::kActivateAllWindows | platform::kActivateIgnoringOtherApps);
  // The window server needs a moment before the windows are counted.
  p.sleepFor(0.4);
  // Counted after a refused activation as well, so windowCount is part of the reply either way.
  const std::size_t windowCount = windowsOf(p, p.createApplication(ctx.app.pid)).size();
  Json reply{{"ok", ok}};
  addIdentity(reply, ctx.app, true);
  reply["windowCount"] = windowCount;
  return makeReply(reply, ok ? kExitOk : kExitActivateRefused);
}

ToolReply terminateOp(platform::Platform& p, const RequestContext& ctx) {
  const bool ok = p.terminate(ctx.app);
  Json reply{{"ok", ok}};
  // Reads the record taken before the request to quit, so the reply can name an application that
  // is already going away.
  addIdentity(reply, ctx.app, true);
  return makeReply(reply, ok ? kExitOk : kExitTerminateRefused);
}

ToolReply frontmostOp(platform::Platform& p, const RequestContext& ctx) {
  Json windows = Json::array();
  std::int64_t index = 0;
  for (const Element& w : windowsOf(p, ctx.ax)) {
    // The empty path marks the window itself as the starting point; its place in the list goes
    // into "index", counted from 0.
    Json d = info(p, w, {});
    d["index"] = index++;
    windows.push_back(std::move(d));
  }
  Json reply{{"ok", true}};
  addIdentity(reply, ctx.app, true);
  reply["windows"] = std::move(windows);
  return makeReply(reply, kExitOk);
}

}  // namespace vesk::uiscout
