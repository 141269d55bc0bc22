// Parsing of HTTP/1.0 reply lines (no Win32: also built for fuzzing).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The status code of a status line ("HTTP/1.0 200 OK" -> 200): the first
// word is skipped and a decimal number read. -1 when there is none.
int http_status_code(const char* line);

// One header field line, "name: value": the name runs to the colon (white
// space before the colon is dropped, as a proxy would), the value has the
// spaces and tabs around it dropped. False for a line that is no field: no
// colon, an empty name, or a name with white space inside.
struct HttpField {
  std::string_view name;
  std::string_view value;
};
bool http_split_field(std::string_view line, HttpField& field);

// Whether a field name is `wanted`, ignoring case.
bool http_field_is(std::string_view name, const char* wanted);

// A Content-Length value: one decimal number, or a list of the same number
// ("12, 12", which a proxy may make of repeated fields).
enum class HttpLength { valid, invalid, too_large };
HttpLength http_parse_content_length(std::string_view value, int64_t& length);

// The fields of a reply head that the client reads, taken line by line from
// the status line's next line to the empty one: Content-Length,
// Content-Range, Location, WWW-Authenticate, Proxy-Authenticate,
// Retry-After, Date and Transfer-Encoding. Names in any case, values without the white space
// around them; a continuation line (one that starts with white space)
// continues the field before it.
class HttpHead {
public:
  // Takes one line of the head; the reason the reply must be refused, or
  // nullptr. A length that is not one number, or two lengths that differ,
  // leave nothing to tell a whole body from a piece of it.
  const char* add_line(std::string_view line);

  int64_t content_length = -1; // -1 without one
  std::string content_range;
  std::string location;
  std::string www_authenticate;   // the challenges of all its fields, joined by ", "
  std::string proxy_authenticate; // the same for the proxy's
  std::string retry_after;        // as given (server_busy reads it)
  std::string date;               // the reply's Date, for a Retry-After date
  bool transfer_encoded = false;  // a Transfer-Encoding field came

private:
  const char* take_length(std::string_view value);
  // The value the last field went to (continuation lines go on there), or
  // nullptr when it is not kept.
  std::string* last_value = nullptr;
  bool last_was_length = false;
};

// The time an HTTP-date in its preferred form names ("Sun, 06 Nov 1994
// 08:49:37 GMT"), in seconds since 1970; -1 for any other text.
int64_t http_date(const std::string& text);

// The seconds a Retry-After value asks to wait: its delta-seconds ("120"),
// or from `now` (seconds since 1970: the reply's Date, else the local
// clock) to its HTTP-date (0 when that has passed); at most a day. -1 when
// it is neither (the caller's own back-off applies).
int http_retry_after(const std::string& value, int64_t now);

// The absolute URL a redirect names: `location` itself when it has "://",
// else resolved against `base` ("/x" against its scheme and authority,
// "//h/x" against its scheme, anything else against its directory).
std::string resolve_location(const std::string& base, const std::string& location);

// Whether the reply to a request with "Range: bytes=OFFSET-" continues a
// partial copy of the first `offset` bytes of a resource of `size` bytes:
// only a 206 whose Content-Range value (the text after the colon) is
// "bytes OFFSET-LAST/SIZE" with LAST = size - 1. Anything else (a 200, a
// range that starts elsewhere, another or unknown total) means the copy
// must start over from byte 0.
bool http_range_continues(int status, const std::string& content_range, int64_t offset,
                          int64_t size);
