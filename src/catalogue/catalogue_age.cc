#include "catalogue/catalogue_age.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "streams/io_stream.h"

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian); portable,
// unlike gmtime with dates past 2038 on some C libraries.
void civil_from_days(int64_t days, int& year, unsigned& month, unsigned& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

bool starts_with(const std::string& line, const char* prefix) {
  return line.compare(0, strlen(prefix), prefix) == 0;
}

// The header's timestamp value as the builder reads it (strtoul, base 0).
uint32_t timestamp_value(const std::string& line) {
  const char* text = line.c_str() + strlen("setup-timestamp:");
  while (*text == ' ' || *text == '\t')
    ++text;
  return static_cast<uint32_t>(strtoul(text, nullptr, 0));
}

// Reads one line (without its end) into `line`; false at the end.
bool next_line(io_stream& stream, std::string& line, std::string& pending) {
  for (;;) {
    const size_t end = pending.find('\n');
    if (end != std::string::npos) {
      line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      return true;
    }
    char block[4096];
    const ssize_t count = stream.read(block, sizeof block);
    if (count <= 0) {
      line.swap(pending);
      pending.clear();
      return !line.empty();
    }
    pending.append(block, size_t(count));
  }
}

} // namespace

std::string catalogue_date_text(int64_t seconds) {
  const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const int64_t in_day = seconds - days * 86400;
  int year;
  unsigned month, day;
  civil_from_days(days, year, month, day);
  char text[64];
  snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u UTC (%lld)", year, month, day,
           unsigned(in_day / 3600), unsigned(in_day / 60 % 60), unsigned(in_day % 60),
           static_cast<long long>(seconds));
  return text;
}

CatalogueAge judge_catalogue_age(uint32_t stamp, const CatalogueAgeRules& rules, time_t now) {
  CatalogueAge age;
  const int64_t when = stamp, clock = static_cast<int64_t>(now);
  age.stamp = when;
  age.clock = age.reference = clock;
  if (when > clock + catalogue_future_slack) {
    age.status = CatalogueAge::future;
    age.reason = "dated in the future: setup-timestamp " + catalogue_date_text(when) +
                 " is more than a day after the clock, " + catalogue_date_text(clock);
  } else if (rules.max_age_days > 0 && clock - when > int64_t(rules.max_age_days) * 86400) {
    age.status = CatalogueAge::expired;
    age.reason = "expired: setup-timestamp " + catalogue_date_text(when) + " is more than " +
                 std::to_string(rules.max_age_days) + " days before the clock, " +
                 catalogue_date_text(clock);
  } else if (when < int64_t(rules.root_timestamp)) {
    age.status = rules.allow_older ? CatalogueAge::older_let_through : CatalogueAge::older;
    age.reference = rules.root_timestamp;
    age.reason = "older than the catalogue last used: setup-timestamp " +
                 catalogue_date_text(when) + " is before " +
                 catalogue_date_text(rules.root_timestamp) + " in /etc/setup/timestamp";
  }
  return age;
}

uint32_t catalogue_header_timestamp(io_stream& catalogue) {
  uint32_t stamp = 0;
  std::string line, pending;
  while (next_line(catalogue, line, pending)) {
    if (starts_with(line, "@"))
      break; // the first package: the header is over
    if (starts_with(line, "setup-timestamp:")) {
      stamp = timestamp_value(line);
      break;
    }
  }
  catalogue.seek(0, SEEK_SET);
  return stamp;
}
