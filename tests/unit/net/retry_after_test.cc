// How long a server that refused for want of room asks to be left alone:
// Retry-After in its two forms, and the HTTP-date it may give.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "net/http_reply.h"
#include "net/netio.h"

namespace {

TEST(HttpDate, ThePreferredFormInSecondsSince1970AndNothingElse) {
  struct Case {
    const char* text;
    int64_t seconds;
  } cases[] = {
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
      {"Wed, 01 Mar 2028 00:00:00 GMT", 1835481600},
      {"Fri, 31 Dec 2100 23:59:59 GMT", 4133980799},
      // The obsolete forms, other zones, and what is near the form.
      {"Sunday, 06-Nov-94 08:49:37 GMT", -1},
      {"Sun Nov  6 08:49:37 1994", -1},
      {"Sun, 06 Nov 1994 08:49:37 UTC", -1},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", -1},
      {"Sun, 6 Nov 1994 08:49:37 GMT", -1},
      {"Sun, 06 Nov 94 08:49:37 GMT", -1},
      {"Sun, 06 Now 1994 08:49:37 GMT", -1},
      {"Sun, 06 Nov 1994 24:49:37 GMT", -1},
      {"Sun, 06 Nov 1994 08:60:37 GMT", -1},
      {"Sun, 00 Nov 1994 08:49:37 GMT", -1},
      {"Sun, 32 Nov 1994 08:49:37 GMT", -1},
      {"Xyz, 06 Nov 1994 08:49:37 GMT", -1},
      {"", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.seconds, http_date(c.text)) << c.text;
}

TEST(HttpRetryAfter, SecondsOrTheTimeToItsDateWithinADay) {
  const int64_t now = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
  struct Case {
    const char* value;
    int seconds;
  } cases[] = {
      {"120", 120},
      {" 5\t", 5},
      {"0", 0},
      {"86400", 86400},
      {"86401", 86400},
      {"999999999999999999", 86400},
      {"9999999999999999999", -1}, // more digits than any wait
      {"-5", -1},
      {"5s", -1},
      {"1.5", -1},
      {"", -1},
      {"Sun, 06 Nov 1994 08:50:07 GMT", 30},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 0},
      {"Sun, 06 Nov 1994 08:49:36 GMT", 0}, // already past
      {"Mon, 07 Nov 1994 08:49:37 GMT", 86400},
      {"Mon, 07 Nov 1994 08:49:38 GMT", 86400},
      {"Sunday, 06-Nov-94 08:50:07 GMT", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.seconds, http_retry_after(c.value, now)) << c.value;
}

// A Retry-After date counts from the reply's own Date: the server's clock,
// whatever the local one says.
TEST(ServerBusy, ADateCountsFromTheReplysDate) {
  ServerBusy busy = server_busy("Fri, 31 Dec 2100 23:59:59 GMT", "Fri, 31 Dec 2100 23:59:49 GMT");
  EXPECT_TRUE(busy.refused);
  EXPECT_EQ(10, busy.retry_after_s);
  EXPECT_EQ(-1, server_busy("", "Fri, 31 Dec 2100 23:59:49 GMT").retry_after_s);
  EXPECT_EQ(7, server_busy("7", "").retry_after_s);
  // Without a Date, from the local clock: a date long past asks no wait.
  EXPECT_EQ(0, server_busy("Thu, 01 Jan 1970 00:00:00 GMT", "").retry_after_s);
}

} // namespace
