// The operations that change another application's interface: "perform",
// "focus" and "set_value" on the element the request's path resolved to, and
// "window_set" on the root element. Each reports the platform's result code
// and describes the target again after the change.
#ifndef VESK_UISCOUT_ELEMENT_ACTIONS_H_
#define VESK_UISCOUT_ELEMENT_ACTIONS_H_

#include "platform/platform.h"
#include "uiscout/describe.h"
#include "uiscout/reply.h"
#include "uiscout/request.h"

namespace vesk::uiscout {

// Performs `action` (default "AXPress") only when the element offers that
// exact name; otherwise AX_ACTION_NOT_AVAILABLE with the offered names
// (exit 5). Exit 6 when the platform returns a non-zero code.
ToolReply performOp(Platform& p, const RequestContext& ctx, const Element& target);

// Sets AXFocused to true. Exit 7 on a non-zero code.
ToolReply focusOp(Platform& p, const RequestContext& ctx, const Element& target);

// Sets AXValue to the `value` text (the empty text when absent or not a
// text), whole. Exit 8 on a non-zero code.
ToolReply setValueOp(Platform& p, const RequestContext& ctx, const Element& target);

// Applies, in this order and each only when its member is well-formed:
// position, size, minimized, raise (true only) to ctx.root; one result per
// attempted change. Exit 9 when any result is non-zero.
ToolReply windowSetOp(Platform& p, const RequestContext& ctx);

}  // namespace vesk::uiscout

#endif  // VESK_UISCOUT_ELEMENT_ACTIONS_H_
