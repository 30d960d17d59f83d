/*
 * Checks that values of different kinds are kept apart and that the conversions on them reject a
 * wrong kind as a whole rather than in part. Each test builds its own values, so none depends on
 * another.
 */
#include "platform/value.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

TEST(ValueTest, KindsStayApart) {
  EXPECT_TRUE(Value(true).isBool());
  EXPECT_TRUE(Value(true).isNumber());
  EXPECT_FALSE(Value(true).isInt());
  EXPECT_FALSE(Value(Point{1, 2}).isSize());
  EXPECT_FALSE(Value(Size{1, 2}).isPoint());
  EXPECT_FALSE(Value("1").isNumber());
  EXPECT_EQ(Value(false).number(), 0.0);
  EXPECT_EQ(Value(std::int64_t{7}).number(), 7.0);
  EXPECT_FALSE(Value(Other{"x"}).number().has_value());
}

TEST(ValueTest, ElementListAcceptsOnlyElements) {
  Element a("bus:/a"), b("bus:/b");
  EXPECT_EQ(elementList(Value(List{a, b}))->size(), 2u);
  EXPECT_EQ(elementList(Value(List{}))->size(), 0u);
  EXPECT_FALSE(elementList(Value(List{a, Value("text")})).has_value());
  EXPECT_FALSE(elementList(Value(a)).has_value());
}

TEST(ValueTest, ElementsCompareByIdentityOnly) {
  // Only the left element carries a handle, so the equality below can come from the identity
  // alone.
  auto native = std::make_shared<int>(1);
  EXPECT_EQ(Element("bus:/a", native), Element("bus:/a"));
  EXPECT_FALSE(Element("bus:/a") == Element("bus:/b"));
  EXPECT_FALSE(Element().valid());
}

TEST(ValueTest, RectFromDictNeedsFourNumbers) {
  EXPECT_EQ(rectFromDict(dictFromRect({1, 2, 3, 4})), (Rect{1, 2, 3, 4}));
  EXPECT_FALSE(rectFromDict(Value(Dict{{"X", 1}, {"Y", 2}, {"Width", 3}})).has_value());
  // The text "4" is not parsed into a number.
  EXPECT_FALSE(rectFromDict(Value(Dict{{"X", 1}, {"Y", 2}, {"Width", 3}, {"Height", "4"}})).has_value());
  // number() would give 1.0 for true, so this fails only through the separate boolean test.
  EXPECT_FALSE(rectFromDict(Value(Dict{{"X", true}, {"Y", 2}, {"Width", 3}, {"Height", 4}})).has_value());
  EXPECT_FALSE(rectFromDict(Value(List{})).has_value());
}

}  // namespace
}  // namespace vesk::platform
