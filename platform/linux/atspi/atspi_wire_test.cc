/*
 * Checks how a D-Bus byte stream is cut into messages and how replies find their calls, mostly
 * with messages that libdbus itself marshals, some of them then damaged byte by byte. The stream
 * tests feed bytes straight in, broken at different places. The Wire tests play the peer on the
 * other end of a socket pair, in a fixed order: ask() queues and yields the serial, flush() sends,
 * say() writes answers built from that serial, await() collects them. Replies too long for a
 * socket's buffer are written by a forked child while the test reads.
 */
#include "platform/linux/atspi/atspi_wire.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::platform::atspi {
namespace {

using namespace std::chrono_literals;

// Consumes the caller's reference to the message, so a freshly built one can be passed in
// directly. The serial has to be set before marshalling: a new message has serial 0, which D-Bus
// does not allow on the wire.
std::string bytesOf(DBusMessage* m, std::uint32_t serial) {
  dbus_message_set_serial(m, serial);
  char* blob = nullptr;
  int length = 0;
  EXPECT_TRUE(dbus_message_marshal(m, &blob, &length));
  std::string out(blob, static_cast<size_t>(length));
  dbus_free(blob);
  dbus_message_unref(m);
  return out;
}

// The caller owns the result. libdbus copies the text into the message and wants the address of
// the pointer, not the pointer itself.
DBusMessage* callNamed(const char* text) {
  DBusMessage* m = dbus_message_new_method_call(":1.5", "/org/a11y/atspi/accessible/1", "org.example.Peer", "Ask");
  dbus_message_append_args(m, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
  return m;
}

// A method return to `serial` carrying one string.
std::string answer(std::uint32_t serial, const std::string& text) {
  // libdbus takes the reply serial from the call it is given, so a throwaway call is made and
  // numbered first.
  DBusMessage* call = callNamed("");
  dbus_message_set_serial(call, serial);
  DBusMessage* m = dbus_message_new_method_return(call);
  dbus_message_unref(call);
  const char* s = text.c_str();
  dbus_message_append_args(m, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID);
  // The answer's own serial differs from the one it answers: answer(1, ...) is message 901
  // replying to 1, so reading the wrong header field would show.
  return bytesOf(m, 900 + serial);
}

// Carries no reply serial, so it stands for traffic that belongs to no call.
std::string signal() {
  return bytesOf(dbus_message_new_signal("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameAcquired"), 3);
}

std::string textOf(DBusMessage* m) {
  const char* s = nullptr;
  if (m == nullptr || !dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID)) return "<none>";
  return s;
}

TEST(MessageStreamTest, CutsMessagesWhereverTheBytesBreak) {
  // The third message is longer than any of the fixed piece sizes, so it has to be put together
  // from many appends; with the last piece size all three arrive in one.
  const std::string stream = answer(1, "first") + signal() + answer(2, std::string(70000, 'x'));
  // Fed in pieces of every size from one byte up: the same three messages.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{16}, size_t{100}, size_t{4096}, stream.size()}) {
    MessageStream in;
    std::vector<int> types;
    std::vector<std::string> texts;
    for (size_t at = 0; at < stream.size(); at += piece) {
      in.append(stream.data() + at, std::min(piece, stream.size() - at));
      DBusMessage* m = nullptr;
      MessageStream::Next next;
      // One append may complete several messages, so the stream is drained before more is fed.
      while ((next = in.next(&m)) == MessageStream::Next::kMessage) {
        types.push_back(dbus_message_get_type(m));
        if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_RETURN) texts.push_back(textOf(m).substr(0, 5));
        dbus_message_unref(m);
      }
      // A message cut anywhere, even inside its header, has to read as incomplete and not as
      // invalid.
      ASSERT_EQ(next, MessageStream::Next::kNeedMore) << "piece " << piece << " at " << at;
    }
    EXPECT_EQ(types, (std::vector<int>{DBUS_MESSAGE_TYPE_METHOD_RETURN, DBUS_MESSAGE_TYPE_SIGNAL,
                                       DBUS_MESSAGE_TYPE_METHOD_RETURN}))
        << "piece " << piece;
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "xxxxx"})) << "piece " << piece;
    EXPECT_EQ(in.buffered(), 0u);
  }
}

TEST(MessageStreamTest, RefusesWhatIsNotAMessageForGood) {
  std::string good = answer(1, "ok");
  std::string badOrder = good;
  badOrder[0] = 'x';  // neither 'l' nor 'B'
  std::string badVersion = good;
  badVersion[3] = 9;
  std::string huge = good;
  // A body length of 1 GiB, past any message libdbus accepts.
  huge[4] = 0;
  huge[5] = 0;
  huge[6] = 0;
  // Bytes 4 to 7 hold the body length, and on a little-endian machine the last is the highest:
  // 0x40 there gives 0x40000000.
  huge[7] = 0x40;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"byte order", badOrder}, {"version", badVersion}, {"length", huge}};
  for (const auto& c : cases) {
    MessageStream in;
    in.append(c.bytes.data(), c.bytes.size());
    DBusMessage* m = nullptr;
    EXPECT_EQ(in.next(&m), MessageStream::Next::kInvalid) << c.name;
    EXPECT_EQ(m, nullptr) << c.name;
    // Whatever follows stays unread: the framing can no longer be trusted.
    in.append(good.data(), good.size());
    EXPECT_EQ(in.next(&m), MessageStream::Next::kInvalid) << c.name;
  }
}

// A method return to `serial` that carries a file descriptor: what a peer
// sends that a plain read of the socket cannot take whole.
std::string answerWithDescriptor(std::uint32_t serial) {
  DBusMessage* call = callNamed("");
  dbus_message_set_serial(call, serial);
  DBusMessage* m = dbus_message_new_method_return(call);
  dbus_message_unref(call);
  // libdbus duplicates a descriptor when it is appended, so this copy can be closed at once. The
  // marshalled bytes hold only an index and a count of descriptors, not the descriptor itself.
  const int fd = dup(0);
  dbus_message_append_args(m, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID);
  close(fd);
  return bytesOf(m, 900 + serial);
}

TEST(MessageStreamTest, SkipsAWholeMessageLibdbusWillNotTakeAndGoesOn) {
  std::string badBody = answer(5, "ok");
  // The lengths in the header and body stay right, so the message can still be framed and skipped;
  // only the check of its body fails.
  badBody.back() = '\xff';  // the string's terminating NUL
  const struct {
    const char* name;
    std::string bytes;
    std::uint32_t replyTo;
  } cases[] = {{"descriptor", answerWithDescriptor(4), 4}, {"body", badBody, 5}};
  for (const auto& c : cases) {
    const std::string stream = answer(1, "before") + c.bytes + answer(2, "after");
    MessageStream in;
    in.append(stream.data(), stream.size());
    DBusMessage* m = nullptr;
    std::optional<std::uint32_t> replyTo;
    ASSERT_EQ(in.next(&m, &replyTo), MessageStream::Next::kMessage) << c.name;
    EXPECT_EQ(textOf(m), "before");
    dbus_message_unref(m);
    EXPECT_EQ(in.next(&m, &replyTo), MessageStream::Next::kUnusable) << c.name;
    // m still pointed at the released first message, so this holds only if next() clears *out when
    // it skips one.
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(replyTo, c.replyTo) << c.name;
    ASSERT_EQ(in.next(&m, &replyTo), MessageStream::Next::kMessage) << c.name;
    EXPECT_EQ(textOf(m), "after");
    dbus_message_unref(m);
    EXPECT_EQ(in.next(&m), MessageStream::Next::kNeedMore);
  }
}

TEST(MessageStreamTest, PassesOverALongMessageWithoutHoldingIt) {
  constexpr size_t kLongest = 4096;
  // The text alone is 12288 bytes, three times the limit given to the stream.
  const std::string longOne = answer(7, std::string(3 * kLongest, 'x'));
  const std::string stream = answer(1, "before") + longOne + answer(2, "after");
  // However the bytes come: at once, in pieces that cut its header, or in
  // pieces the size of the limit.
  for (size_t piece : {stream.size(), size_t{5}, size_t{61}, kLongest}) {
    MessageStream in(kLongest);
    std::vector<std::string> texts;
    std::vector<std::optional<std::uint32_t>> passedOver;
    size_t mostHeld = 0;
    for (size_t at = 0; at < stream.size(); at += piece) {
      in.append(stream.data() + at, std::min(piece, stream.size() - at));
      // Taken after the append and before next() can consume anything, which is when the buffer is
      // fullest.
      mostHeld = std::max(mostHeld, in.buffered());
      DBusMessage* m = nullptr;
      std::optional<std::uint32_t> replyTo;
      MessageStream::Next next;
      // kUnusable does not end the loop, since whole messages may follow the skipped one in the
      // same piece.
      while ((next = in.next(&m, &replyTo)) != MessageStream::Next::kNeedMore) {
        ASSERT_NE(next, MessageStream::Next::kInvalid) << piece;
        if (next == MessageStream::Next::kMessage) {
          texts.push_back(textOf(m));
          dbus_message_unref(m);
        } else {
          passedOver.push_back(replyTo);
        }
        // Cleared each round so that a skipped message which names no call could not show the
        // number of an earlier one.
        replyTo.reset();
      }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"before", "after"})) << piece;
    // A single entry: the long message is reported once, however many appends it is spread over.
    EXPECT_EQ(passedOver, (std::vector<std::optional<std::uint32_t>>{7u})) << piece;
    // The bound is the limit plus one piece plus some slack for headers: with 5-byte pieces less
    // than 4201 bytes, although the message is over 12 KiB.
    EXPECT_LT(mostHeld, kLongest + piece + 100) << piece;
  }
}

TEST(ReplySerialTest, ReadsTheCallAMessageAnswersFromItsBytes) {
  const std::string error = bytesOf(
      [] {
        // The error answers 31 while its own serial is 40, so the two cannot be mistaken for each
        // other.
        DBusMessage* call = callNamed("");
        dbus_message_set_serial(call, 31);
        DBusMessage* e = dbus_message_new_error(call, "org.example.Error", "no");
        dbus_message_unref(call);
        return e;
      }(),
      40);
  const std::string reply = answer(12, std::string(300, 'r'));
  EXPECT_EQ(replySerialOf(reply), 12u);
  EXPECT_EQ(replySerialOf(error), 31u);
  // libdbus would not demarshal these bytes, yet the serial must be found, for it is what lets an
  // unusable reply fail the right call.
  EXPECT_EQ(replySerialOf(answerWithDescriptor(9)), 9u);
  EXPECT_EQ(replySerialOf(signal()), std::nullopt) << "a signal answers nothing";
  EXPECT_EQ(replySerialOf(bytesOf(callNamed("x"), 3)), std::nullopt);
  // Cut anywhere inside its header, it says nothing rather than a wrong number.
  for (size_t n = 0; n < 40; ++n) {
    const std::optional<std::uint32_t> cut = replySerialOf(std::string_view(reply).substr(0, n));
    // Both results are allowed because a prefix may already contain the whole reply serial field.
    EXPECT_TRUE(!cut || *cut == 12u) << n;
  }
}

// A Wire on one end of a socket pair; the test plays the peer on the other.
class WireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The Wire now owns and closes this end; the other end stays with the test, which closes it in
    // TearDown().
    wire_ = Wire::overSocket(fds[0]);
    peer_ = fds[1];
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
  }

  std::uint32_t ask(const char* text) {
    DBusMessage* m = callNamed(text);
    // queue() leaves the message with its caller, hence the release below. Nothing reaches the
    // peer until the test calls flush().
    std::uint32_t serial = wire_->queue(m);
    dbus_message_unref(m);
    return serial;
  }
  // The calls the peer has received, as their string arguments.
  std::vector<std::string> received() {
    std::vector<std::string> out;
    char buf[65536];
    // Blocks until something is there, so it is for use after a flush(). One read of up to 64 KiB
    // is enough for the few short calls made here, and a cut message would wait in peerIn_.
    ssize_t n = read(peer_, buf, sizeof buf);
    if (n <= 0) return out;
    peerIn_.append(buf, static_cast<size_t>(n));
    DBusMessage* m = nullptr;
    while (peerIn_.next(&m) == MessageStream::Next::kMessage) {
      out.push_back(textOf(m));
      dbus_message_unref(m);
    }
    return out;
  }
  // Blocks once the socket's buffer is full, and nobody reads meanwhile on this thread, so it
  // suits short answers only; long ones go through writeInChild().
  void say(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = write(peer_, bytes.data() + at, bytes.size() - at);
      ASSERT_GT(n, 0);
      at += static_cast<size_t>(n);
    }
  }
  Wire::Outcome await(std::uint32_t serial, std::string* text, std::chrono::milliseconds wait = 2000ms) {
    DBusMessage* m = nullptr;
    Wire::Outcome o = wire_->await(serial, Wire::Clock::now() + wait, &m);
    *text = textOf(m);
    if (m != nullptr) dbus_message_unref(m);
    return o;
  }

  std::unique_ptr<Wire> wire_;
  int peer_ = -1;
  MessageStream peerIn_;
};

TEST_F(WireTest, SendsABatchInOneWriteAndMatchesRepliesInAnyOrder) {
  const std::uint32_t a = ask("a"), b = ask("b"), c = ask("c");
  ASSERT_TRUE(a != 0 && b != 0 && c != 0 && a != b && b != c);
  ASSERT_TRUE(wire_->flush(Wire::Clock::now() + 1s));
  EXPECT_EQ(received(), (std::vector<std::string>{"a", "b", "c"}));
  // Replies come back in another order, with a signal and an answer to a
  // call nobody waits for among them.
  say(answer(c, "to c") + signal() + answer(a + 1000, "stray") + answer(a, "to a") + answer(b, "to b"));
  std::string text;
  // The answer to c comes first in the stream, so it has to be kept while b is awaited; the signal
  // and the stray answer are passed over.
  EXPECT_EQ(await(b, &text), Wire::Outcome::kReply);
  EXPECT_EQ(text, "to b");
  EXPECT_EQ(await(a, &text), Wire::Outcome::kReply);
  EXPECT_EQ(text, "to a");
  EXPECT_EQ(await(c, &text), Wire::Outcome::kReply);
  EXPECT_EQ(text, "to c");
}

TEST_F(WireTest, AReplyTooLateIsDroppedAndTheWireGoesOn) {
  const std::uint32_t slow = ask("slow");
  ASSERT_TRUE(wire_->flush(Wire::Clock::now() + 1s));
  std::string text;
  // The peer has said nothing yet, so the 20 ms run out and the call is given up.
  EXPECT_EQ(await(slow, &text, 20ms), Wire::Outcome::kTimedOut);
  const std::uint32_t next = ask("next");
  ASSERT_TRUE(wire_->flush(Wire::Clock::now() + 1s));
  say(answer(slow, "late") + answer(next, "on time"));
  EXPECT_EQ(await(next, &text), Wire::Outcome::kReply);
  EXPECT_EQ(text, "on time");
  // kBroken here means only that the serial is not awaited any more. Whether the connection itself
  // still works is told by broken(), checked next.
  EXPECT_EQ(await(slow, &text, 20ms), Wire::Outcome::kBroken) << "a call given up is not waited for again";
  EXPECT_FALSE(wire_->broken());
}

TEST_F(WireTest, APeerThatClosesBreaksTheWireAfterWhatItSent) {
  const std::uint32_t answered = ask("answered"), dropped = ask("dropped");
  ASSERT_TRUE(wire_->flush(Wire::Clock::now() + 1s));
  say(answer(answered, "yes"));
  close(peer_);
  // Keeps TearDown() from closing the same descriptor number again.
  peer_ = -1;
  std::string text;
  // Awaiting the unanswered call first makes the Wire read the other reply and then reach the end
  // of the stream, so that reply has to outlive the break.
  EXPECT_EQ(await(dropped, &text), Wire::Outcome::kBroken);
  EXPECT_TRUE(wire_->broken());
  EXPECT_EQ(await(answered, &text), Wire::Outcome::kReply) << "a reply read before the close still counts";
  EXPECT_EQ(text, "yes");
  EXPECT_EQ(ask("after"), 0u);
}

TEST_F(WireTest, BytesThatAreNotAMessageBreakTheWire) {
  const std::uint32_t serial = ask("q");
  ASSERT_TRUE(wire_->flush(Wire::Clock::now() + 1s));
  // 32 bytes are more than the 16 of a fixed message header, so the bad first byte is judged
  // rather than waited on.
  say(std::string(32, '\x7f'));
  std::string text;
  EXPECT_EQ(await(serial, &text), Wire::Outcome::kBroken);
  EXPECT_TRUE(wire_->broken());
}

TEST_F(WireTest, AnUnreadableReplyFailsOnlyItsOwnCall) {
  const std::uint32_t a = ask("a"), b = ask("b");
  ASSERT_TRUE(wire_->flush(Wire::Clock::now() + 1s));
  // The unreadable reply comes first, so the answer to b is found only if the stream is cut in the
  // right place after it.
  say(answerWithDescriptor(a) + answer(b, "to b"));
  std::string text;
  EXPECT_EQ(await(a, &text), Wire::Outcome::kUnusable);
  EXPECT_EQ(await(b, &text), Wire::Outcome::kReply);
  EXPECT_EQ(text, "to b");
  EXPECT_FALSE(wire_->broken());
  const std::uint32_t c = ask("c");
  ASSERT_TRUE(wire_->flush(Wire::Clock::now() + 1s));
  say(answer(c, "to c"));
  EXPECT_EQ(await(c, &text), Wire::Outcome::kReply);
  EXPECT_EQ(text, "to c");
}

// Writes `bytes` to `fd` from another process (a socket holds far less than
// a long reply); the process's id.
pid_t writeInChild(int fd, const std::string& bytes) {
  // The child gets its own copy of `bytes` and shares the socket. It must leave through _exit(),
  // or it would go on running the tests and clean-up of the parent. The caller reaps it with
  // waitpid(), where status 0 means that every byte was written.
  pid_t child = fork();
  if (child == 0) {
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
      if (n <= 0) _exit(1);
      at += static_cast<size_t>(n);
    }
    _exit(0);
  }
  return child;
}

TEST_F(WireTest, AReplyPastTheLongestFailsOnlyItsOwnCall) {
  const std::uint32_t huge = ask("huge"), small = ask("small");
  ASSERT_TRUE(wire_->flush(Wire::Clock::now() + 1s));
  // The text alone is one byte past kMaxReply, so the message is too long whatever its header
  // adds. Both answers are built before the fork and sent as one stream.
  const pid_t child = writeInChild(peer_, answer(huge, std::string(kMaxReply + 1, 'h')) + answer(small, "fine"));
  ASSERT_GE(child, 0);
  std::string text;
  EXPECT_EQ(await(huge, &text, 10000ms), Wire::Outcome::kUnusable);
  EXPECT_EQ(await(small, &text, 10000ms), Wire::Outcome::kReply);
  EXPECT_EQ(text, "fine");
  EXPECT_FALSE(wire_->broken());
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
}

TEST_F(WireTest, RepliesHeldForLaterCallsStayWithinTheirBudget) {
  // Each reply just under the longest taken in: the ones that come before
  // the awaited call's own reply are held until the held budget is full;
  // the rest fail their calls instead of growing the tool.
  const size_t each = kMaxReply - 1024;
  // With 256 bytes allowed for each header this is 67108864 / 16776448, which rounds down to 4.
  // Four replies fit, and the loop below asks for a fifth that does not.
  const size_t fit = kMaxHeld / (each + 256);
  std::vector<std::uint32_t> serials;
  std::string bytes;
  for (size_t i = 0; i <= fit; ++i) {
    serials.push_back(ask("many"));
    // The serial is known only after ask(), so the answers are built along with the calls. Each
    // has its own letter, 'a' to 'e', which shows whether the right text comes back.
    bytes += answer(serials.back(), std::string(each, static_cast<char>('a' + i)));
  }
  const std::uint32_t last = ask("last");
  bytes += answer(last, "last");
  ASSERT_TRUE(wire_->flush(Wire::Clock::now() + 1s));
  const pid_t child = writeInChild(peer_, bytes);
  ASSERT_GE(child, 0);
  std::string text;
  // This answer is last in the stream, so the five before it have all been taken in, and held or
  // refused, by the time it returns.
  EXPECT_EQ(await(last, &text, 20000ms), Wire::Outcome::kReply);
  EXPECT_EQ(text, "last");
  for (size_t i = 0; i < serials.size(); ++i) {
    // A short wait is enough, as the fate of these replies is already settled.
    const Wire::Outcome o = await(serials[i], &text, 100ms);
    if (i < fit) {
      EXPECT_EQ(o, Wire::Outcome::kReply) << i;
      EXPECT_EQ(text, std::string(each, static_cast<char>('a' + i))) << i;
    } else {
      EXPECT_EQ(o, Wire::Outcome::kUnusable) << i;
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
}

TEST_F(WireTest, ALongReplyArrivesWhole) {
  const std::uint32_t serial = ask("big");
  ASSERT_TRUE(wire_->flush(Wire::Clock::now() + 1s));
  // Well below kMaxReply but several times what a socket usually buffers, so it has to be gathered
  // over many reads.
  const std::string big(3 * 1024 * 1024 + 5, 'q');
  const pid_t child = writeInChild(peer_, answer(serial, big));
  ASSERT_GE(child, 0);
  std::string text;
  EXPECT_EQ(await(serial, &text, 5000ms), Wire::Outcome::kReply);
  EXPECT_EQ(text.size(), big.size());
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace vesk::platform::atspi
