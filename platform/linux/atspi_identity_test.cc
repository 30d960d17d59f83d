/*
 * Checks that objects survive the trip into an element and back, and that identities naming no
 * object are turned away.
 */
#include "platform/linux/atspi_identity.h"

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
  // In turn: a placeholder, nothing, a bus alone, a path alone, a bare "/" path, and the null
  // path, which passes the slash checks and is caught by isNull.
  for (const char* id : {"pid:1234", "", ":1.2", "/org/a11y/atspi/accessible/1", ":1.2/",
                         ":1.2/org/a11y/atspi/null"}) {
    EXPECT_EQ(objectOf(Element(id)), std::nullopt) << id;
  }
  EXPECT_EQ(objectOf(Element()), std::nullopt);
}

}  // namespace
}  // namespace vesk::platform::atspi
