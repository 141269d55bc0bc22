#include <gtest/gtest.h>

#include "catalogue/catalogue_age.h"
#include "streams/io_stream_memory.h"

namespace {

const time_t now = 1800000000;
const int64_t day = 86400;

CatalogueAgeRules rules(uint32_t root, unsigned max_age, bool allow_older = false) {
  CatalogueAgeRules r;
  r.root_timestamp = root;
  r.max_age_days = max_age;
  r.allow_older = allow_older;
  return r;
}

} // namespace

TEST(CatalogueAge, RefusesOlderThanTheRootExpiredAndFutureDated) {
  const struct Case {
    const char* what;
    int64_t stamp;
    CatalogueAgeRules rules;
    CatalogueAge::Status status;
  } cases[] = {
      {"no root timestamp, no limit", 1, rules(0, 0), CatalogueAge::fresh},
      {"equal to the root's", now - 10, rules(now - 10, 0), CatalogueAge::fresh},
      {"a second older", now - 11, rules(now - 10, 0), CatalogueAge::older},
      {"older, allowed", now - 11, rules(now - 10, 0, true), CatalogueAge::older_let_through},
      {"no timestamp, root has one", 0, rules(now - 10, 0), CatalogueAge::older},
      {"exactly the maximum age", now - 7 * day, rules(0, 7), CatalogueAge::fresh},
      {"a second past it", now - 7 * day - 1, rules(0, 7), CatalogueAge::expired},
      {"expired even when allowed older", now - 8 * day, rules(now, 7, true),
       CatalogueAge::expired},
      {"a day ahead of the clock", now + day, rules(0, 7), CatalogueAge::fresh},
      {"a second more", now + day + 1, rules(0, 0), CatalogueAge::future},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CatalogueAge age = judge_catalogue_age(uint32_t(c.stamp), c.rules, now);
    EXPECT_EQ(age.status, c.status);
    EXPECT_EQ(age.refused(), c.status == CatalogueAge::older || c.status == CatalogueAge::expired ||
                                 c.status == CatalogueAge::future);
    EXPECT_EQ(age.reason.empty(), c.status == CatalogueAge::fresh) << age.reason;
  }
}

// The reasons name both dates, readable and as the number in the files.
TEST(CatalogueAge, ReasonsNameBothDates) {
  EXPECT_EQ(judge_catalogue_age(1700000000, rules(1700086400, 0), now).reason,
            "older than the catalogue last used: setup-timestamp 2023-11-14 22:13:20 UTC "
            "(1700000000) is before 2023-11-15 22:13:20 UTC (1700086400) in "
            "/etc/setup/timestamp");
  EXPECT_EQ(judge_catalogue_age(1700000000, rules(0, 30), now).reason,
            "expired: setup-timestamp 2023-11-14 22:13:20 UTC (1700000000) is more than 30 days "
            "before the clock, 2027-01-15 08:00:00 UTC (1800000000)");
  EXPECT_EQ(judge_catalogue_age(4000000000u, rules(0, 0), now).reason,
            "dated in the future: setup-timestamp 2096-10-02 07:06:40 UTC (4000000000) is more "
            "than a day after the clock, 2027-01-15 08:00:00 UTC (1800000000)");
  EXPECT_EQ(catalogue_date_text(951782400), "2000-02-29 00:00:00 UTC (951782400)");
}

// Only the header counts; the value is read as the catalogue parser reads it.
TEST(CatalogueAge, HeaderTimestamp) {
  const struct Case {
    const char* text;
    uint32_t stamp;
  } cases[] = {
      {"# comment\nsetup-timestamp: 1700000000\nsetup-version: 2.579\n", 1700000000},
      {"setup-version: 2.579\r\nsetup-timestamp:\t0x10\r\n@ a\n", 16},
      {"setup-version: 2.579\n\n@ a\nsdesc: \"setup-timestamp: 5\"\nsetup-timestamp: 6\n", 0},
      {"setup-timestamp: 42", 42},
      {"", 0},
  };
  for (const Case& c : cases) {
    io_stream_memory stream;
    stream.write(c.text, ssize_t(strlen(c.text)));
    stream.seek(0, SEEK_SET);
    EXPECT_EQ(catalogue_header_timestamp(stream), c.stamp) << c.text;
    char first = 0;
    EXPECT_EQ(stream.tell(), 0);
    if (*c.text) {
      EXPECT_EQ(stream.read(&first, 1), 1);
      EXPECT_EQ(first, c.text[0]);
    }
  }
}
