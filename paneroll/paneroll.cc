/*
 * Turns the answer to one window-list query into the JSON reply. runPaneroll asks the platform,
 * windowEntries builds the array, and replyOf makes the text and the exit status. The small
 * readers return nothing for a value that is missing or unfit, and windowEntries then decides
 * whether to use a default or skip the window.
 */
#include "paneroll/paneroll.h"

#include <cmath>
#include <cstdint>

namespace vesk::paneroll {
namespace {

using nlohmann::json;
using platform::Value;

// A double holds 2^63 exactly but not the largest 64-bit integer, so range tests use "below 2^63".
constexpr double kTwoTo63 = 9223372036854775808.0;

// An integer field takes a number only when it converts to a 64-bit integer
// without change; booleans are not numbers here.
std::optional<std::int64_t> exactInteger(const Value* value) {
  if (!value) return std::nullopt;
  if (const std::int64_t* i = value->asInt()) return *i;
  if (const double* d = value->asReal()) {
    // The range is tested before the cast, which would be undefined outside it; NaN fails the
    // comparisons too. 5.0 gives 5, 5.5 gives nothing, -2^63 passes and 2^63 does not.
    if (*d >= -kTwoTo63 && *d < kTwoTo63 && std::trunc(*d) == *d) return static_cast<std::int64_t>(*d);
  }
  return std::nullopt;
}

// A number that converts to a double without change: every double but NaN,
// and the integers a double holds exactly.
std::optional<double> exactDouble(const Value* value) {
  if (!value) return std::nullopt;
  // Infinity passes, and makes the reply unwritable later.
  if (const double* d = value->asReal()) return std::isnan(*d) ? std::nullopt : std::optional(*d);
  if (const std::int64_t* i = value->asInt()) {
    const double d = static_cast<double>(*i);
    // The largest integers round up to 2^63, so that is ruled out before casting back.
    // 9007199254740993 comes back as 9007199254740992 and is refused.
    if (d < kTwoTo63 && static_cast<std::int64_t>(d) == *i) return d;
  }
  return std::nullopt;
}

// Bounds values: any number, taken as a double.
std::optional<double> anyNumber(const Value* value) {
  if (!value || value->isBool()) return std::nullopt;
  return value->number();
}

std::string text(const Value* value) {
  const std::string* s = value ? value->asString() : nullptr;
  return s ? *s : std::string();
}

}  // namespace

json windowEntries(const std::optional<Value>& list) {
  json out = json::array();
  const platform::List* raw = list ? list->asList() : nullptr;
  if (!raw) return out;
  // Checked ahead of building, so one bad entry gives an empty array and never a partial list.
  for (const Value& entry : *raw) {
    if (!entry.isDict()) return json::array();
  }
  for (const Value& entry : *raw) {
    // A missing or unfit id becomes 0, which the filter below rejects.
    const std::int64_t windowId = exactInteger(entry.find(platform::kWindowNumber)).value_or(0);
    const Value* bounds = entry.find(platform::kWindowBounds);
    if (!bounds || !bounds->isDict()) continue;
    const std::optional<double> width = anyNumber(bounds->find("Width"));
    const std::optional<double> height = anyNumber(bounds->find("Height"));
    if (!width || !height) continue;
    // Written as a negated "all above" so that a NaN size is skipped; an infinite one gets
    // through.
    if (!(windowId > 0 && *width > 1 && *height > 1)) continue;
    out.push_back({
        {"windowId", windowId},
        {"owner", text(entry.find(platform::kWindowOwnerName))},
        {"pid", exactInteger(entry.find(platform::kWindowOwnerPID)).value_or(0)},
        {"title", text(entry.find(platform::kWindowName))},
        {"layer", exactInteger(entry.find(platform::kWindowLayer)).value_or(0)},
        {"alpha", exactDouble(entry.find(platform::kWindowAlpha)).value_or(0.0)},
        {"bounds",
         {{"x", anyNumber(bounds->find("X")).value_or(0.0)},
          {"y", anyNumber(bounds->find("Y")).value_or(0.0)},
          {"width", *width},
          {"height", *height}}},
    });
  }
  return out;
}

ToolReply runPaneroll(platform::Platform& platform) {
  const json reply = {
      {"ok", true},
      {"windows", windowEntries(platform.copyWindowList(
                      platform::kWindowListOnScreenOnly | platform::kWindowListExcludeDesktopElements, 0))},
  };
  return toolcore::replyOf(reply, 0, kExitUnwritable);
}

}  // namespace vesk::paneroll
