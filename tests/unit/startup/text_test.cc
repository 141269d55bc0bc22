#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "startup/text.h"

namespace {

int sign(int value) {
  return (value > 0) - (value < 0);
}

// Names, categories and versions sort as the C library's toupper orders
// their bytes, every byte against every other, letters of ASCII and the
// rest alike; a common first part and a limit do not change that.
TEST(CaseCompare, OrdersEveryPairOfBytesAsToupper) {
  for (int a = 1; a < 256; ++a)
    for (int b = 1; b < 256; ++b) {
      int want = sign(toupper(a) - toupper(b));
      std::string x = "pkg" + std::string(1, char(a)) + "z";
      std::string y = "pkg" + std::string(1, char(b)) + "a";
      ASSERT_EQ(want, sign(casecompare(x, y, 4))) << a << " " << b;
      ASSERT_EQ(want ? want : 1, sign(casecompare(x, y))) << a << " " << b;
    }
}

TEST(UpperByte, IsToupperForEveryByte) {
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(toupper(c), upper_byte(static_cast<unsigned char>(c))) << c;
}

TEST(CaseCompare, ShorterCommonPartComesFirst) {
  EXPECT_EQ(-1, casecompare("Foo", "foo-devel"));
  EXPECT_EQ(1, casecompare("foo-devel", "FOO"));
  EXPECT_EQ(0, casecompare("libFoo", "LIBfoo"));
  EXPECT_EQ(0, casecompare("foo-1", "FOO-2", 4));
}

} // namespace
