// Shared by the uiscout tests: running one request against a fake world and
// reading the reply back.
#ifndef VESK_UISCOUT_TESTING_TEST_SUPPORT_H_
#define VESK_UISCOUT_TESTING_TEST_SUPPORT_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/fake/fake_platform.h"
#include "uiscout/describe.h"
#include "uiscout/uiscout.h"

namespace vesk::uiscout {

struct Outcome {
  std::string text;  // exactly what would be written
  Json reply;        // the text parsed back (discarded when not JSON)
  int status = 0;
};

inline Outcome runArgs(platform::FakePlatform& p, const std::vector<std::string>& args) {
  ToolReply r = runUiscout(p, args);
  return Outcome{r.json, Json::parse(r.json, nullptr, false), r.status};
}

inline Outcome run(platform::FakePlatform& p, const Json& request) { return runArgs(p, {request.dump()}); }

// The `path` members of a list of descriptions.
inline std::vector<ElementPath> pathsOf(const Json& descriptions) {
  std::vector<ElementPath> out;
  for (const Json& d : descriptions) out.push_back(d.at("path").get<ElementPath>());
  return out;
}

}  // namespace vesk::uiscout

#endif  // VESK_UISCOUT_TESTING_TEST_SUPPORT_H_
