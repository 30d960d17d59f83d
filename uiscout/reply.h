// The reply of one uiscout run and the exit statuses that classify it.
//
// A reply is one compact JSON object. Texts from other applications may hold
// invalid UTF-8; they are written with U+FFFD in place of the bad bytes, so
// writing never fails on them.
#ifndef VESK_UISCOUT_REPLY_H_
#define VESK_UISCOUT_REPLY_H_

#include <nlohmann/json.hpp>

#include "toolcore/reply.h"

namespace vesk::uiscout {

using Json = nlohmann::json;
using toolcore::ToolReply;

// Exit statuses. 1 is never used.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNotTrusted = 2;
inline constexpr int kExitAppNotFound = 3;
inline constexpr int kExitPathNotFound = 4;
inline constexpr int kExitActionNotAvailable = 5;
inline constexpr int kExitPerformFailed = 6;
inline constexpr int kExitFocusFailed = 7;
inline constexpr int kExitSetValueFailed = 8;
inline constexpr int kExitWindowSetFailed = 9;
inline constexpr int kExitActivateRefused = 10;
inline constexpr int kExitUnsupportedOperation = 10;
inline constexpr int kExitTerminateRefused = 11;
// The reply held a number JSON cannot carry (a non-finite coordinate from
// the platform): nothing is written at all rather than a partial or altered
// reply, and the status lies outside every status of a written reply.
inline constexpr int kExitUnserialisable = 12;

// The reply as compact JSON with `status`, or an empty text with
// kExitUnserialisable when a number in it is not finite.
ToolReply makeReply(const Json& reply, int status);

// {ok: false, error: word} with `status`.
ToolReply refusal(const char* word, int status);

}  // namespace vesk::uiscout

#endif  // VESK_UISCOUT_REPLY_H_
