// The three replies of safepress and the one way each reaches the caller.
//
// Every run ends in exactly one reply: the status reply, a refusal (one
// error word, exit status 12, nothing pressed) or the press reply (exit
// status 0 when the press succeeded, 6 when the platform reported an error
// for it). The text is compact JSON with no trailing newline; writing it out
// is left to the caller so that the whole run stays testable in memory.
#ifndef VESK_SAFEPRESS_REPLY_H_
#define VESK_SAFEPRESS_REPLY_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "toolcore/reply.h"

namespace vesk::safepress {

// The serialised reply and the exit status that goes with it.
using toolcore::ToolReply;

inline constexpr int kExitAnswered = 0;
inline constexpr int kExitPressFailed = 6;
inline constexpr int kExitRefused = 12;

// Error words.
inline constexpr const char* kIdentityRequired = "EXPECTED_IDENTITY_REQUIRED";
inline constexpr const char* kRequestTooLarge = "REQUEST_TOO_LARGE";
inline constexpr const char* kUnsupportedOperation = "UNSUPPORTED_GUARDED_OPERATION";
inline constexpr const char* kNotTrusted = "ACCESSIBILITY_NOT_TRUSTED";
inline constexpr const char* kInvalidPath = "INVALID_PATH";
inline constexpr const char* kInvalidBounds = "INVALID_BOUNDS";
inline constexpr const char* kAppPidNotFound = "APP_PID_NOT_FOUND";
inline constexpr const char* kAppNamePidMismatch = "APP_NAME_PID_MISMATCH";
inline constexpr const char* kWindowIdentityMismatch = "WINDOW_IDENTITY_MISMATCH";
inline constexpr const char* kAxWindowBoundsMismatch = "AX_WINDOW_BOUNDS_MISMATCH";
inline constexpr const char* kAxElementIdentityMismatch = "AX_ELEMENT_IDENTITY_MISMATCH";
inline constexpr const char* kAxElementPidMismatch = "AX_ELEMENT_PID_MISMATCH";
inline constexpr const char* kAxIdentityChanged = "AX_IDENTITY_CHANGED";

// The refusal reply for `errorWord`, exit status 12.
ToolReply deny(std::string_view errorWord);

// {"ok":true,"trusted":1|0}, exit status 0. `trusted` is a number on
// purpose: callers compare it with 1.
ToolReply statusReply(bool trusted);

// The outcome of the press: `errorCode` 0 is success (exit 0), anything
// else a failed press (exit 6). `pid` and `windowId` are the values the
// request named and the checks confirmed.
ToolReply pressReply(platform::AXError errorCode, pid_t pid, std::uint32_t windowId);

}  // namespace vesk::safepress

#endif  // VESK_SAFEPRESS_REPLY_H_
