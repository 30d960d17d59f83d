/*
 * Pins the exact bytes and the status of a reply for ordinary values, broken UTF-8 and numbers
 * that JSON cannot express.
 */
#include "toolcore/reply.h"

#include <gtest/gtest.h>

#include <limits>

namespace vesk::toolcore {
namespace {

using nlohmann::json;

TEST(ToolReply, WritesCompactJsonWithTheStatus) {
  const ToolReply r = replyOf(json{{"ok", true}, {"n", 3}, {"x", 1.5}, {"list", json::array({1, "a"})}}, 4, 12);
  // Keys come out sorted, not in the order given, because the library's default object is an
  // ordered map.
  EXPECT_EQ(r.json, R"({"list":[1,"a"],"n":3,"ok":true,"x":1.5})");
  EXPECT_EQ(r.status, 4);
}

TEST(ToolReply, ReplacesInvalidUtf8InsteadOfFailing) {
  // The literals are split because a hex escape would otherwise take the following "b" as another
  // digit.
  EXPECT_EQ(compactJson(json{{"title", std::string("a\xff" "b")}}), "{\"title\":\"a\xEF\xBF\xBD" "b\"}");
  EXPECT_EQ(replyOf(json{{"t", std::string("\xC3")}}, 0, 1).json, "{\"t\":\"\xEF\xBF\xBD\"}");
}

TEST(ToolReply, ANumberJsonCannotCarryWritesNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The bad number sits at the top, in an array and several levels down, so a check of the top
  // level alone would fail here.
  for (const json& reply : {json{{"x", nan}}, json{{"a", json::array({1.0, -inf})}},
                            json{{"deep", {{"deeper", json::array({json{{"z", inf}}})}}}}}) {
    const ToolReply r = replyOf(reply, 0, 12);
    EXPECT_EQ(r.json, "") << reply.dump();
    EXPECT_EQ(r.status, 12);
  }
}

}  // namespace
}  // namespace vesk::toolcore
