// One uiscout run: the request text in, one reply and exit status out.
//
// The checks run in a fixed order, each of which may end the run:
//   1. the request text (the first argument, "{}" without one) is parsed;
//      anything but a JSON object reads as the empty request;
//   2. `operation` (a text, default "status"); "status" replies at once,
//      whatever else the request holds;
//   3. the accessibility permission (ACCESSIBILITY_NOT_TRUSTED, exit 2);
//   4. the application for `app` (APP_NOT_FOUND, exit 3);
//   5. "activate" and "terminate";
//   6. the root element from `windowIndex`; "frontmost", "tree", "find";
//      an application that let a read of these go unanswered (stopped,
//      hung, cut off from the accessibility bus) is APP_NOT_FOUND (exit 3),
//      never an empty window list, tree or search;
//   7. `path` resolved from the root (AX_PATH_NOT_FOUND, exit 4; APP_NOT_FOUND
//      when the application did not answer);
//   8. "perform", "focus", "set_value", "window_set";
//   9. anything else: UNSUPPORTED_AX_OPERATION with the name (exit 10).
// Operation names are compared exactly, letter case included.
#ifndef VESK_UISCOUT_UISCOUT_H_
#define VESK_UISCOUT_UISCOUT_H_

#include <string>
#include <vector>

#include "platform/platform.h"
#include "uiscout/reply.h"

namespace vesk::uiscout {

// `args` are the command-line arguments without the program name; only the
// first is read.
ToolReply runUiscout(platform::Platform& p, const std::vector<std::string>& args);

}  // namespace vesk::uiscout

#endif  // VESK_UISCOUT_UISCOUT_H_
