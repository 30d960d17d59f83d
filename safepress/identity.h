// What a guarded-press request claims about its target, once intake has
// accepted it: the application (by pid and by a name it answers to), its one
// window (window-server id and bounds), and the button at the end of a child
// path below that window.
#ifndef VESK_SAFEPRESS_IDENTITY_H_
#define VESK_SAFEPRESS_IDENTITY_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/value.h"

namespace vesk::safepress {

struct ExpectedIdentity {
  std::string app;                   // non-empty
  pid_t pid = 0;                     // 1..2147483647
  std::uint32_t windowId = 0;        // not 0
  platform::Rect rect;               // finite; width and height > 0
  std::vector<std::uint32_t> path;   // 1..40 indices, each 0..10000
  // An object whose "role" is "AXButton": the received element's "role",
  // "title", "description" and "value", each a text or `false` (not a text).
  nlohmann::json element;
};

}  // namespace vesk::safepress

#endif  // VESK_SAFEPRESS_IDENTITY_H_
