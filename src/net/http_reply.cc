#include "net/http_reply.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

int http_status_code(const char* line) {
  int code = -1;
  if (sscanf(line, "%*s %d", &code) != 1)
    return -1;
  return code;
}

bool http_header_is(const char* line, const char* name) {
  return strncasecmp(line, name, strlen(name)) == 0;
}

std::string http_location_value(const char* line) {
  const char* colon = strchr(line, ':');
  if (!colon)
    return std::string();
  const char* value = colon + 1;
  while (*value == ' ' || *value == '\t')
    ++value;
  return value;
}

int http_content_length(const char* line) {
  int length = 0;
  if (sscanf(line, "%*s %d", &length) != 1 || length < 0)
    return 0;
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
