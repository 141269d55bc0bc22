// The reply-head reader both HTTP fetchers share: header fields as HTTP
// defines them, whatever their spelling, and the lengths it refuses.
#include <gtest/gtest.h>

#include <cstdint>

#include "net/http_reply.h"

TEST(HttpField, Splitting) {
  struct Case {
    const char* line;
    bool field;
    const char* name;
    const char* value;
  } cases[] = {
      {"Content-Length: 12", true, "Content-Length", "12"},
      {"Content-Length:12", true, "Content-Length", "12"},
      {"location:\t http://h/x \t", true, "location", "http://h/x"},
      {"Location : /x", true, "Location", "/x"},
      {"X-Empty:", true, "X-Empty", ""},
      {"Location: http://h:81/a:b", true, "Location", "http://h:81/a:b"},
      {"no colon here", false, "", ""},
      {": no name", false, "", ""},
      {"Two words: x", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    HttpField field;
    ASSERT_EQ(http_split_field(c.line, field), c.field) << c.line;
    if (c.field) {
      EXPECT_EQ(field.name, c.name) << c.line;
      EXPECT_EQ(field.value, c.value) << c.line;
    }
  }
  EXPECT_TRUE(http_field_is("CONTENT-RANGE", "Content-Range"));
  EXPECT_TRUE(http_field_is("www-authenticate", "WWW-Authenticate"));
  EXPECT_FALSE(http_field_is("Content-Ranges", "Content-Range"));
  EXPECT_FALSE(http_field_is("Content-Rang", "Content-Range"));
}

TEST(HttpHead, ContentLengthSpellings) {
  struct Case {
    std::vector<const char*> lines;
    int64_t length;      // -1: none
    const char* refusal; // nullptr: taken
  } cases[] = {
      {{"Content-Length: 1229"}, 1229, nullptr},
      {{"Content-Length:1229"}, 1229, nullptr},
      {{"content-length:\t1229"}, 1229, nullptr},
      {{"CONTENT-LENGTH:   1229  \t"}, 1229, nullptr},
      {{"Content-Length: 0001229"}, 1229, nullptr},
      {{"Content-Length: 1229", "Server: x", "content-length: 1229"}, 1229, nullptr},
      {{"Content-Length: 1229 , 1229"}, 1229, nullptr},
      {{"Content-Length: 9223372036854775807"}, INT64_MAX, nullptr},
      {{"Server: x"}, -1, nullptr},
      {{"X-Content-Length: 5"}, -1, nullptr},
      {{"Content-Length: 1229", "Content-Length: 1230"}, 1229, "conflicting Content-Length values"},
      {{"Content-Length: 1229, 1230"}, -1, "Content-Length not a number"},
      {{"Content-Length: -5"}, -1, "Content-Length not a number"},
      {{"Content-Length: +5"}, -1, "Content-Length not a number"},
      {{"Content-Length: 5 bytes"}, -1, "Content-Length not a number"},
      {{"Content-Length: 0x10"}, -1, "Content-Length not a number"},
      {{"Content-Length:"}, -1, "Content-Length not a number"},
      {{"Content-Length: 1,"}, -1, "Content-Length not a number"},
      {{"Content-Length: 18446744073709551615"}, -1, "Content-Length out of range"},
      {{"Content-Length: 5", " 6"}, 5, "Content-Length folded over lines"},
  };
  for (const Case& c : cases) {
    HttpHead head;
    const char* refusal = nullptr;
    std::string shown;
    for (const char* line : c.lines) {
      shown += std::string(line) + "|";
      if (!refusal)
        refusal = head.add_line(line);
    }
    EXPECT_STREQ(refusal, c.refusal) << shown;
    EXPECT_EQ(head.content_length, c.length) << shown;
  }
}

TEST(HttpHead, TheOtherFieldsTheClientReads) {
  HttpHead head;
  for (const char* line :
       {"HTTP-Version: not a status", "LOCATION:  http://h/next ", "location: http://other/",
        "content-range:bytes 4-9/10", "WWW-Authenticate: Basic realm=\"a\"",
        "www-authenticate: Digest", "  realm=\"b\"", "Proxy-Authenticate:\tBasic realm=\"p\"",
        "Transfer-Encoding: chunked", "retry-after:\t120 ", "DATE: Mon, 04 Jan 2027 08:00:00 GMT",
        "a line without a colon"})
    EXPECT_EQ(head.add_line(line), nullptr) << line;
  EXPECT_EQ(head.location, "http://h/next"); // the first one
  EXPECT_EQ(head.content_range, "bytes 4-9/10");
  EXPECT_EQ(head.www_authenticate, "Basic realm=\"a\", Digest realm=\"b\"");
  EXPECT_EQ(head.proxy_authenticate, "Basic realm=\"p\"");
  EXPECT_EQ(head.retry_after, "120");
  EXPECT_EQ(head.date, "Mon, 04 Jan 2027 08:00:00 GMT");
  EXPECT_TRUE(head.transfer_encoded);
  EXPECT_EQ(head.content_length, -1);
}
