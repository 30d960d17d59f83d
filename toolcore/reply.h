// The reply every tool run ends in: one compact JSON text for standard
// output (no trailing line break) and the exit status that classifies it.
#ifndef VESK_TOOLCORE_REPLY_H_
#define VESK_TOOLCORE_REPLY_H_

#include <string>

#include <nlohmann/json.hpp>

namespace vesk::toolcore {

struct ToolReply {
  std::string json;
  int status = 0;
};

// Compact JSON of `reply`. Text that is not valid UTF-8 is written with
// U+FFFD in place of the bad bytes, never thrown over: other applications'
// texts end up here.
std::string compactJson(const nlohmann::json& reply);

// `reply` as compact JSON with `status`. JSON has no text for NaN or
// infinity: a reply holding one is not written at all (empty text) and ends
// with `unwritableStatus`, rather than in a partial or altered reply.
ToolReply replyOf(const nlohmann::json& reply, int status, int unwritableStatus);

}  // namespace vesk::toolcore

#endif  // VESK_TOOLCORE_REPLY_H_
