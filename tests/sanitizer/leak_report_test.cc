// The leak checker's suppressions must not hide a leak of ours that goes
// through a library's allocator: a block from GLib or libdbus that our code
// loses is reported like any other.
#include <dbus/dbus.h>
#include <glib.h>
#include <sanitizer/lsan_interface.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The checker scans the stack conservatively: a stale copy of a lost
// pointer in a dead frame would keep its block reachable.
__attribute__((noinline)) void wipeStack() {
  volatile char frame[16384];
  for (char& byte : const_cast<char(&)[16384]>(frame)) byte = 0;
}

// Stores where the compiler cannot see it and is then forgotten, so the
// block is unreachable when the check runs.
void* volatile lastBlock = nullptr;
__attribute__((noinline)) void forget(void* block) {
  lastBlock = block;
  lastBlock = nullptr;
}

// Runs `leak` in a child process and answers whether LeakSanitizer, with
// this process's options and suppressions, reported a leak there.
bool reportedInChild(void (*leak)()) {
  const pid_t child = fork();
  if (child == 0) {
    leak();
    wipeStack();
    _exit(__lsan_do_recoverable_leak_check() != 0 ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}


// Each case loses several blocks: a stale copy of the last pointer can
// outlive the wiping (a register, a frame the address sanitizer keeps for
// use-after-return checks) and keep that one block reachable, but not the
// earlier ones, whose copies later calls overwrite.
constexpr int kLost = 8;

// GVariants come from GLib's slice allocator, whose magazines keep a lost
// block reachable unless G_SLICE=always-malloc (the sanitizer presets set it).
TEST(LeakReport, OurLeaksThroughLibraryAllocatorsAreReported) {
  EXPECT_TRUE(reportedInChild([] {
    for (int i = 0; i < kLost; ++i) forget(g_strdup("lost through GLib"));
  })) << "GLib";
  EXPECT_TRUE(reportedInChild([] {
    for (int i = 0; i < kLost; ++i) forget(g_variant_ref_sink(g_variant_new_string("lost")));
  })) << "GVariant";
  EXPECT_TRUE(reportedInChild([] {
    for (int i = 0; i < kLost; ++i) {
      forget(dbus_message_new_method_call("org.example", "/", "org.example.Iface", "Lost"));
    }
  })) << "libdbus";
}

TEST(LeakReport, NothingLostIsNothingReported) {
  EXPECT_FALSE(reportedInChild([] { g_free(g_strdup("freed")); }));
}

}  // namespace
