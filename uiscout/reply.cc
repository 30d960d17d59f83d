/*
 * Sends every reply, refusals included, through one toolcore function together with this tool's
 * status for unwritable numbers.
 */
#include "uiscout/reply.h"

namespace vesk::uiscout {

ToolReply makeReply(const Json& reply, int status) { return toolcore::replyOf(reply, status, kExitUnserialisable); }

ToolReply refusal(const char* word, int status) {
  return makeReply(Json{{"ok", false}, {"error", word}}, status);
}

}  // namespace vesk::uiscout
