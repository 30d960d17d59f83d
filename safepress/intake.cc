#include "safepress/intake.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace vesk::safepress {
namespace {

using nlohmann::json;

// The value of a JSON number that is a whole number in lo..hi, where lo..hi
// lies inside the integer type it is bound for: exactly the values that
// survive a round trip through that type. Judged on the double alone, so
// huge values never reach a cast.
std::optional<double> whole(const json& value, double lo, double hi) {
  if (!num(value)) return std::nullopt;
  const double d = value.get<double>();
  if (!(d >= lo && d <= hi) || std::trunc(d) != d) return std::nullopt;
  return d;
}

constexpr double kMaxPid = std::numeric_limits<std::int32_t>::max();
constexpr double kMaxWindowId = std::numeric_limits<std::uint32_t>::max();

const json* member(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool isNonEmptyString(const json* value) { return value && value->is_string() && !value->get_ref<const std::string&>().empty(); }

// The members of the expected element that the fingerprint compares, and
// nothing else: a text is kept, an absent or null member stays absent, and
// any other value becomes `false`, which no text equals. The rest of the
// member is never copied, so a deeply nested value costs no recursion.
json fingerprintMembers(const json& element) {
  json out = json::object();
  for (const char* key : {"role", "title", "description", "value"}) {
    const json* v = member(element, key);
    if (!v || v->is_null()) continue;
    out[key] = v->is_string() ? *v : json(false);
  }
  return out;
}

}  // namespace

bool num(const json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  return value.is_number_integer();  // signed or unsigned, never a boolean
}

Intake intake(platform::Platform& platform, const std::vector<std::string>& args) {
  if (args.size() != 1) return deny(kIdentityRequired);
  const std::string& text = args[0];
  if (text.size() > kMaxRequestBytes) return deny(kRequestTooLarge);

  const json request = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object()) return deny(kIdentityRequired);

  const json* operation = member(request, "operation");
  const bool isString = operation && operation->is_string();
  if (isString && operation->get_ref<const std::string&>() == "status") return statusReply(platform.isProcessTrusted());
  if (!isString || operation->get_ref<const std::string&>() != "guarded_press") return deny(kUnsupportedOperation);

  if (!platform.isProcessTrusted()) return deny(kNotTrusted);

  const json* app = member(request, "app");
  const json* pidValue = member(request, "expectedPid");
  const json* windowValue = member(request, "expectedWindowId");
  const json* bounds = member(request, "expectedBounds");
  const json* element = member(request, "expectedElement");
  const json* path = member(request, "path");

  const std::optional<double> pid = pidValue ? whole(*pidValue, 1, kMaxPid) : std::nullopt;
  const std::optional<double> windowId = windowValue ? whole(*windowValue, 1, kMaxWindowId) : std::nullopt;
  const json* role = element && element->is_object() ? member(*element, "role") : nullptr;
  const bool isButton = role && role->is_string() && role->get_ref<const std::string&>() == "AXButton";
  if (!isNonEmptyString(app) || !pid || !windowId || !bounds || !bounds->is_object() || !isButton || !path ||
      !path->is_array() || path->empty() || path->size() > kMaxPathLength) {
    return deny(kIdentityRequired);
  }

  ExpectedIdentity identity;
  for (const json& step : *path) {
    const std::optional<double> index = whole(step, 0, kMaxPathIndex);
    if (!index) return deny(kInvalidPath);
    identity.path.push_back(static_cast<std::uint32_t>(*index));
  }

  double edges[4];
  const char* keys[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    const json* v = member(*bounds, keys[i]);
    if (!v || !num(*v)) return deny(kInvalidBounds);
    edges[i] = v->get<double>();
  }
  if (edges[2] <= 0 || edges[3] <= 0) return deny(kInvalidBounds);

  identity.app = app->get<std::string>();
  identity.pid = static_cast<pid_t>(*pid);
  identity.windowId = static_cast<std::uint32_t>(*windowId);
  identity.rect = platform::Rect{edges[0], edges[1], edges[2], edges[3]};
  identity.element = fingerprintMembers(*element);
  return identity;
}

}  // namespace vesk::safepress
