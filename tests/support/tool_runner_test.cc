#include "tests/support/tool_runner.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace vesk::testing {
namespace {

// Whether the process is gone or only a zombie waiting for its new parent.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

struct EndCase {
  const char* name;
  std::vector<std::string> argv;
  RunOptions options;
  std::string out;
  std::string err;
  int status;
  int signal;
  bool started;
};

class RunProgramEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunProgramEnds, KeepsOutputErrorsAndStatusApart) {
  const EndCase& c = GetParam();
  const RunResult run = runProgram(c.argv, c.options);
  EXPECT_EQ(run.started, c.started);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.signal, c.signal);
}

const std::string kBig(1 << 20, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, RunProgramEnds,
    ::testing::Values(
        EndCase{"Streams", {"/bin/sh", "-c", "printf out; printf err >&2; printf more; exit 3"}, {}, "outmore", "err", 3,
                0, true},
        EndCase{"Input", {"/bin/cat"}, {.input = "one\ntwo"}, "one\ntwo", "", 0, 0, true},
        // More than a pipe holds in both directions at once: written and read
        // side by side, or both sides would wait for ever.
        EndCase{"BigInputEchoed", {"/bin/cat"}, {.input = kBig}, kBig, "", 0, 0, true},
        // A program that never reads its input ends the write, not the test.
        EndCase{"InputNotRead", {"/bin/sh", "-c", "exec 0<&-; printf done"}, {.input = kBig}, "done", "", 0, 0, true},
        EndCase{"NoInputIsEmpty", {"/bin/cat"}, {}, "", "", 0, 0, true},
        EndCase{"Environment", {"/bin/sh", "-c", "printf %s \"$VESK_RUNNER_PROBE\""},
                {.env = {{"VESK_RUNNER_PROBE", "probe value"}}}, "probe value", "", 0, 0, true},
        EndCase{"Signal", {"/bin/sh", "-c", "kill -TERM $$"}, {}, "", "", -1, SIGTERM, true},
        EndCase{"Missing", {"/nonexistent/vesk-program"}, {}, "", "", -1, 0, false},
        EndCase{"NameWithoutPath", {"sh", "-c", "exit 0"}, {}, "", "", -1, 0, false},
        EndCase{"NameLookedUp", {"sh", "-c", "exit 4"}, {.searchPath = true}, "", "", 4, 0, true}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// A hung program, and one that ended but left a child holding its output:
// both come back at the time-out, killed with everything they started.
class RunProgramTimesOut : public ::testing::TestWithParam<const char*> {};

TEST_P(RunProgramTimesOut, KillsTheWholeGroup) {
  const RunResult run = runProgram({"/bin/sh", "-c", GetParam()}, {.timeoutSeconds = 0.5});
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.status, -1);
  const pid_t child = std::atoi(run.out.c_str());
  ASSERT_GT(child, 1) << run.out;
  // Its new parent reaps it; give that a bounded moment.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!ended(child) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(ended(child)) << "the program's child " << child << " outlived the time-out";
}

INSTANTIATE_TEST_SUITE_P(Cases, RunProgramTimesOut,
                         ::testing::Values("sleep 60 & echo $!; wait", "sleep 60 & echo $!; exit 0"));

TEST(RunProgramTest, DescribesHowItEnded) {
  std::ostringstream exited;
  exited << runProgram({"/bin/sh", "-c", "echo broken >&2; exit 2"});
  EXPECT_EQ(exited.str(), "[exit 2] stderr: broken\n");
  std::ostringstream hung;
  hung << runProgram({"/bin/sh", "-c", "echo waiting >&2; exec sleep 60"}, {.timeoutSeconds = 0.5});
  EXPECT_EQ(hung.str().rfind("[timed out after ", 0), 0u) << hung.str();
  EXPECT_NE(hung.str().find("stderr: waiting"), std::string::npos) << hung.str();
  std::ostringstream missing;
  missing << runProgram({"/nonexistent/vesk-program"});
  EXPECT_EQ(missing.str(), "[did not start]");
}

TEST(RunToolTest, ParsesTheReply) {
  const ToolRun json = runTool({"/bin/sh", "-c", "printf '{\"ok\":true,\"pid\":7}'"});
  EXPECT_EQ(json.reply, (nlohmann::json{{"ok", true}, {"pid", 7}}));
  const ToolRun text = runTool({"/bin/sh", "-c", "printf 'not json'"});
  EXPECT_TRUE(text.reply.is_discarded());
  EXPECT_EQ(text.out, "not json");
}

}  // namespace
}  // namespace vesk::testing
