// How long the window is between the start of safepress's re-check and the
// press, and what a whole verification costs, through the in-memory world
// and (when VESK_BENCH_REQUEST holds a guarded-press request for a live
// application) through the Linux platform.
//
// A platform wrapper notes the time when the re-check begins (the second
// AXWindows read) and when the press is asked for; the counters report the
// interval per run, averaged and at its longest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

#include "platform/linux/linux_platform.h"
#include "safepress/intake.h"
#include "safepress/testing/test_world.h"
#include "safepress/verify.h"

namespace {

using vesk::platform::AXError;
using vesk::platform::Element;
using vesk::platform::Platform;
using vesk::platform::RunningApp;
using vesk::platform::Value;
using Clock = std::chrono::steady_clock;

// Passes each call on to inner_ unchanged; only copyAttributeValue and performAction also note the
// time. The wrapped platform is held by reference, so it must outlive this object.
class TimingPlatform final : public Platform {
 public:
  explicit TimingPlatform(Platform& inner) : inner_(inner) {}

  // Must be called before each run, or the second AXWindows read of that run is not recognised.
  // Only the count is reset: recheck_ and pressed_ keep the times of an earlier run.
  void startRun() { windowReads_ = 0; }
  // Has a meaning only after a run that both read AXWindows twice and asked for a press; otherwise
  // at least one of the two times is stale or unset.
  double recheckToPressMicros() const {
    return std::chrono::duration<double, std::micro>(pressed_ - recheck_).count();
  }

  bool isProcessTrusted() override { return inner_.isProcessTrusted(); }
  Element createApplication(pid_t pid) override { return inner_.createApplication(pid); }
  AXError copyAttributeValue(const Element& e, std::string_view a, Value* out) override {
    // The count moves only for AXWindows, because && stops at any other attribute. The first read
    // gives 1 and notes nothing, the second gives 2 and sets the time, a third leaves it alone.
    // The time is taken before the inner call, so the interval includes that read.
    if (a == "AXWindows" && ++windowReads_ == 2) recheck_ = Clock::now();
    return inner_.copyAttributeValue(e, a, out);
  }
  std::vector<AttributeResult> copyAttributeValues(const Element& e,
                                                  const std::vector<std::string_view>& a) override {
    // Reads made through this batch call are not counted, even when AXWindows is among the names.
    return inner_.copyAttributeValues(e, a);
  }
  AXError setAttributeValue(const Element& e, std::string_view a, const Value& v) override {
    return inner_.setAttributeValue(e, a, v);
  }
  AXError copyActionNames(const Element& e, std::vector<std::string>* out) override {
    return inner_.copyActionNames(e, out);
  }
  AXError performAction(const Element& e, std::string_view action) override {
    // Noted before the inner call, which keeps the duration of the press itself out of the
    // interval.
    pressed_ = Clock::now();
    return inner_.performAction(e, action);
  }
  AXError getPid(const Element& e, pid_t* out) override { return inner_.getPid(e, out); }
  std::optional<Value> copyWindowList(std::uint32_t o, std::uint32_t w) override { return inner_.copyWindowList(o, w); }
  std::vector<RunningApp> runningApplications() override { return inner_.runningApplications(); }
  std::optional<RunningApp> frontmostApplication() override { return inner_.frontmostApplication(); }
  std::optional<RunningApp> runningApplicationWithPid(pid_t pid) override {
    return inner_.runningApplicationWithPid(pid);
  }
  bool isTerminated(const RunningApp& app) override { return inner_.isTerminated(app); }
  bool activate(const RunningApp& app, unsigned o) override { return inner_.activate(app, o); }
  bool terminate(const RunningApp& app) override { return inner_.terminate(app); }
  void sleepFor(double s) override { inner_.sleepFor(s); }

 private:
  Platform& inner_;
  int windowReads_ = 0;
  Clock::time_point recheck_, pressed_;
};

void measure(benchmark::State& state, TimingPlatform& timing, const vesk::safepress::ExpectedIdentity& expected) {
  double sum = 0, longest = 0;
  std::int64_t refused = 0;
  for (auto _ : state) {
    timing.startRun();
    const vesk::safepress::ToolReply reply = vesk::safepress::verifyAndPress(timing, expected);
    // A refused run may never have reached performAction, so pressed_ could still belong to an
    // earlier run. Its interval is left out, though its duration still counts in the benchmark's
    // own time.
    if (reply.status != 0) {
      ++refused;
      continue;
    }
    const double interval = timing.recheckToPressMicros();
    sum += interval;
    longest = std::max(longest, interval);
  }
  // The average is over the runs that pressed: 1000 iterations with 10 refused divide the sum by
  // 990. When all were refused the counter is 0 instead of 0/0.
  const double pressed = static_cast<double>(state.iterations() - refused);
  state.counters["recheck_to_press_us"] = pressed > 0 ? sum / pressed : 0;
  state.counters["recheck_to_press_max_us"] = longest;
  state.counters["refused"] = static_cast<double>(refused);
}

void BM_GuardedPressFake(benchmark::State& state) {
  vesk::safepress::testing::PressWorld world;
  TimingPlatform timing(world.fake);
  measure(state, timing, world.expected);
}
BENCHMARK(BM_GuardedPressFake)->Unit(benchmark::kMicrosecond);

void BM_GuardedPressLinux(benchmark::State& state) {
  vesk::platform::LinuxPlatform linux;
  TimingPlatform timing(linux);
  // Attribute reads made by intake also go through the wrapper, but startRun clears their count
  // before the first measured run. getenv is not null here, since main registers this benchmark
  // only when the variable is set.
  auto taken = vesk::safepress::intake(timing, {std::getenv("VESK_BENCH_REQUEST")});
  if (!std::holds_alternative<vesk::safepress::ExpectedIdentity>(taken)) {
    // Returning without entering the state loop is allowed once the benchmark is marked as
    // skipped.
    state.SkipWithError(("request refused: " + std::get<vesk::safepress::ToolReply>(taken).json).c_str());
    return;
  }
  measure(state, timing, std::get<vesk::safepress::ExpectedIdentity>(taken));
}

}  // namespace

int main(int argc, char** argv) {
  // Registration has to come before RunSpecifiedBenchmarks. The test is for presence only, so a
  // variable set to an empty text still registers the benchmark and leaves the decision to intake.
  if (std::getenv("VESK_BENCH_REQUEST")) {
    benchmark::RegisterBenchmark("BM_GuardedPressLinux", BM_GuardedPressLinux)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
