// paneroll: the on-screen windows as one JSON reply.
//
// One window-list query (on-screen windows without desktop elements,
// relative to no window), one pass over it in the order received. A window
// is listed when it has a window id above 0 and is more than 1 point wide
// and high; windows of every layer, owner and transparency are listed and
// nothing is sorted. Every entry has the same seven keys, with a default
// ("" / 0) for a source that is missing or of another kind; `windowId` and
// `bounds` have the form safepress expects in its request.
#ifndef VESK_PANEROLL_PANEROLL_H_
#define VESK_PANEROLL_PANEROLL_H_

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "platform/value.h"
#include "toolcore/reply.h"

namespace vesk::paneroll {

// The reply text (compact JSON, no trailing newline) and the exit status.
// When the reply cannot be written as JSON (a number that is not finite)
// the text is empty and the status is not 0.
using toolcore::ToolReply;

inline constexpr int kExitUnwritable = 1;

// The window entries built from a window-list value, in its order. A value
// that is no list, or a list holding anything but dictionaries, gives none.
nlohmann::json windowEntries(const std::optional<platform::Value>& list);

ToolReply runPaneroll(platform::Platform& platform);

}  // namespace vesk::paneroll

#endif  // VESK_PANEROLL_PANEROLL_H_
