#include "net/ftp_reply.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool ftp_is_last_reply_line(const char* line) {
  return isdigit(static_cast<unsigned char>(line[0])) && strlen(line) >= 4 && line[3] == ' ';
}

int ftp_reply_code(const char* line) {
  int code = 0;
  while (isdigit(static_cast<unsigned char>(*line)) && code < 100000)
    code = code * 10 + (*line++ - '0');
  return code;
}

bool ftp_parse_pasv(const char* line, int address[4], int* port) {
  if (strlen(line) < 3)
    return false;
  // Skipping three characters keeps the reply code's own digits from being taken as the first
  // address number.
  const char* p = line + 3;
  while (*p && !isdigit(static_cast<unsigned char>(*p)))
    ++p;
  if (!*p)
    return false;
  int n[6];
  if (sscanf(p, "%d,%d,%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) != 6)
    return false;
  for (int v : n)
    if (v < 0 || v > 255)
      return false;
  // The port comes high byte first: 4,1 gives 4 * 256 + 1 = 1025.
  for (int i = 0; i < 4; ++i)
    address[i] = n[i];
  *port = n[4] * 256 + n[5];
  return *port != 0;
}

namespace {

// The decimal number at `text` up to its first non-digit (at least one
// digit, below 2^62); the end goes to `end`.
bool parse_count(const char* text, int64_t* count, const char** end) {
  int64_t value = 0;
  const char* p = text;
  for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
    if (value > (INT64_C(1) << 62) / 10)
      return false;
    value = value * 10 + (*p - '0');
  }
  if (p == text)
    return false;
  *count = value;
  *end = p;
  return true;
}

} // namespace

bool ftp_parse_size(const char* line, int64_t* size) {
  if (strncmp(line, "213 ", 4) != 0)
    return false;
  int64_t value;
  const char* end;
  if (!parse_count(line + 4, &value, &end))
    return false;
  while (*end == ' ')
    ++end;
  if (*end)
    return false;
  *size = value;
  return true;
}

bool ftp_parse_announced_size(const char* line, int64_t* size) {
  for (const char* open = strchr(line, '('); open; open = strchr(open + 1, '(')) {
    int64_t value;
    const char* end;
    if (parse_count(open + 1, &value, &end) && strncmp(end, " bytes", 6) == 0) {
      *size = value;
      return true;
    }
  }
  return false;
}
