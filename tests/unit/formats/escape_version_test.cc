/*
 * Fixes the exact results of url_escape, url_unescape and version_compare with tables of inputs,
 * including malformed escapes and empty versions.
 */
#include <gtest/gtest.h>

#include <string>

#include "streams/url_escape.h"
#include "streams/version_compare.h"

TEST(UrlEscape, EscapesReservedUnsafeControlAndHighBytes) {
  EXPECT_EQ(url_escape("ab:c/d e"), "ab%3ac%2fd%20e");
  EXPECT_EQ(url_escape("http://mirror.example.org/kartova/"),
            "http%3a%2f%2fmirror.example.org%2fkartova%2f");
  EXPECT_EQ(url_escape(";?@=&<>\"#{}|\\^~[]`'%"),
            "%3b%3f%40%3d%26%3c%3e%22%23%7b%7d%7c%5c%5e%7e%5b%5d%60%27%25");
  EXPECT_EQ(url_escape(std::string("\x01\x1f\x7f\x80\xff", 5)), "%01%1f%7f%80%ff");
  // The explicit length keeps the zero byte, which would otherwise end the string.
  EXPECT_EQ(url_escape(std::string("a\0b", 3)), "a%00b");
  EXPECT_EQ(url_escape("plain-text_1.2,+*!$()"), "plain-text_1.2,+*!$()");
}

TEST(UrlEscape, RoundTrips) {
  std::string every_byte;
  // Zero is left out because "%00" unescapes to "%", so that byte does not survive the round trip.
  for (int c = 1; c < 256; ++c)
    every_byte += char(c);
  for (const std::string& text :
       {std::string("ab:c/d e"), std::string("ftp://user@host:21/a b/%41"),
        std::string("\xc0\xcf\xd0 cp1251"), std::string("100%"), every_byte}) {
    EXPECT_EQ(url_unescape(url_escape(text)), text) << text;
  }
}

TEST(UrlEscape, UnescapeSpecialForms) {
  // An escape without a valid first digit stays as it is, but "%4g" takes the 4 alone and swallows
  // the g. "%%" is consumed first, so "%%41" gives "%41" and not "A".
  const struct {
    const char* escaped;
    const char* plain;
  } cases[] = {
      {"%%", "%"},    {"%00", "%"},     {"%41%62", "Ab"}, {"%4", "%4"},    {"%", "%"},
      {"%zz", "%zz"}, {"a%2Fb", "a/b"}, {"%4g", "\x04"},  {"%%41", "%41"}, {"x%3a%3A", "x::"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(url_unescape(c.escaped), c.plain) << c.escaped;
}

TEST(VersionCompare, Table) {
  // Numbers compare by value, so 1.10 is above 1.9 and 007 equals 7.
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"1.10", "1.9", 1},   {"1.0", "1.00", 0},    {"1.0a", "1.0", 1},  {"2.579", "2.580", -1},
      {"1.01", "1.1", 0},   {"a1", "1a", -1},      {"", "1", -1},       {"1", "", 1},
      {"", "", 0},          {"1.2.3", "1.2.3", 0}, {"10", "9", 1},      {"1.2-1", "1.2-10", -1},
      {"1.2a", "1.2b", -1}, {"1.2", "1.2.1", -1},  {"007", "7", 0},     {"1a", "1", 1},
      {"abc", "abd", -1},   {"1.2", "1-2", 1},     {"2.0", "10.0", -1}, {"1.0", "1.0-1", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_compare(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Swapping the operands must negate the result, which also holds the function to exactly -1, 0
    // or 1.
    EXPECT_EQ(version_compare(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}
