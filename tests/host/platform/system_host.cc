// Host stand-ins for the Win32 side of the message helpers (startup/system.cc):
// the string table's texts in UTF-8 (an id without a literal text stands for
// itself), the C library's error texts,
// debugger output to standard error. The boxes themselves are the program's
// own: the unattended answers, or whatever Questions a test passes.
#include "startup/msg.h"

#include "host_strings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string load_string(int string_id) {
  for (int i = 0; i < host_string_count; ++i)
    if (host_strings[i].id == string_id)
      return host_strings[i].text;
  return "string " + std::to_string(string_id);
}

std::string box_pattern(int string_id) {
  return load_string(string_id);
}

std::string system_error_text(unsigned long code) {
  return strerror(int(code));
}

// Debugger output: to standard error when KARTOVA_DEBUG is set.
void debug_print(const char* pattern, ...) {
  static const bool wanted = getenv("KARTOVA_DEBUG") != nullptr;
  if (!wanted)
    return;
  va_list args;
  va_start(args, pattern);
  vfprintf(stderr, pattern, args);
  va_end(args);
  fputc('\n', stderr);
}
