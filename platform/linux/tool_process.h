// What the three one-shot tools do around their logic: standard error stays
// silent (libraries below the platform may print diagnostics, but a tool's
// only output is its reply), and the reply goes to standard output in one
// piece, without a trailing newline.
#ifndef VESK_PLATFORM_LINUX_TOOL_PROCESS_H_
#define VESK_PLATFORM_LINUX_TOOL_PROCESS_H_

#include <string>
#include <string_view>
#include <vector>

namespace vesk::platform {

// Points standard error at /dev/null.
void silenceStandardError();

// Writes all of `text` to standard output, retrying after interruptions.
// When nobody reads any more the rest is dropped: the exit status still
// tells the outcome.
void writeReply(std::string_view text);

// The arguments after the program name.
std::vector<std::string> toolArguments(int argc, char** argv);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_TOOL_PROCESS_H_
