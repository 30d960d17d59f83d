/*
 * Carries one request through a chain of checks that fill a RequestContext, returning as soon as a
 * step settles the reply. Later steps rely on the fields set before them: the application gives
 * the element, the element gives the root, and the root gives the target of the path.
 */
#include "uiscout/uiscout.h"

#include <optional>
#include <utility>

#include "uiscout/answer_watch.h"
#include "uiscout/app_ops.h"
#include "uiscout/element_actions.h"
#include "uiscout/find.h"
#include "uiscout/request.h"
#include "uiscout/tree.h"

namespace vesk::uiscout {

ToolReply runUiscout(platform::Platform& p, const std::vector<std::string>& args) {
  RequestContext ctx;
  ctx.raw = args.empty() ? std::string("{}") : args.front();
  ctx.input = parseRequest(ctx.raw);
  ctx.op = stringMember(ctx.input, "operation").value_or("status");

  // Must precede the permission check, since an untrusted process still gets a successful status
  // with trusted set to false.
  if (ctx.op == "status") return makeReply(Json{{"ok", true}, {"trusted", p.isProcessTrusted()}}, kExitOk);
  if (!p.isProcessTrusted()) return refusal("ACCESSIBILITY_NOT_TRUSTED", kExitNotTrusted);

  ctx.requested = stringMember(ctx.input, "app");
  std::optional<platform::RunningApp> app = appFor(p, ctx.requested);
  if (!app) return refusal("APP_NOT_FOUND", kExitAppNotFound);
  ctx.app = std::move(*app);

  if (ctx.op == "activate") return activateOp(p, ctx);
  if (ctx.op == "terminate") return terminateOp(p, ctx);

  // An application that does not answer reads as one without windows,
  // elements or matches; reading it through the watch tells the two apart.
  // Such an application is not one the request can be carried out in.
  ctx.ax = p.createApplication(ctx.app.pid);
  // Reads for the root, the three reading operations and the path go through this wrapper; the
  // operations that act on an element use p directly.
  AnswerWatch watched(p, ctx.ax);
  ctx.wi = integerMember(ctx.input, "windowIndex").value_or(0);
  ctx.root = rootFor(watched, ctx.ax, ctx.wi);

  // The reply is held back instead of returned, because it may rest on reads that got no answer;
  // it is dropped in that case.
  std::optional<ToolReply> read;
  if (ctx.op == "frontmost") read = frontmostOp(watched, ctx);
  if (ctx.op == "tree") read = treeOp(watched, ctx);
  if (ctx.op == "find") read = findOp(watched, ctx);
  if (watched.unanswered()) return refusal("APP_NOT_FOUND", kExitAppNotFound);
  if (read) return std::move(*read);

  ctx.pathIn = pathMember(ctx.input);
  std::optional<platform::Element> target = resolve(watched, ctx.root, ctx.pathIn);
  // Tested before the missing target, since an unanswered read of children also leaves the path
  // unresolved.
  if (watched.unanswered()) return refusal("APP_NOT_FOUND", kExitAppNotFound);
  // Applies before the name is examined, so an unknown operation with a bad path reports the path,
  // and window_set needs a valid path although it is not given the target.
  if (!target) return refusal("AX_PATH_NOT_FOUND", kExitPathNotFound);

  if (ctx.op == "perform") return performOp(p, ctx, *target);
  if (ctx.op == "focus") return focusOp(p, ctx, *target);
  if (ctx.op == "set_value") return setValueOp(p, ctx, *target);
  if (ctx.op == "window_set") return windowSetOp(p, ctx);

  return makeReply(Json{{"ok", false}, {"error", "UNSUPPORTED_AX_OPERATION"}, {"operation", ctx.op}},
                   kExitUnsupportedOperation);
}

}  // namespace vesk::uiscout
