// Engine::run: starts one child program, collects everything it writes and
// returns its exit status with that text.
//
// Contract:
//   * Standard output and standard error share one pipe, so the text keeps
//     the order in which the child wrote; standard input is inherited.
//   * The pipe is read to end of file before the child is reaped, so a child
//     may write any amount. The call returns only once every holder of the
//     pipe's writing side (the child and any descendant it left behind) has
//     closed it and the child has ended. There is no time limit.
//   * `environment`, when given, is the child's whole environment; otherwise
//     the child inherits this process's. `directory`, when given, is the
//     child's working folder.
//   * A child that ends normally reports its exit status; one ended by a
//     signal reports the signal's number.
//   * A child that cannot be started (no such program, not executable, no
//     such working folder, ...) gives (127, "Could not start setup operation").
//   * The output is decoded as UTF-8; every ill-formed sequence becomes
//     U+FFFD. Decoding never fails.
//
// Thread safety: stateless; may be called from any thread at the same time.
// Every descriptor it opens is close-on-exec, so concurrent calls never hand
// each other's pipes to their children.
#ifndef VESK_SETUP_ENGINE_RUN_H_
#define VESK_SETUP_ENGINE_RUN_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::setup::Engine {

using Environment = std::map<std::string, std::string>;

struct RunResult {
  std::int32_t status = 0;
  std::string output;

  friend bool operator==(const RunResult&, const RunResult&) = default;
};

inline constexpr std::int32_t kStartFailedStatus = 127;
inline constexpr std::string_view kStartFailedOutput = "Could not start setup operation";

RunResult run(const std::string& executable, const std::vector<std::string>& arguments,
              const std::optional<Environment>& environment = std::nullopt,
              const std::optional<std::string>& directory = std::nullopt);

// A copy of this process's environment. When a name occurs twice the first
// entry wins, as it does for getenv().
Environment currentEnvironment();

// `bytes` as UTF-8 with every ill-formed sequence replaced by U+FFFD (one per
// maximal ill-formed subpart).
std::string decodeUtf8(std::string_view bytes);

}  // namespace vesk::setup::Engine

#endif  // VESK_SETUP_ENGINE_RUN_H_
