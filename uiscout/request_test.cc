/*
 * Tests the request readers and the reply writer at their edges, without any platform. Most cases
 * are JSON fragments wrapped into a small object, parsed and compared with the expected value, and
 * the fragment is printed when a check fails.
 */
#include "uiscout/request.h"

#include <gtest/gtest.h>

#include <limits>

#include "uiscout/reply.h"

namespace vesk::uiscout {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Pastes the fragment in unquoted, so "3" becomes {"m":3}. It must be valid JSON, because this
// parse throws on errors.
Json member(const char* jsonText) { return Json::parse(std::string(R"({"m":)") + jsonText + "}"); }

TEST(RequestTest, IntegerMembersAreWholeNumbersThatFit) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> expected;
  };
  // 2^63 appears twice because its two spellings take different branches: plain digits parse as
  // unsigned, the exponent form as a double.
  const Case cases[] = {
      {"3", 3},
      {"-3", -3},
      {"3.0", 3},
      {"-2e2", -200},
      {"3.5", std::nullopt},
      {"true", std::nullopt},
      {"\"3\"", std::nullopt},
      {"null", std::nullopt},
      {"[3]", std::nullopt},
      {"9223372036854775807", kMax},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"-9223372036854775808", kMin},
      {"9.223372036854775808e18", std::nullopt},
      {"-9.223372036854775808e18", kMin},
      {"1e300", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(integerMember(member(c.value), "m"), c.expected) << c.value;
  }
  EXPECT_EQ(integerMember(Json::object(), "m"), std::nullopt);
}

TEST(RequestTest, BoundedIntegerClampsAndDefaults) {
  EXPECT_EQ(boundedInteger(member("100"), "m", 6, 0, 20), 20);
  EXPECT_EQ(boundedInteger(member("-4"), "m", 6, 0, 20), 0);
  EXPECT_EQ(boundedInteger(member("-9223372036854775808"), "m", 500, 1, 3000), 1);
  EXPECT_EQ(boundedInteger(member("\"9\""), "m", 6, 0, 20), 6);
  // A fraction gives the default 6, not 2, because it is refused before any clamping.
  EXPECT_EQ(boundedInteger(member("2.5"), "m", 6, 0, 20), 6);
}

TEST(RequestTest, PathNumbersTruncateTowardZeroAndSaturate) {
  struct Case {
    const char* value;
    std::vector<std::int64_t> expected;
  };
  // One bad entry empties the whole path: [1, "2"] does not give {1}. 9.3e18 lies just above 2^63,
  // about 9.22e18, and so saturates.
  const Case cases[] = {
      {"[0, 2]", {0, 2}},
      {"[1.9, -1.9, 0.5]", {1, -1, 0}},
      {"[1e300, -1e300]", {kMax, kMin}},
      {"[18446744073709551615, 9223372036854775807]", {kMax, kMax}},
      {"[-9223372036854775808]", {kMin}},
      {"[9.3e18]", {kMax}},
      {"[]", {}},
      {"[1, \"2\"]", {}},
      {"[1, true]", {}},
      {"[1, null]", {}},
      {"[[1]]", {}},
      {"1", {}},
      {"\"0\"", {}},
      {"{\"0\": 1}", {}},
  };
  for (const Case& c : cases) {
    Json input = Json::parse(std::string(R"({"path":)") + c.value + "}");
    EXPECT_EQ(pathMember(input), c.expected) << c.value;
  }
}

TEST(RequestTest, TruncationOfNonFiniteNumbersNeverNamesAPosition) {
  // These values are built directly because JSON text has no way to write NaN or infinity.
  EXPECT_EQ(truncatedInteger(Json(std::numeric_limits<double>::quiet_NaN())), kMin);
  EXPECT_EQ(truncatedInteger(Json(std::numeric_limits<double>::infinity())), kMax);
  EXPECT_EQ(truncatedInteger(Json(-std::numeric_limits<double>::infinity())), kMin);
}

TEST(RequestTest, NumberPairsNeedExactlyTwoNumbers) {
  EXPECT_EQ(numberPairMember(member("[1, 2.5]"), "m"), (std::pair{1.0, 2.5}));
  for (const char* bad : {"[1]", "[1, 2, 3]", "[1, \"2\"]", "[true, 2]", "\"1,2\"", "{\"x\":1,\"y\":2}", "[]"}) {
    EXPECT_FALSE(numberPairMember(member(bad), "m").has_value()) << bad;
  }
}

TEST(RequestTest, OnlyAnObjectIsARequest) {
  EXPECT_EQ(parseRequest(R"({"operation":"tree"})")["operation"], "tree");
  // Text after a complete object also fails the parse, so {"a":1} x counts as no request.
  for (const char* text : {"", "[1]", "7", "null", "{\"a\":", "{\"a\":1} x", "\xff"}) {
    Json input = parseRequest(text);
    EXPECT_TRUE(input.is_object() && input.empty()) << text;
  }
}

TEST(ReplyTest, WritesCompactlyAndReplacesInvalidUtf8) {
  // The literal is split after \xff because the following b would otherwise be read as another hex
  // digit.
  ToolReply r = makeReply(Json{{"ok", true}, {"title", std::string("a\xff" "b")}, {"n", 3}, {"x", 1.0}}, 0);
  // The keys come out in alphabetical order, not in the order given above, and 1.0 keeps its
  // decimal point.
  EXPECT_EQ(r.json, "{\"n\":3,\"ok\":true,\"title\":\"a\xEF\xBF\xBD" "b\",\"x\":1.0}");
  EXPECT_EQ(r.status, 0);
}

TEST(ReplyTest, NonFiniteNumberWritesNothing) {
  // The infinity sits inside a nested list, so the check has to look below the top level. The JSON
  // library alone would write it as null.
  Json reply{{"ok", true}, {"nodes", {{{"position", {0.0, std::numeric_limits<double>::infinity()}}}}}};
  ToolReply r = makeReply(reply, 0);
  EXPECT_EQ(r.json, "");
  EXPECT_EQ(r.status, kExitUnserialisable);
}

}  // namespace
}  // namespace vesk::uiscout
