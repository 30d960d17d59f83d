/*
 * Lets the intake either answer the run itself or hand over an expected identity; only that
 * identity goes on to the checks and the press.
 */
#include "safepress/safepress.h"

#include <variant>

#include "safepress/intake.h"
#include "safepress/verify.h"

namespace vesk::safepress {

ToolReply runSafepress(platform::Platform& platform, const std::vector<std::string>& args) {
  Intake taken = intake(platform, args);
  if (ToolReply* answered = std::get_if<ToolReply>(&taken)) return *answered;
  return verifyAndPress(platform, std::get<ExpectedIdentity>(taken));
}

}  // namespace vesk::safepress
