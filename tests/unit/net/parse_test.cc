// URL splitting, Basic credentials and the reply parsers.
#include <gtest/gtest.h>

#include "net/ftp_reply.h"
#include "net/http_reply.h"
#include "net/line_socket.h"
#include "net/netio.h"
#include "startup/unattended.h"

TEST(SplitUrl, Parts) {
  UnattendedQuestions nobody; // splitting asks nothing
  struct Case {
    const char* url;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"http://host/dir/file", "http", "host", 0, "/dir/file"},
      {"ftp://host:2121/a", "ftp", "host", 2121, "/a"},
      {"http://host", "http", "host", 0, ""},
      {"http://host:8080", "http", "host", 8080, ""},
      {"http://h:81/x?q=1/2", "http", "h", 81, "/x?q=1/2"},
      {"http://h:/x", "http", "h", 0, "/x"},
      {"http:///x", "http", "", 0, "/x"},
      {"C:\\cache\\setup.ini", "", "", 0, "C:\\cache\\setup.ini"},
  };
  for (const Case& c : cases) {
    NetIO io(c.url, nobody);
    EXPECT_EQ(io.url, c.url);
    EXPECT_EQ(io.scheme, c.scheme) << c.url;
    EXPECT_EQ(io.host, c.host) << c.url;
    EXPECT_EQ(io.port, c.port) << c.url;
    EXPECT_EQ(io.path, c.path) << c.url;
  }
  NetIO io("http://a/b", nobody);
  io.expected_size = 7;
  io.split_url("ftp://c:21/d");
  EXPECT_EQ(io.expected_size, 0);
  EXPECT_EQ(io.host, "c");
  EXPECT_EQ(io.path, "/d");
  EXPECT_FALSE(io.is_ready());
}

TEST(Base64UserPassword, Rfc4648Vectors) {
  EXPECT_EQ(base64_user_password("Aladdin", "open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(base64_user_password("", ""), "Og==");
  EXPECT_EQ(base64_user_password("a", ""), "YTo=");
  EXPECT_EQ(base64_user_password("ab", "c"), "YWI6Yw==");
  EXPECT_EQ(base64_user_password("\xff\xfe", "\x80"), "//46gA==");
}

TEST(MaskedUrl, HidesOnlyThePassword) {
  EXPECT_EQ(masked_url("ftp://joe:secret@host/a/b"), "ftp://joe:***@host/a/b");
  EXPECT_EQ(masked_url("http://host:8080/a@b"), "http://host:8080/a@b");
  EXPECT_EQ(masked_url("http://joe@host/x"), "http://joe@host/x");
  EXPECT_EQ(masked_url("C:\\a:b@c"), "C:\\a:b@c");
}

TEST(HttpReply, StatusLines) {
  EXPECT_EQ(http_status_code("HTTP/1.0 200 OK"), 200);
  EXPECT_EQ(http_status_code("HTTP/1.1   302"), 302);
  EXPECT_EQ(http_status_code("HTTP/1.0 OK 200"), -1);
  EXPECT_EQ(http_status_code("HTTP/1.0"), -1);
  EXPECT_EQ(http_status_code(""), -1);
  // 2^32 + 200: a number that would wrap round to a success.
  EXPECT_EQ(http_status_code("HTTP/1.0 4294967496 OK"), -1);
}

TEST(HttpReply, Headers) {
  EXPECT_TRUE(http_header_is("location: x", "Location:"));
  EXPECT_TRUE(http_header_is("CONTENT-LENGTH: 5", "Content-Length:"));
  EXPECT_FALSE(http_header_is("Locations: x", "Location:"));
  EXPECT_FALSE(http_header_is("Loc", "Location:"));
  EXPECT_EQ(http_header_value("location: \t  http://h:81/x"), "http://h:81/x");
  EXPECT_EQ(http_content_length("Content-Length: 1234"), 1234);
  EXPECT_EQ(http_content_length("Content-Length:1234"), 0);
  EXPECT_EQ(http_content_length("Content-Length: -5"), 0);
  EXPECT_EQ(http_content_length("Content-Length: "), 0);
  EXPECT_EQ(http_content_length("Content-Length: 4294967296"), 4294967296LL);
  EXPECT_EQ(http_content_length("Content-Length: 5000000000"), 5000000000LL);
  EXPECT_EQ(http_content_length("Content-Length: 9223372036854775807"), INT64_MAX);
  EXPECT_EQ(http_content_length("Content-Length: 18446744073709551615"), -1);
}

// A reply to "Range: bytes=400-" for a resource of 1000 bytes.
TEST(HttpReply, RangeContinuesThePartialCopyOnlyExactly) {
  struct Case {
    int status;
    const char* content_range;
    bool continues;
  } cases[] = {
      {206, "bytes 400-999/1000", true},
      {206, "  BYTES   400-999/1000  ", true},
      {200, "bytes 400-999/1000", false}, // the whole resource
      {206, "bytes 0-999/1000", false},   // another start
      {206, "bytes 401-999/1000", false},
      {206, "bytes 400-998/1000", false}, // not up to the end
      {206, "bytes 400-999/1001", false}, // the resource changed size
      {206, "bytes 400-999/*", false},    // unknown total
      {206, "bytes 400-1099/1100", false},
      {206, "bytes=400-999/1000", false},
      {206, "items 400-999/1000", false},
      {206, "bytes 400-999/1000, 0-1/1000", false},
      {206, "bytes 400-999", false},
      {206, "", false}, // no Content-Range at all
      {206, "bytes 400-99999999999999999999/1000", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(http_range_continues(c.status, c.content_range, 400, 1000), c.continues)
        << c.status << " " << c.content_range;
  // No partial copy to continue, or one that is already whole.
  EXPECT_FALSE(http_range_continues(206, "bytes 0-999/1000", 0, 1000));
  EXPECT_FALSE(http_range_continues(206, "bytes 1000-999/1000", 1000, 1000));
}

TEST(HttpReply, RelativeLocations) {
  const std::string base = "http://h:81/dir/file?x=/y";
  EXPECT_EQ(resolve_location(base, "ftp://o/z"), "ftp://o/z");
  EXPECT_EQ(resolve_location(base, "/top"), "http://h:81/top");
  EXPECT_EQ(resolve_location(base, "//other/p"), "http://other/p");
  EXPECT_EQ(resolve_location(base, "next"), "http://h:81/dir/next");
  EXPECT_EQ(resolve_location("http://h", "next"), "http://h/next");
}

TEST(FtpReply, Lines) {
  EXPECT_TRUE(ftp_is_last_reply_line("220 ready"));
  EXPECT_FALSE(ftp_is_last_reply_line("220-welcome"));
  EXPECT_FALSE(ftp_is_last_reply_line(" 220 indented"));
  EXPECT_FALSE(ftp_is_last_reply_line("22"));
  EXPECT_EQ(ftp_reply_code("530 Login incorrect."), 530);
  EXPECT_EQ(ftp_reply_code("error"), 0);
}

TEST(FtpReply, PassiveReplies) {
  int a[4], port = 0;
  ASSERT_TRUE(ftp_parse_pasv("227 Entering Passive Mode (10,1,2,3,4,1).", a, &port));
  EXPECT_EQ(port, 1025);
  EXPECT_EQ(a[0], 10);
  EXPECT_EQ(a[3], 3);
  ASSERT_TRUE(ftp_parse_pasv("227 =127,0,0,1,200,7", a, &port));
  EXPECT_EQ(port, 200 * 256 + 7);
  EXPECT_FALSE(ftp_parse_pasv("227 Entering Passive Mode", a, &port));
  EXPECT_FALSE(ftp_parse_pasv("227 (1,2,3,4,5)", a, &port));
  EXPECT_FALSE(ftp_parse_pasv("227 (1,2,3,4,256,1)", a, &port));
  EXPECT_FALSE(ftp_parse_pasv("22", a, &port));
}

// -1: no size read from the line.
TEST(FtpReply, Sizes) {
  struct Case {
    const char* line;
    int64_t size, announced;
  } cases[] = {
      {"213 1229", 1229, -1},
      {"213 0 ", 0, -1},
      {"213 12x", -1, -1},
      {"213 ", -1, -1},
      {"213-1229", -1, -1},
      {"213 99999999999999999999", -1, -1},
      {"150 Opening BINARY mode data connection for /pub/x (1229 bytes).", -1, 1229},
      {"150 Opening data connection for /a(b) (7 bytes)", -1, 7},
      {"150 Opening data connection (1229)", -1, -1},
      {"150 Opening data connection ( 12 bytes)", -1, -1},
      {"150 Here it comes.", -1, -1},
  };
  for (const Case& c : cases) {
    int64_t size = -1, announced = -1;
    EXPECT_EQ(ftp_parse_size(c.line, &size), c.size >= 0) << c.line;
    EXPECT_EQ(size, c.size) << c.line;
    EXPECT_EQ(ftp_parse_announced_size(c.line, &announced), c.announced >= 0) << c.line;
    EXPECT_EQ(announced, c.announced) << c.line;
  }
}

TEST(LineSocket, DottedQuads) {
  EXPECT_TRUE(is_dotted_quad("127.0.0.1"));
  EXPECT_TRUE(is_dotted_quad("255.255.255.255"));
  EXPECT_FALSE(is_dotted_quad("256.0.0.1"));
  EXPECT_FALSE(is_dotted_quad("1.2.3"));
  EXPECT_FALSE(is_dotted_quad("1.2.3.4.5"));
  EXPECT_FALSE(is_dotted_quad("localhost"));
  EXPECT_FALSE(is_dotted_quad("1.2.3.4x"));
}

TEST(ProtocolLines, RefusesLineBreaks) {
  EXPECT_FALSE(breaks_protocol_line("/dir/file name"));
  EXPECT_TRUE(breaks_protocol_line("/x\r\nDELE y"));
  EXPECT_TRUE(breaks_protocol_line("/x\n"));
  EXPECT_TRUE(breaks_protocol_line(std::string("a\0b", 3)));
}
