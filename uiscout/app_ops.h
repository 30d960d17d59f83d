// Choosing the application a request acts on, and the operations on the
// application as a whole: "activate", "terminate" and "frontmost".
#ifndef VESK_UISCOUT_APP_OPS_H_
#define VESK_UISCOUT_APP_OPS_H_

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "uiscout/reply.h"
#include "uiscout/request.h"

namespace vesk::uiscout {

// Absent or empty `requested`: the frontmost application (maybe none).
// Otherwise the first running application, in launch order, that answers to
// `requested` (toolcore::answersToName, the rule safepress checks with).
std::optional<platform::RunningApp> appFor(platform::Platform& p, const std::optional<std::string>& requested);

// Adds `app` (name or ""), and with `withBundleId` also `bundleId`, and
// `pid` to `reply`.
void addIdentity(Json& reply, const platform::RunningApp& app, bool withBundleId);

// The window elements of an application element; empty when unreadable.
std::vector<platform::Element> windowsOf(platform::Platform& p, const platform::Element& appElement);

// Brings the application forward (all windows, regardless of the active
// application), waits 0.4 s and counts its windows. Exit 0, or 10 when
// refused.
ToolReply activateOp(platform::Platform& p, const RequestContext& ctx);

// Asks the application to quit, without waiting. Exit 0, or 11 when the
// request could not be delivered.
ToolReply terminateOp(platform::Platform& p, const RequestContext& ctx);

// Describes the application and each of its windows. Always exit 0.
ToolReply frontmostOp(platform::Platform& p, const RequestContext& ctx);

}  // namespace vesk::uiscout

#endif  // VESK_UISCOUT_APP_OPS_H_
