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
  return code > 999 ? -1 : code;
}

bool http_header_is(const char* line, const char* name) {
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
  if (location.compare(0, 2, "//") == 0)
    return base.substr(0, sep + 1) + location;
  size_t path_start = base.find('/', sep + 3);
  std::string origin = path_start == std::string::npos ? base : base.substr(0, path_start);
  if (!location.empty() && location[0] == '/')
    return origin + location;
  std::string base_path = path_start == std::string::npos ? "/" : base.substr(path_start);
  base_path.erase(base_path.find_first_of("?#") == std::string::npos
                      ? base_path.size()
                      : base_path.find_first_of("?#"));
  return origin + base_path.substr(0, base_path.rfind('/') + 1) + location;
}

bool http_range_continues(int status, const std::string& content_range, int64_t offset,
                          int64_t size) {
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
  if (!(text = read_number(text, &first)) || *text++ != '-' || !(text = read_number(text, &last)) ||
      *text++ != '/' || !(text = read_number(text, &total)))
    return false;
  while (is_space(*text))
    ++text;
  return !*text && first == offset && last == size - 1 && total == size;
}

int http_retry_after(const std::string& value) {
  const char* text = value.c_str();
  while (*text == ' ' || *text == '\t')
    ++text;
  int64_t seconds = 0;
  text = read_number(text, &seconds);
  if (!text)
    return -1;
  while (*text == ' ' || *text == '\t')
    ++text;
  if (*text)
    return -1;
  return seconds > 86400 ? 86400 : static_cast<int>(seconds);
}
