// The request of one uiscout run: reading its members, and the context that
// the checks of a run fill in one after the other.
//
// Members of the wrong JSON type count as absent. JSON booleans are never
// numbers here, and numbers are never booleans.
#ifndef VESK_UISCOUT_REQUEST_H_
#define VESK_UISCOUT_REQUEST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "platform/value.h"

namespace vesk::uiscout {

using Json = nlohmann::json;

// Everything a run knows about its request, filled in step by step by the
// dispatch and only read by the operations. One per run; never global.
struct RequestContext {
  std::string raw;                       // the request text
  Json input = Json::object();           // the parsed request, always an object
  std::string op;                        // the operation name
  std::optional<std::string> requested;  // the `app` member
  platform::RunningApp app;              // the application found for it
  platform::Element ax;                  // its accessibility element
  std::int64_t wi = 0;                   // the window index
  platform::Element root;                // where element paths start
  std::vector<std::int64_t> pathIn;      // the request's element path
};

// The parsed request text: an object, or the empty object for anything else
// (not JSON, an array, a scalar).
Json parseRequest(const std::string& raw);

// The member when it is a JSON string.
std::optional<std::string> stringMember(const Json& input, const char* key);

// The member when it is a JSON boolean.
std::optional<bool> boolMember(const Json& input, const char* key);

// The member when it is a JSON number with a whole value that fits a 64-bit
// signed integer (1, 1.0, -3e2; not 1.5, not 2^63, not true).
std::optional<std::int64_t> integerMember(const Json& input, const char* key);

// An integer member with its default, clamped into [low, high].
std::int64_t boundedInteger(const Json& input, const char* key, std::int64_t fallback, std::int64_t low,
                            std::int64_t high);

// A JSON number converted to an integer by truncation toward zero. Values
// beyond the 64-bit range saturate at its ends, and NaN reads as the lowest
// value, so that neither can ever name an existing position.
std::int64_t truncatedInteger(const Json& number);

// The `path` member: an array of numbers, each truncated toward zero;
// anything else (absent, no array, an array holding a non-number) gives the
// empty path.
std::vector<std::int64_t> pathMember(const Json& input);

// The member when it is an array of exactly two numbers.
std::optional<std::pair<double, double>> numberPairMember(const Json& input, const char* key);

}  // namespace vesk::uiscout

#endif  // VESK_UISCOUT_REQUEST_H_
