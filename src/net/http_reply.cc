#include "net/http_reply.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <strings.h>

namespace {

bool is_space(char c) {
  return isspace(static_cast<unsigned char>(c)) != 0;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The text after the first whitespace-delimited word and the whitespace
// that follows it ("%*s " in scanf terms), or nullptr when there is no word.
const char* after_first_word(const char* line) {
  while (is_space(*line))
    ++line;
  if (!*line)
    return nullptr;
  while (*line && !is_space(*line))
    ++line;
  while (is_space(*line))
    ++line;
  return line;
}

// Reads a decimal number at `text`; nullptr when there is none or it has
// more than 18 digits (beyond any file size, and 64 bits hold it).
const char* read_number(const char* text, int64_t* value) {
  const char* const start = text;
  int64_t number = 0;
  for (; is_digit(*text); ++text) {
    if (text - start == 18)
      return nullptr;
    number = number * 10 + (*text - '0');
  }
  if (text == start)
    return nullptr;
  *value = number;
  return text;
}

} // namespace

int http_status_code(const char* line) {
  const char* digits = after_first_word(line);
  if (!digits || !is_digit(*digits))
    return -1;
  int code = 0;
  for (; is_digit(*digits); ++digits) {
    // No status has more than three digits; longer numbers are no status.
    if (code > 999)
      return -1;
    code = code * 10 + (*digits - '0');
  }
  // A four-digit code leaves the loop before the check there can see it, so it is caught here.
  return code > 999 ? -1 : code;
}

bool http_header_is(const char* line, const char* name) {
  // Compares only as many characters as the name has, so a name without its colon also matches
  // longer headers.
  return strncasecmp(line, name, strlen(name)) == 0;
}

std::string http_header_value(const char* line) {
  const char* colon = strchr(line, ':');
  if (!colon)
    return std::string();
  const char* value = colon + 1;
  while (*value == ' ' || *value == '\t')
    ++value;
  return value;
}

int64_t http_content_length(const char* line) {
  const char* digits = after_first_word(line);
  if (!digits)
    return 0;
  if (*digits == '+')
    ++digits;
  if (!is_digit(*digits))
    return 0;
  int64_t length = 0;
  for (; is_digit(*digits); ++digits) {
    int digit = *digits - '0';
    // Tested before multiplying, so the sum cannot overflow; a number beyond INT64_MAX gives -1,
    // distinct from the 0 for no number.
    if (length > (INT64_MAX - digit) / 10)
      return -1;
    length = length * 10 + digit;
  }
  return length;
}

std::string resolve_location(const std::string& base, const std::string& location) {
  if (location.find("://") != std::string::npos)
    return location;
  size_t sep = base.find("://");
  if (sep == std::string::npos)
    return location;
  // A location such as //host/x takes only the scheme from the base, colon included.
  if (location.compare(0, 2, "//") == 0)
    return base.substr(0, sep + 1) + location;
  size_t path_start = base.find('/', sep + 3);
  std::string origin = path_start == std::string::npos ? base : base.substr(0, path_start);
  if (!location.empty() && location[0] == '/')
    return origin + location;
  std::string base_path = path_start == std::string::npos ? "/" : base.substr(path_start);
  // The query goes first because it may hold slashes: against a base path /a/b?q=/z, location c
  // becomes /a/c.
  base_path.erase(base_path.find_first_of("?#") == std::string::npos
                      ? base_path.size()
                      : base_path.find_first_of("?#"));
  return origin + base_path.substr(0, base_path.rfind('/') + 1) + location;
}

bool http_range_continues(int status, const std::string& content_range, int64_t offset,
                          int64_t size) {
  // Resuming at 100 of 500 bytes needs status 206 and "bytes 100-499/500"; a range that starts
  // elsewhere, ends early or names another total is rejected.
  if (status != 206 || offset <= 0 || offset >= size)
    return false;
  const char* text = content_range.c_str();
  while (is_space(*text))
    ++text;
  if (strncasecmp(text, "bytes", 5) != 0 || !is_space(text[5]))
    return false;
  text += 5;
  while (is_space(*text))
    ++text;
  int64_t first = 0, last = 0, total = 0;
  // Each failed read_number() stops the chain before the null pointer is read.
  if (!(text = read_number(text, &first)) || *text++ != '-' || !(text = read_number(text, &last)) ||
      *text++ != '/' || !(text = read_number(text, &total)))
    return false;
  while (is_space(*text))
    ++text;
  return !*text && first == offset && last == size - 1 && total == size;
}

namespace {

const int64_t day_seconds = 86400;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// Exactly `count` digits at `text` into `value`: the text after them, or
// nullptr.
const char* fixed_digits(const char* text, int count, int* value) {
  *value = 0;
  for (int i = 0; i < count; ++i, ++text) {
    if (!is_digit(*text))
      return nullptr;
    *value = *value * 10 + (*text - '0');
  }
  return text;
}

// `text` begins with `word`: the text after it, or nullptr.
const char* expect(const char* text, const char* word) {
  const size_t length = strlen(word);
  return strncmp(text, word, length) == 0 ? text + length : nullptr;
}

// The month of its three-letter name, from 1; 0 for none.
int month_of(const char* name) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int month = 0; month < 12; ++month)
    if (strncmp(name, months[month], 3) == 0)
      return month + 1;
  return 0;
}

int64_t capped_wait(int64_t seconds) {
  return seconds < 0 ? 0 : seconds > day_seconds ? day_seconds : seconds;
}

} // namespace

int64_t http_date(const std::string& value) {
  static const char* const weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  const char* text = value.c_str();
  bool weekday = false;
  for (const char* name : weekdays)
    weekday = weekday || strncmp(text, name, 3) == 0;
  int day, month, year, hour, minute, second;
  if (!weekday || !(text = expect(text + 3, ", ")) || !(text = fixed_digits(text, 2, &day)) ||
      !(text = expect(text, " ")) || !(month = month_of(text)) || !(text = expect(text + 3, " ")) ||
      !(text = fixed_digits(text, 4, &year)) || !(text = expect(text, " ")) ||
      !(text = fixed_digits(text, 2, &hour)) || !(text = expect(text, ":")) ||
      !(text = fixed_digits(text, 2, &minute)) || !(text = expect(text, ":")) ||
      !(text = fixed_digits(text, 2, &second)) || !(text = expect(text, " GMT")) || *text)
    return -1;
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return -1;
  return days_from_civil(year, month, day) * day_seconds + hour * 3600 + minute * 60 + second;
}

int http_retry_after(const std::string& value, int64_t now) {
  const char* text = value.c_str();
  while (*text == ' ' || *text == '\t')
    ++text;
  std::string trimmed = text;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
    trimmed.pop_back();
  int64_t seconds = 0;
  const char* end = read_number(trimmed.c_str(), &seconds);
  if (end && !*end)
    return static_cast<int>(capped_wait(seconds));
  const int64_t date = http_date(trimmed);
  return date < 0 ? -1 : static_cast<int>(capped_wait(date - now));
}
