/*
 * Checks the parsing of stat text on generated lines, then the readers on this very process and on
 * a made-up /proc folder. statLine() gives a complete line in which the name, state and start time
 * can vary while the pid stays 4242, and several tests rely on that fixed pid. The fixture gives
 * each of its tests a fresh folder, which the test fills with just the files it needs.
 */
#include "platform/linux/proc/proc_stat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vesk::platform {
namespace {

// 52 fields as the kernel writes them; "%s" is the command name, field 22
// (start time) is 123456.
std::string statLine(const std::string& comm, char state = 'S', const std::string& startTime = "123456") {
  // The state is a char added to a string, so its letter goes into the line and not its number.
  return "4242 (" + comm + ") " + state +
         " 1 4242 4242 0 -1 4194560 1000 0 0 0 10 5 0 0 20 0 3 0 " + startTime +
         " 123456789 2000 18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 17 1 0 0 0 0 0 1 2 3 4 5 6 7\n";
}

TEST(ParseProcStat, NamesWithSpacesAndParenthesesKeepTheirFields) {
  // Taking the first closing parenthesis would break several rows: "x) S 1 2 3 (y" would give the
  // name "x" and then read the rest of the name as fields. An empty name, written "()", is valid.
  struct Case {
    std::string comm;
  } cases[] = {
      {"bash"},
      {"Web Content"},          // spaces
      {"a) b (c"},              // a closing parenthesis inside the name
      {"x) S 1 2 3 (y"},        // a name that looks like the fields after it
      {")"},
      {""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comm);
    auto stat = parseProcStat(statLine(c.comm));
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->pid, 4242);
    EXPECT_EQ(stat->comm, c.comm);
    EXPECT_EQ(stat->state, 'S');
    EXPECT_EQ(stat->startTime, 123456u);
  }
}

TEST(ParseProcStat, RejectsMalformedText) {
  // Each row breaks one rule of the parser and must give nothing, not a partly filled record. In
  // the last row substr(5) cuts off "4242 " so that "abc " can take its place.
  const std::string cases[] = {
      "",
      "4242 bash S 1",                                    // no parentheses
      "4242 (bash) S 1 2 3",                              // cut before the start time
      statLine("bash", 'S', "12x"),                       // start time not a number
      statLine("bash", 'S', "-5"),                        // negative start time
      "abc " + statLine("bash").substr(5),                // pid not a number
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseProcStat(text).has_value());
  }
}

TEST(ParseProcStat, ZombiesAreNotLive) {
  EXPECT_TRUE(isLiveProcess(*parseProcStat(statLine("a", 'S'))));
  EXPECT_TRUE(isLiveProcess(*parseProcStat(statLine("a", 'R'))));
  EXPECT_FALSE(isLiveProcess(*parseProcStat(statLine("a", 'Z'))));
  EXPECT_FALSE(isLiveProcess(*parseProcStat(statLine("a", 'X'))));
}

TEST(ReadProcStat, ReadsThisProcess) {
  // Uses the real /proc, so this also checks the field positions against what the running kernel
  // writes.
  auto stat = readProcStat(getpid());
  ASSERT_TRUE(stat.has_value());
  EXPECT_EQ(stat->pid, getpid());
  EXPECT_GT(stat->startTime, 0u);
  EXPECT_TRUE(isLiveProcess(*stat));
  auto exe = readProcExe(getpid());
  ASSERT_TRUE(exe.has_value());
  // canonical() follows the same link to the file itself, so the comparison holds wherever the
  // test program was built.
  EXPECT_EQ(*exe, std::filesystem::canonical("/proc/self/exe").string());
  // Zero and negative numbers name no single process and are refused before a path is built.
  EXPECT_FALSE(readProcStat(0).has_value());
  EXPECT_FALSE(readProcStat(-1).has_value());
}

// A temporary folder with one subfolder for each pid, to be passed as procRoot.
class FakeProc : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vesk-proc-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(pid_t pid, const std::string& leaf, const std::string& text) {
    // Succeeds when the folder is already there, so one pid can be given several files.
    std::filesystem::create_directories(root_ + "/" + std::to_string(pid));
    std::ofstream(root_ + "/" + std::to_string(pid) + "/" + leaf) << text;
  }
  std::string root_;
};

TEST_F(FakeProc, StatOfAnotherPidIsRefused) {
  // A stat file that names another pid is not this process's.
  write(7, "stat", statLine("x"));
  EXPECT_FALSE(readProcStat(7, root_).has_value());
  // The same text under the pid that it names is accepted, so the refusal above was due to the pid
  // alone.
  write(4242, "stat", statLine("x"));
  EXPECT_TRUE(readProcStat(4242, root_).has_value());
}

TEST_F(FakeProc, ExecutableOfAReplacedBinaryLosesTheDeletedMark) {
  std::filesystem::create_directories(root_ + "/9");
  // A link can hold any text, so the mark that the kernel appends can be imitated without a real
  // replaced program.
  std::filesystem::create_symlink("/usr/bin/old-app (deleted)", root_ + "/9/exe");
  EXPECT_EQ(readProcExe(9, root_), "/usr/bin/old-app");
  EXPECT_FALSE(readProcExe(10, root_).has_value());
}

TEST_F(FakeProc, CommLosesItsNewline) {
  write(5, "comm", "my app\n");
  EXPECT_EQ(readProcComm(5, root_), "my app");
  write(6, "comm", "\n");
  // A blank name counts as absent and not as an empty string, which lets a caller go on to its
  // next source.
  EXPECT_FALSE(readProcComm(6, root_).has_value());
}

}  // namespace
}  // namespace vesk::platform
