// The cost of uiscout's own work, against the in-memory platform (so that
// only the tool is measured, not another application): a whole-tree request
// at the node budget, a search through the largest examined set, and one
// element description. Counters give the platform calls per element.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

#include "platform/fake/fake_platform.h"
#include "uiscout/describe.h"
#include "uiscout/uiscout.h"

namespace vesk::uiscout {
namespace {

using platform::FakeNode;
using platform::FakePlatform;
using platform::Value;

// A window whose tree looks like a large application's: groups eight wide,
// four levels deep (4680 elements), each element with role, title, value,
// position, size, enabled flag and actions.
void fillTree(FakeNode& node, int depth) {
  if (depth == 0) return;
  for (int i = 0; i < 8; ++i) {
    FakeNode& child = node.addChild(depth > 1 ? "AXGroup" : "AXButton", "Element " + std::to_string(i));
    child.set("AXValue", Value("some value text of moderate length"))
        .set("AXPosition", Value(platform::Point{10.0 * i, 20.0 * depth}))
        .set("AXSize", Value(platform::Size{80, 24}))
        .set("AXEnabled", Value(true))
        .actions({"AXPress", "AXShowMenu"});
    fillTree(child, depth - 1);
  }
}

struct World {
  FakePlatform p;
  World() {
    fillTree(p.addApp(10, "Large").addWindow("Main"), 4);
    p.setFrontmost(10);
  }
};

void report(benchmark::State& state, FakePlatform& p, double elements) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["elements"] = elements;
  state.counters["attributeReadsPerElement"] = p.calls("copyAttributeValue") / runs / elements;
  state.counters["actionReadsPerElement"] = p.calls("copyActionNames") / runs / elements;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["maxRssMiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_WholeTree(benchmark::State& state) {
  World w;
  const std::vector<std::string> args = {R"({"operation":"tree","maxDepth":20,"maxNodes":3000})"};
  std::size_t bytes = 0;
  w.p.resetCalls();
  for (auto _ : state) {
    ToolReply r = runUiscout(w.p, args);
    bytes = r.json.size();
    benchmark::DoNotOptimize(r);
  }
  report(state, w.p, 3001);  // the listed nodes and the root
  state.counters["replyKiB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_WholeTree)->Unit(benchmark::kMillisecond);

void BM_FindExaminingFiveThousand(benchmark::State& state) {
  World w;
  const std::vector<std::string> args = {R"({"operation":"find","query":"no such text","maxNodes":9000})"};
  w.p.resetCalls();
  for (auto _ : state) {
    ToolReply r = runUiscout(w.p, args);
    benchmark::DoNotOptimize(r);
  }
  report(state, w.p, 4680);
}
BENCHMARK(BM_FindExaminingFiveThousand)->Unit(benchmark::kMillisecond);

void BM_Describe(benchmark::State& state) {
  World w;
  const platform::Element e = w.p.app(10)->windows()[0]->child(3).element();
  for (auto _ : state) benchmark::DoNotOptimize(info(w.p, e, {3}));
}
BENCHMARK(BM_Describe)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesk::uiscout

BENCHMARK_MAIN();
