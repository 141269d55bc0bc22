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

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back()))
    text.remove_suffix(1);
  return text;
}

// A plain decimal number of up to 18 digits; false for anything else.
bool parse_decimal(std::string_view text, int64_t& value, bool& too_large) {
  if (text.empty())
    return false;
  int64_t number = 0;
  for (char c : text) {
    if (!is_digit(c))
      return false;
    if (number > (INT64_MAX - (c - '0')) / 10) {
      too_large = true;
      return false;
    }
    number = number * 10 + (c - '0');
  }
  value = number;
  return true;
}

void append_listed(std::string& list, std::string_view value) {
  if (value.empty())
    return;
  if (!list.empty())
    list += ", ";
  list.append(value);
}

} // namespace

bool http_split_field(std::string_view line, HttpField& field) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos)
    return false;
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && is_blank(name.back()))
    name.remove_suffix(1);
  if (name.empty())
    return false;
  for (char c : name)
    if (is_space(c) || static_cast<unsigned char>(c) < 0x21 || c == 0x7f)
      return false;
  field.name = name;
  field.value = trimmed(line.substr(colon + 1));
  return true;
}

bool http_field_is(std::string_view name, const char* wanted) {
  return name.size() == strlen(wanted) && strncasecmp(name.data(), wanted, name.size()) == 0;
}

HttpLength http_parse_content_length(std::string_view value, int64_t& length) {
  bool seen = false;
  int64_t first = 0;
  for (;;) {
    const size_t comma = value.find(',');
    int64_t number = 0;
    bool too_large = false;
    if (!parse_decimal(trimmed(value.substr(0, comma)), number, too_large))
      return too_large ? HttpLength::too_large : HttpLength::invalid;
    if (seen && number != first)
      return HttpLength::invalid;
    first = number;
    seen = true;
    if (comma == std::string_view::npos)
      break;
    value.remove_prefix(comma + 1);
  }
  length = first;
  return HttpLength::valid;
}

int http_retry_after(std::string_view value) {
  int64_t seconds = 0;
  bool too_large = false;
  if (parse_decimal(value, seconds, too_large))
    return seconds > INT32_MAX ? INT32_MAX : static_cast<int>(seconds);
  return too_large ? INT32_MAX : -1;
}

const char* HttpHead::add_line(std::string_view line) {
  if (!line.empty() && is_blank(line.front())) {
    // An obsolete line folding: the previous field's value goes on.
    if (last_was_length)
      return "Content-Length folded over lines";
    if (last_value && !trimmed(line).empty())
      last_value->append(" ").append(trimmed(line));
    return nullptr;
  }
  last_value = nullptr;
  last_was_length = false;
  HttpField field;
  if (!http_split_field(line, field))
    return nullptr;
  if (http_field_is(field.name, "Content-Length")) {
    last_was_length = true;
    return take_length(field.value);
  }
  if (http_field_is(field.name, "Transfer-Encoding")) {
    transfer_encoded = true;
  } else if (http_field_is(field.name, "Retry-After")) {
    retry_after = http_retry_after(field.value);
  } else if (http_field_is(field.name, "Content-Range")) {
    if (content_range.empty())
      content_range = field.value;
    last_value = &content_range;
  } else if (http_field_is(field.name, "Location")) {
    if (location.empty())
      location = field.value;
    last_value = &location;
  } else if (http_field_is(field.name, "WWW-Authenticate")) {
    append_listed(www_authenticate, field.value);
    last_value = &www_authenticate;
  } else if (http_field_is(field.name, "Proxy-Authenticate")) {
    append_listed(proxy_authenticate, field.value);
    last_value = &proxy_authenticate;
  }
  return nullptr;
}

const char* HttpHead::take_length(std::string_view value) {
  int64_t length = 0;
  switch (http_parse_content_length(value, length)) {
  case HttpLength::too_large:
    return "Content-Length out of range";
  case HttpLength::invalid:
    return "Content-Length not a number";
  case HttpLength::valid:
    break;
  }
  if (content_length >= 0 && content_length != length)
    return "conflicting Content-Length values";
  content_length = length;
  return nullptr;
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
