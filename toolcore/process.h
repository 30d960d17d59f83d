// What every tool does around its logic, as the whole body of its main():
//   * SIGPIPE is ignored, so that a reader that went away before the reply
//     was written whole cannot kill the tool: the exit status still tells
//     the outcome;
//   * standard error points at /dev/null (libraries below the platform may
//     print diagnostics, but a tool's only output is its reply);
//   * the reply goes to standard output in one piece, retried after
//     interruptions and short writes, without a trailing line break.
#ifndef VESK_TOOLCORE_PROCESS_H_
#define VESK_TOOLCORE_PROCESS_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "toolcore/reply.h"

namespace vesk::toolcore {

// How long one request may wait on other applications in all. Generous
// beside the few seconds the largest trees take; it bounds what a slow or
// hostile application can cost a caller, who learns that it did not answer.
inline constexpr std::chrono::seconds kRequestBudget{30};

// The arguments after the program name go to `run`; returns the exit
// status of its reply.
int runToolProcess(int argc, char** argv, const std::function<ToolReply(const std::vector<std::string>&)>& run);

// Writes all of `text` to the descriptor; gives up silently when nobody
// reads any more. True when everything was written.
bool writeWhole(int fd, std::string_view text);

}  // namespace vesk::toolcore

#endif  // VESK_TOOLCORE_PROCESS_H_
