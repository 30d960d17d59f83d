/*
 * Checks the naming scheme in both directions: references survive the trip through an element,
 * indexed children split back into parent and position, and strings outside the scheme yield
 * nothing.
 */
#include "platform/linux/atspi/atspi_identity.h"

#include <gtest/gtest.h>

namespace vesk::platform::atspi {
namespace {

TEST(AtspiIdentityTest, ObjectsRoundTripThroughElements) {
  ObjectRef button{":1.42", "/org/a11y/atspi/accessible/17"};
  Element e = elementOf(button);
  EXPECT_EQ(e.identity(), ":1.42/org/a11y/atspi/accessible/17");
  EXPECT_EQ(objectOf(e), button);
  // Same object, same element; another owner, another element.
  EXPECT_EQ(e, elementOf(ObjectRef{":1.42", "/org/a11y/atspi/accessible/17"}));
  EXPECT_FALSE(e == elementOf(ObjectRef{":1.43", "/org/a11y/atspi/accessible/17"}));
}

TEST(AtspiIdentityTest, ElementsThatNameNoObject) {
  EXPECT_EQ(placeholderFor(1234).identity(), "pid:1234");
  // The first three have no slash, the fourth has no bus before it, the fifth has nothing after
  // it, and the last splits well but carries the null path.
  for (const char* id : {"pid:1234", "", ":1.2", "/org/a11y/atspi/accessible/1", ":1.2/",
                         ":1.2/org/a11y/atspi/null"}) {
    EXPECT_EQ(objectOf(Element(id)), std::nullopt) << id;
  }
  EXPECT_EQ(objectOf(Element()), std::nullopt);
}

TEST(AtspiIdentityTest, IndexedChildrenNameTheirParentAndPosition) {
  ObjectRef sheet{":1.7", "/org/a11y/atspi/accessible/31"};
  ObjectRef cell = indexedChild(sheet, 4999);
  EXPECT_EQ(identityOf(cell), ":1.7/org/a11y/atspi/accessible/31#4999");
  EXPECT_EQ(objectOf(elementOf(cell)), cell);
  auto split = splitIndexedChild(cell);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, sheet);
  EXPECT_EQ(split->second, 4999);
  // 2147483647 has ten digits, so it sits at both limits: the longest suffix and the largest index
  // accepted.
  EXPECT_EQ(splitIndexedChild(indexedChild(sheet, INT32_MAX))->second, INT32_MAX);
  // Plain objects and malformed names are no indexed children.
  for (const char* path : {"/org/a11y/atspi/accessible/31", "/a#", "#5", "/a#-1", "/a#1x", "/a#2147483648",
                           "/a#1#2", "/org/a11y/atspi/null#3"}) {
    // "/a#2147483648" passes the length check and fails by one on the range, while
    // "/org/a11y/atspi/null#3" parses fully and fails only because its parent is null.
    EXPECT_EQ(splitIndexedChild(ObjectRef{":1.7", path}), std::nullopt) << path;
  }
}

}  // namespace
}  // namespace vesk::platform::atspi
