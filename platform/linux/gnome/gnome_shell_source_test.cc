// The source against a stand-in for the extension on a bus daemon of the
// test's own: what it sends, and what it makes of every kind of answer
// (a good one, another signature, an error, none at all).
#include "platform/linux/gnome/gnome_shell_source.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vesk::platform {
namespace {

enum class Answer { kList, kTrue, kOtherSignature, kError, kNone };

// The client rectangle spans 0..320 by 10..230 and the frame 10..310 by 20..220, so the content is
// the whole frame: 10, 20, 300, 200.
constexpr const char* kList =
    R"({"version": 1, "windows": [{"id": 7, "pid": 40, "clientType": "wayland", "minimized": false,)"
    R"("focused": true, "onScreen": true, "frame": {"x": 10, "y": 20, "width": 300, "height": 200},)"
    R"("client": {"x": 0, "y": 10, "width": 320, "height": 220},)"
    R"("buffer": {"x": 0, "y": 10, "width": 320, "height": 220}}]})";

// A bus daemon in a folder of the test's own, and the extension's stand-in
// on it, answering from a thread as told.
class StandIn {
 public:
  // Brings things up in the order they depend on each other: folder, daemon, its socket (polled
  // for at most 500 times 20 ms, about 10 s), connection, name, and last the serving thread.
  StandIn() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/gn-source-test-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    // Named "bus" so that the folder can also serve as XDG_RUNTIME_DIR, where the source looks for
    // a socket of that name.
    const std::string socket = dir_ + "/bus";
    address_ = "unix:path=" + socket;
    // --nofork keeps the daemon in the spawned process, so daemon_ is the process the destructor
    // has to end.
    std::vector<std::string> argv = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address_};
    std::vector<char*> args;
    // The pointers lead into the strings of `argv`, which must not change or go away before the
    // spawn.
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&daemon_, args[0], &actions, nullptr, args.data(), environ) != 0) daemon_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // A bounded wait for the daemon's socket.
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) ::usleep(20 * 1000);
    DBusError err;
    dbus_error_init(&err);
    service_ = dbus_connection_open_private(address_.c_str(), &err);
    if (service_ != nullptr && dbus_bus_register(service_, &err)) {
      dbus_bus_request_name(service_, kGnomeWindowListName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &err);
    }
    dbus_error_free(&err);
    if (service_ != nullptr) thread_ = std::thread([this] { serve(); });
  }

  ~StandIn() {
    // The thread uses service_, so it is stopped and joined before the connection is closed; the
    // daemon and its folder go after that.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (service_ != nullptr) {
      dbus_connection_close(service_);
      dbus_connection_unref(service_);
    }
    // The guard matters: kill with -1 would signal every process this user may signal.
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
    // The overload taking an error code is used so that a failed removal does not throw out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  bool ready() const { return service_ != nullptr; }
  const std::string& address() const { return address_; }
  const std::string& dir() const { return dir_; }
  // Called from the test's thread while serve() runs, hence the atomic. It holds for later calls
  // until it is changed again.
  void answer(Answer a) { answer_ = a; }

  struct Call {
    std::string method;
    std::string signature;
    // 64 bits hold both unsigned ids such as 4000000000 and negative positions such as -20;
    // `signature` tells which type was sent.
    std::vector<std::int64_t> numbers;
  };
  // Returns a copy made under the lock, since the serving thread may append at any time.
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  void serve() {
    while (!stop_ && dbus_connection_get_is_connected(service_)) {
      // Waits at most 20 ms, so that a set stop_ is noticed soon even on a quiet bus.
      dbus_connection_read_write(service_, 20);
      while (DBusMessage* m = dbus_connection_pop_message(service_)) {
        // Other traffic, such as the daemon's NameAcquired signal, is dropped without being
        // recorded.
        if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
            dbus_message_has_interface(m, kGnomeWindowListInterface)) {
          // Recorded before it is answered: once the source has its reply, calls() already
          // contains the call.
          record(m);
          reply(m);
        }
        dbus_message_unref(m);
      }
    }
  }

  void record(DBusMessage* m) {
    Call call{dbus_message_get_member(m), dbus_message_get_signature(m), {}};
    DBusMessageIter it;
    // iter_init returns false for a message without arguments, so GetWindows leaves `numbers`
    // empty.
    for (bool more = dbus_message_iter_init(m, &it); more; more = dbus_message_iter_next(&it)) {
      if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32) {
        dbus_uint32_t v = 0;
        dbus_message_iter_get_basic(&it, &v);
        call.numbers.push_back(v);
      } else if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_INT32) {
        dbus_int32_t v = 0;
        dbus_message_iter_get_basic(&it, &v);
        call.numbers.push_back(v);
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }

  void reply(DBusMessage* call) {
    DBusMessage* r = nullptr;
    switch (answer_.load()) {
      case Answer::kList: {
        r = dbus_message_new_method_return(call);
        const char* text = kList;
        dbus_message_append_args(r, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        break;
      }
      case Answer::kTrue: {
        r = dbus_message_new_method_return(call);
        dbus_bool_t yes = TRUE;
        dbus_message_append_args(r, DBUS_TYPE_BOOLEAN, &yes, DBUS_TYPE_INVALID);
        break;
      }
      case Answer::kOtherSignature: {
        r = dbus_message_new_method_return(call);
        // A D-Bus boolean also travels as a 32-bit 0 or 1, so only the signature tells this answer
        // from a true one.
        dbus_uint32_t one = 1;
        dbus_message_append_args(r, DBUS_TYPE_UINT32, &one, DBUS_TYPE_INVALID);
        break;
      }
      case Answer::kError:
        r = dbus_message_new_error(call, "org.freedesktop.DBus.Error.Failed", "no");
        break;
      case Answer::kNone:
        return;
    }
    dbus_connection_send(service_, r, nullptr);
    // Writes the reply out now instead of leaving it queued until the next read_write.
    dbus_connection_flush(service_);
    dbus_message_unref(r);
  }

  std::string dir_;
  std::string address_;
  pid_t daemon_ = -1;
  DBusConnection* service_ = nullptr;
  // Started in the constructor's body, when the members declared below it already exist.
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<Answer> answer_{Answer::kList};
  std::mutex mutex_;
  std::vector<Call> calls_;
};

// Sets the session's variables for the test and puts them back.
class SessionVariables {
 public:
  // Nullopt unsets a variable, which keeps a test from reaching the real session's bus. The source
  // reads both when it connects, so this object has to live as long as calls are made.
  SessionVariables(const std::optional<std::string>& address, const std::optional<std::string>& runtime) {
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
      const char* v = ::getenv(name);
      // Copied, because the setenv that follows may invalidate the pointer getenv returned.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    set("DBUS_SESSION_BUS_ADDRESS", address);
    set("XDG_RUNTIME_DIR", runtime);
  }
  ~SessionVariables() {
    for (const auto& [name, value] : saved_) set(name.c_str(), value);
  }

 private:
  static void set(const char* name, const std::optional<std::string>& value) {
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

constexpr double kTimeout = 0.3;

TEST(GnomeShellSource, ReadsTheListAndSaysNothingForAnyOtherAnswer) {
  StandIn standIn;
  ASSERT_TRUE(standIn.ready());
  SessionVariables session(standIn.address(), std::nullopt);
  GnomeShellSource source(kTimeout);
  auto windows = source.windows();
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 1u);
  EXPECT_EQ((*windows)[0].id, 7u);
  EXPECT_EQ((*windows)[0].content, (Rect{10, 20, 300, 200}));

  // kTrue belongs here too: a boolean is a good answer to a request but not to GetWindows.
  for (Answer a : {Answer::kOtherSignature, Answer::kError, Answer::kNone, Answer::kTrue}) {
    standIn.answer(a);
    EXPECT_FALSE(source.windows()) << static_cast<int>(a);
  }
  standIn.answer(Answer::kList);
  EXPECT_TRUE(source.windows()) << "a call left unanswered does not spoil the next";
  const auto calls = standIn.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().method, "GetWindows");
  EXPECT_EQ(calls.front().signature, "");
}

TEST(GnomeShellSource, SendsEachRequestAndTakesOnlyATrueAnswer) {
  StandIn standIn;
  ASSERT_TRUE(standIn.ready());
  SessionVariables session(standIn.address(), std::nullopt);
  GnomeShellSource source(kTimeout);
  standIn.answer(Answer::kTrue);
  struct Case {
    WindowRequest what;
    const char* method;
  };
  const Case cases[] = {{WindowRequest::kActivate, "Activate"}, {WindowRequest::kRaise, "Raise"},
                        {WindowRequest::kMinimize, "Minimize"}, {WindowRequest::kRestore, "Restore"},
                        {WindowRequest::kClose, "Close"}};
  // The id lies above 2147483647, so it would come out negative if it were sent as a signed 32-bit
  // number.
  for (const Case& c : cases) EXPECT_TRUE(source.request(4000000000u, c.what)) << c.method;
  EXPECT_TRUE(source.setFrame(9, Rect{-20, 30, 640, 480}));
  const auto calls = standIn.calls();
  ASSERT_EQ(calls.size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(calls[i].method, cases[i].method);
    EXPECT_EQ(calls[i].signature, "u");
    EXPECT_EQ(calls[i].numbers, (std::vector<std::int64_t>{4000000000}));
  }
  EXPECT_EQ(calls[5].method, "SetFrame");
  EXPECT_EQ(calls[5].signature, "uiiii");
  EXPECT_EQ(calls[5].numbers, (std::vector<std::int64_t>{9, -20, 30, 640, 480}));

  // The reverse of the list test: here the window list is the answer of the wrong type. `calls`
  // was copied earlier, so these requests do not touch the checks above.
  for (Answer a : {Answer::kOtherSignature, Answer::kError, Answer::kNone, Answer::kList}) {
    standIn.answer(a);
    EXPECT_FALSE(source.request(1, WindowRequest::kClose)) << static_cast<int>(a);
  }
}

TEST(GnomeShellSource, AFrameMutterCannotTakeIsNotSent) {
  StandIn standIn;
  ASSERT_TRUE(standIn.ready());
  SessionVariables session(standIn.address(), std::nullopt);
  GnomeShellSource source(kTimeout);
  standIn.answer(Answer::kTrue);
  // One reason for refusal in each: not a number, infinite, zero width, negative height, one past
  // the largest signed 32-bit value, a fractional size and a fractional position.
  const Rect frames[] = {
      {NAN, 0, 10, 10},         {0, INFINITY, 10, 10}, {0, 0, 0, 10},     {0, 0, 10, -1},
      {2147483648.0, 0, 10, 10}, {0, 0, 10.5, 10},      {0.25, 0, 10, 10},
  };
  for (const Rect& r : frames) EXPECT_FALSE(source.setFrame(1, r)) << r.x << " " << r.y << " " << r.width;
  EXPECT_TRUE(standIn.calls().empty());
}

TEST(GnomeShellSource, ReachesOnlyTheSessionsUnixSocket) {
  StandIn standIn;
  ASSERT_TRUE(standIn.ready());
  // The unixexec address below would have touch create this file, so its absence shows that the
  // program was not run.
  const std::string marker = standIn.dir() + "/started";
  struct Case {
    const char* name;
    std::optional<std::string> address;
    std::optional<std::string> runtime;
    bool answers;
  };
  const Case cases[] = {
      {"the address named", standIn.address(), std::nullopt, true},
      {"a program to start", "unixexec:path=/usr/bin/touch,argv0=touch,argv1=" + marker, std::nullopt, false},
      {"a bus to launch, then the socket", "autolaunch:;" + standIn.address(), std::nullopt, true},
      {"a TCP bus", "tcp:host=127.0.0.1,port=9", std::nullopt, false},
      {"no address, the runtime folder's bus", std::nullopt, standIn.dir(), true},
      {"no address, no runtime folder", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SessionVariables session(c.address, c.runtime);
    // A new source for each case, since one that is already connected would keep its bus and not
    // look at the changed variables.
    GnomeShellSource source(kTimeout);
    EXPECT_EQ(source.windows().has_value(), c.answers) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(marker)) << "no program was started";
}

}  // namespace
}  // namespace vesk::platform
