// The program's string table for the host build (made from res/strings.rc
// by cmake/host_strings.py): the texts in UTF-8.
#pragma once

struct HostString {
  int id;
  const char* text;
};
extern const HostString host_strings[];
extern const int host_string_count;
