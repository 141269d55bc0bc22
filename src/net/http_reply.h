// Parsing of HTTP/1.0 reply lines (no Win32: also built for fuzzing).
#pragma once

#include <cstdint>
#include <string>

// The status code of a status line ("HTTP/1.0 200 OK" -> 200): the first
// word is skipped and a decimal number read. -1 when there is none.
int http_status_code(const char* line);

// True when `line` begins with `name` (e.g. "Location:"), ignoring case.
bool http_header_is(const char* line, const char* name);

// The value of a header line (Location, Content-Range): the text after the
// colon, spaces and tabs skipped.
std::string http_header_value(const char* line);

// The number of a Content-Length line, the decimal number after the first
// word: "Content-Length: 12" gives 12, "Content-Length:12" gives 0 (the
// number is part of the first word). Negative numbers give 0; a number too
// large for 64 bits gives -1.
int64_t http_content_length(const char* line);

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
