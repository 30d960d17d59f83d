/*
 * Checks run() against real child programs, and decodeUtf8() through the output that run()
 * returns. The table cases write a script to a scratch folder and start it directly; several other
 * tests pass a one-line script to /bin/sh. Some tests change the environment or standard input of
 * the whole process and put it back afterwards, so they must not run beside other tests in the
 * same process.
 */
#include "setup/engine/run.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <thread>

#include "setup/engine/testing/scratch.h"

namespace vesk::setup::Engine {
namespace {

using testing::ScopedVariable;
using testing::ScratchFolder;
using testing::writeFile;

const std::string kStartFailed(kStartFailedOutput);

struct ChildCase {
  const char* name;
  // gtest finds this by argument-dependent lookup and prints the name instead of the raw bytes of
  // the case.
  friend void PrintTo(const ChildCase& c, std::ostream* os) { *os << c.name; }
  const char* script;  // written to a file and run directly, shebang and all
  std::int32_t status;
  std::string output;
};

class ChildTest : public ::testing::TestWithParam<ChildCase> {};

TEST_P(ChildTest, StatusAndMergedOutput) {
  ScratchFolder folder;
  const std::string program = folder / "child";
  writeFile(program, GetParam().script, 0755);
  EXPECT_EQ(run(program, {}), (RunResult{GetParam().status, GetParam().output}));
}

// The doubled backslashes leave the octal escapes to the shell's printf: 320 and 232 come out as
// the bytes d0 9a, which is U+041A.
INSTANTIATE_TEST_SUITE_P(
    Run, ChildTest,
    ::testing::Values(
        ChildCase{"Silent", "#!/bin/sh\nexit 0\n", 0, ""},
        // printf is a bash builtin, so each write leaves at once.
        ChildCase{"InterleavedStreams", "#!/bin/bash\nprintf a\nprintf b >&2\nprintf c\nprintf d >&2\n", 0, "abcd"},
        ChildCase{"NonZeroWithOutput", "#!/bin/sh\necho partial\nexit 3\n", 3, "partial\n"},
        // Only the output tells a child's own 127 from a failed start.
        ChildCase{"OwnStatus127", "#!/bin/sh\nprintf own\nexit 127\n", 127, "own"},
        ChildCase{"KilledBySignal", "#!/bin/sh\nprintf before\nkill -KILL $$\n", 9, "before"},
        ChildCase{"TerminatedBySignal", "#!/bin/sh\nkill -TERM $$\n", 15, ""},
        // ff: never valid; c0 80: overlong, two ill-formed bytes; e2 82 cut
        // short at the end: one maximal subpart.
        ChildCase{"InvalidUtf8", "#!/bin/sh\nprintf 'a\\377b\\300\\200c\\342\\202'\n", 0,
                  "a\uFFFDb\uFFFD\uFFFDc\uFFFD"},
        ChildCase{"ValidUtf8Untouched", "#!/bin/sh\nprintf '\\320\\232\\360\\237\\231\\202'\n", 0,
                  "\u041A\U0001F642"}),
    [](const auto& info) { return info.param.name; });

TEST(Run, EveryFailedStartLooksTheSame) {
  ScratchFolder folder;
  writeFile(folder / "plain", "#!/bin/sh\necho never\n", 0644);
  writeFile(folder / "ok", "#!/bin/sh\necho never\n", 0755);
  const RunResult failed{kStartFailedStatus, kStartFailed};
  EXPECT_EQ(run(folder / "absent", {}), failed);
  EXPECT_EQ(run(folder / "plain", {}), failed) << "no execute permission";
  EXPECT_EQ(run(folder.path(), {}), failed) << "a folder";
  // This program could start, so the missing working folder alone causes the failure.
  EXPECT_EQ(run(folder / "ok", {}, std::nullopt, folder / "no-such-folder"), failed);
  EXPECT_EQ(run("", {}), failed);
}

TEST(Run, PassesArgumentsUnchanged) {
  // After -c and its script, sh takes the next argument as $0 and the rest as $@, hence "zero".
  // The empty argument must survive as [] and the star must not expand.
  const RunResult r = run("/bin/sh", {"-c", "printf '[%s]' \"$0\" \"$@\"", "zero", "two words", "", "*"});
  EXPECT_EQ(r, (RunResult{0, "[zero][two words][][*]"}));
}

TEST(Run, OutputBeyondThePipeBufferArrivesWhole) {
  // 3145735 bytes are far more than a pipe holds, so a run() that reaped before reading would hang
  // here. The trailing echo adds one newline: 3145736 bytes in all, with the first byte other than
  // x at index 3145735.
  const std::size_t size = 3 * 1024 * 1024 + 7;
  const RunResult r =
      run("/bin/sh", {"-c", "head -c " + std::to_string(size) + " /dev/zero | tr '\\0' x; echo; exit 4"});
  EXPECT_EQ(r.status, 4);
  ASSERT_EQ(r.output.size(), size + 1);
  EXPECT_EQ(r.output.find_first_not_of('x'), size);
}

TEST(Run, EnvironmentIsInheritedOrReplacedWhole) {
  ScopedVariable inherited("VESK_RUN_TEST_INHERITED", "from-parent");
  EXPECT_EQ(run("/bin/sh", {"-c", "printf %s \"$VESK_RUN_TEST_INHERITED\""}).output, "from-parent");
  // env prints exactly what it was given, nothing of this process's.
  EXPECT_EQ(run("/usr/bin/env", {}, Environment{{"ONLY", "given value"}, {"EMPTY", ""}}),
            (RunResult{0, "EMPTY=\nONLY=given value\n"}));
  // An empty Environment is still a given one: the child gets no variables at all, whereas
  // std::nullopt would let it inherit ours.
  EXPECT_EQ(run("/usr/bin/env", {}, Environment{}), (RunResult{0, ""}));
}

TEST(Run, StandardInputIsInherited) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The 15 bytes fit in the pipe's buffer, so this write does not block although nobody reads yet.
  ASSERT_EQ(::write(ends[1], "from our input\n", 15), 15);
  ::close(ends[1]);
  // Keeps the real standard input open under another number, so that it can be put back once the
  // child has ended.
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
  ::close(ends[0]);
  const RunResult r = run("/bin/sh", {"-c", "read line; printf '[%s]' \"$line\""});
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(r, (RunResult{0, "[from our input]"}));
}

TEST(Run, WorkingFolderIsTheGivenOneOrOurs) {
  ScratchFolder folder;
  // With -P pwd prints the path with links resolved, so the match relies on a scratch path that
  // contains none.
  EXPECT_EQ(run("/bin/pwd", {"-P"}, std::nullopt, folder.path()).output, folder.path() + "\n");
  char ours[4096];
  ASSERT_NE(::getcwd(ours, sizeof ours), nullptr);
  EXPECT_EQ(run("/bin/pwd", {"-P"}).output, std::string(ours) + "\n");
}

TEST(Run, WaitsForDescendantsHoldingThePipe) {
  // The shell exits at once; its background child keeps the pipe for about a
  // second and then ends, so this stays bounded.
  const RunResult r = run("/bin/sh", {"-c", "(sleep 1; echo late) & echo early"});
  // "late" is written after the shell has exited; it is in the result because run() reads until
  // the background child closes the pipe too.
  EXPECT_EQ(r, (RunResult{0, "early\nlate\n"}));
}

// Descriptors without close-on-exec, which a child started now would inherit. The one used for the
// listing is left out, as it is closed before returning.
std::set<int> inheritableDescriptorsOfThisProcess() {
  std::set<int> found;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return found;
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd == own) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) found.insert(fd);
  }
  ::closedir(folder);
  return found;
}

TEST(Run, ChildGetsNoDescriptorOfOurs) {
  // A descriptor this process opened close-on-exec must not show up either.
  const int closeOnExec = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(closeOnExec, 0);
  std::set<int> expected = inheritableDescriptorsOfThisProcess();
  // The child gets 1 and 2 from run()'s pipe, even if they are closed or close-on-exec here.
  expected.insert({0, 1, 2});

  // The glob's own folder descriptor is gone by the time -e runs.
  const RunResult r =
      run("/bin/sh", {"-c", "for f in /proc/$$/fd/*; do [ -e \"$f\" ] && echo \"${f##*/}\"; done; exit 0"});
  ::close(closeOnExec);
  ASSERT_EQ(r.status, 0) << r.output;
  std::set<int> seen;
  std::istringstream lines(r.output);
  for (int fd; lines >> fd;) seen.insert(fd);
  EXPECT_EQ(seen, expected) << r.output;
}

TEST(Run, ConcurrentCallsKeepTheirOwnOutput) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the vector never grows, so no lock is needed; the
  // counts are read after the joins.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &mismatches] {
      const std::string tag = "thread-" + std::to_string(t);
      for (int i = 0; i < 10; ++i) {
        // The pause between the two halves makes the calls overlap. Thread 1 must get exactly
        // "thread-1thread-1" each time.
        const RunResult r = run("/bin/sh", {"-c", "printf %s \"$0\"; sleep 0.01; printf %s \"$0\"", tag});
        if (r != RunResult{0, tag + tag}) ++mismatches[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(CurrentEnvironment, MirrorsThisProcess) {
  // The value holds equals signs itself: only the first one in the entry separates name from
  // value.
  ScopedVariable set("VESK_RUN_TEST_SET", "a=b=c");
  ScopedVariable absent("VESK_RUN_TEST_ABSENT", std::nullopt);
  const Environment environment = currentEnvironment();
  ASSERT_TRUE(environment.contains("VESK_RUN_TEST_SET"));
  EXPECT_EQ(environment.at("VESK_RUN_TEST_SET"), "a=b=c");
  EXPECT_FALSE(environment.contains("VESK_RUN_TEST_ABSENT"));
}

}  // namespace
}  // namespace vesk::setup::Engine
