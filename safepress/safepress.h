// One safepress run as a value: the request's arguments in, the reply text
// and the exit status out. The caller writes the text (without a newline)
// and exits with the status; nothing else leaves the run.
#ifndef VESK_SAFEPRESS_SAFEPRESS_H_
#define VESK_SAFEPRESS_SAFEPRESS_H_

#include <string>
#include <vector>

#include "platform/platform.h"
#include "safepress/reply.h"

namespace vesk::safepress {

// `args` are the command-line arguments without the program name.
ToolReply runSafepress(platform::Platform& platform, const std::vector<std::string>& args);

}  // namespace vesk::safepress

#endif  // VESK_SAFEPRESS_SAFEPRESS_H_
