#include "platform/linux/atspi/atspi_memo.h"

#include <gtest/gtest.h>

namespace vesk::platform::atspi {
namespace {

using std::chrono::milliseconds;

TEST(AtspiMemoTest, AFreshFactServesEachReaderOnce) {
  const Clock::time_point t0{};
  const milliseconds ttl(500);
  Fresh<std::string> name;
  name.put("OK", t0, kReadTitle);
  // The read it was fetched for has had it.
  EXPECT_EQ(name.take(kReadTitle, t0, ttl), nullptr);
  // Another read may share it, once.
  ASSERT_NE(name.take(kReadValue, t0 + milliseconds(10), ttl), nullptr);
  EXPECT_EQ(*name.take(kReadDescription, t0, ttl), "OK");
  EXPECT_EQ(name.take(kReadValue, t0 + milliseconds(20), ttl), nullptr);
  // Changing calls never take a shared fact.
  EXPECT_EQ(name.take(kNone, t0, ttl), nullptr);
}

TEST(AtspiMemoTest, AFreshFactExpires) {
  const Clock::time_point t0{};
  const milliseconds ttl(500);
  Fresh<std::uint64_t> states;
  states.put(7, t0, kNone);
  EXPECT_EQ(states.take(kReadEnabled, t0 + milliseconds(501), ttl), nullptr);
  EXPECT_NE(states.take(kReadEnabled, t0 + milliseconds(500), ttl), nullptr);
}

TEST(AtspiMemoTest, ClearingKeepsStableFactsOnly) {
  Memo memo(milliseconds(500));
  const Clock::time_point t0{};
  MemoEntry& e = memo.at("a/1", t0);
  e.interfaces = 5;
  e.name.put("OK", t0, kNone);
  e.children.put({ObjectRef{"a", "/2"}}, t0, kNone);
  memo.clearFresh();
  MemoEntry* again = memo.find("a/1");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->interfaces, 5u);
  EXPECT_EQ(again->name.take(kReadTitle, t0, milliseconds(500)), nullptr);
  EXPECT_EQ(again->children.take(kReadChildren, t0, milliseconds(500)), nullptr);
}

TEST(AtspiMemoTest, GrowingPastTheLimitDropsOnlyStaleObjects) {
  Memo memo(milliseconds(500), 4);
  const Clock::time_point t0{};
  memo.at("old/1", t0);
  memo.at("old/2", t0);
  memo.at("new/1", t0 + milliseconds(900));
  memo.at("new/2", t0 + milliseconds(900));
  memo.at("new/3", t0 + milliseconds(1000));
  EXPECT_EQ(memo.find("old/1"), nullptr);
  EXPECT_EQ(memo.find("old/2"), nullptr);
  EXPECT_NE(memo.find("new/1"), nullptr);
  EXPECT_NE(memo.find("new/3"), nullptr);
  EXPECT_EQ(memo.size(), 3u);
}

TEST(AtspiMemoTest, ALargeFreshTreeIsNotScannedOverAndOver) {
  // Everything is fresh, so nothing can go; the store grows past its limit
  // and is looked through again only after doubling.
  Memo memo(milliseconds(500), 4);
  const Clock::time_point t0{};
  for (int i = 0; i < 64; ++i) memo.at("a/" + std::to_string(i), t0);
  EXPECT_EQ(memo.size(), 64u);
  // Once stale, the next growth past the threshold clears them.
  for (int i = 64; i < 128; ++i) memo.at("a/" + std::to_string(i), t0 + milliseconds(1000));
  EXPECT_LT(memo.size(), 128u);
  EXPECT_NE(memo.find("a/127"), nullptr);
}

TEST(AtspiMemoTest, ASlowRoundTripStretchesTheTtlUpToALimit) {
  using std::chrono::milliseconds;
  Memo memo(milliseconds(500));
  memo.allowFor(milliseconds(100));
  EXPECT_EQ(memo.ttl(), milliseconds(700));
  // A quicker round trip later does not shorten it.
  memo.allowFor(milliseconds(10));
  EXPECT_EQ(memo.ttl(), milliseconds(700));
  memo.allowFor(milliseconds(600));
  EXPECT_EQ(memo.ttl(), milliseconds(1700));
  memo.allowFor(std::chrono::seconds(30));
  EXPECT_EQ(memo.ttl(), milliseconds(500) + Memo::kMaxStretch);
}

}  // namespace
}  // namespace vesk::platform::atspi
