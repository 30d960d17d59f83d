// The memory a batch of calls costs when a peer answers one of them with a
// long reply: a Wire on one end of a socket pair, a peer process on the
// other that answers 64 calls, the first with a string of the given size.
// Each size runs in a process of its own, which prints its peak resident
// memory above what it held before the batch.
//
//   wire_memory_bench [MiB ...]      (default: 1 8 15 32 64 120)
#include <dbus/dbus.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/atspi/atspi_wire.h"

namespace {

using vesk::platform::atspi::Wire;
constexpr int kCalls = 64;

long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string marshalled(DBusMessage* m, std::uint32_t serial) {
  dbus_message_set_serial(m, serial);
  char* blob = nullptr;
  int length = 0;
  std::string out;
  if (dbus_message_marshal(m, &blob, &length)) out.assign(blob, static_cast<size_t>(length));
  dbus_free(blob);
  dbus_message_unref(m);
  return out;
}

DBusMessage* nameCall() {
  return dbus_message_new_method_call(":1.9", "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Properties",
                                      "Get");
}

std::string answer(std::uint32_t serial, const std::string& text) {
  DBusMessage* call = nameCall();
  dbus_message_set_serial(call, serial);
  DBusMessage* m = dbus_message_new_method_return(call);
  dbus_message_unref(call);
  const char* s = text.c_str();
  dbus_message_append_args(m, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID);
  return marshalled(m, 5000 + serial);
}

// Runs one batch in this process; the peer's replies are made before the
// baseline is taken, so that only the Wire's own holding is measured.
int measure(size_t mib) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 1;
  auto wire = Wire::overSocket(fds[0]);
  std::vector<std::uint32_t> serials;
  for (int i = 0; i < kCalls; ++i) {
    DBusMessage* m = nameCall();
    serials.push_back(wire->queue(m));
    dbus_message_unref(m);
  }
  if (!wire->flush(Wire::Clock::now() + std::chrono::seconds(1))) return 1;
  const pid_t peer = fork();
  if (peer == 0) {
    std::string bytes = answer(serials[0], std::string(mib * 1024 * 1024, 'n'));
    for (int i = 1; i < kCalls; ++i) bytes += answer(serials[static_cast<size_t>(i)], "Button");
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = write(fds[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) _exit(1);
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  const long before = peakKiB();
  int answered = 0;
  int failed = 0;
  for (std::uint32_t serial : serials) {
    DBusMessage* reply = nullptr;
    const Wire::Outcome o = wire->await(serial, Wire::Clock::now() + std::chrono::seconds(10), &reply);
    if (o == Wire::Outcome::kReply) ++answered;
    if (o == Wire::Outcome::kUnusable) ++failed;
    if (reply != nullptr) dbus_message_unref(reply);
  }
  waitpid(peer, nullptr, 0);
  std::printf("%6zu MiB reply: %2d answered, %d failed, peak +%ld MiB\n", mib, answered, failed,
              (peakKiB() - before) / 1024);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1, 8, 15, 32, 64, 120};
  int status = 0;
  for (size_t mib : sizes) {
    const pid_t child = fork();
    if (child == 0) {
      const int result = measure(mib);
      std::fflush(stdout);
      _exit(result);
    }
    int s = 0;
    waitpid(child, &s, 0);
    if (!WIFEXITED(s) || WEXITSTATUS(s) != 0) status = 1;
  }
  return status;
}
