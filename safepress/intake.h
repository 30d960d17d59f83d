// Reading a safepress request: argument count, size limit, JSON, operation,
// the accessibility-permission gate and the shape of every identity field.
//
// Checks run in a fixed order and the first that fails decides the single
// error word; the order is part of the contract (for example, the
// permission is asked before any identity field is looked at, and path
// elements are judged before bounds values).
#ifndef VESK_SAFEPRESS_INTAKE_H_
#define VESK_SAFEPRESS_INTAKE_H_

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "safepress/identity.h"
#include "safepress/reply.h"

namespace vesk::safepress {

inline constexpr std::size_t kMaxRequestBytes = 32768;
inline constexpr std::size_t kMaxPathLength = 40;
inline constexpr double kMaxPathIndex = 10000;

// True for a numeric JSON value that is finite. The literals true and false
// are never numbers here.
bool num(const nlohmann::json& value);

// Either the reply that ends the run already (a status reply or a refusal)
// or the accepted identity for the checks against the live interface.
using Intake = std::variant<ToolReply, ExpectedIdentity>;

// `args` are the command-line arguments without the program name. Calls
// platform.isProcessTrusted() at most once.
Intake intake(platform::Platform& platform, const std::vector<std::string>& args);

}  // namespace vesk::safepress

#endif  // VESK_SAFEPRESS_INTAKE_H_
