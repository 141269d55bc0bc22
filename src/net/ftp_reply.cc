/*
 * Recognises the end of an FTP reply and reads its code and passive-mode port from plain C
 * strings.
 */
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
