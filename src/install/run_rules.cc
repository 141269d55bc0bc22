#include "install/run_rules.h"

#include <cctype>
#include <climits>

#include "net/connection.h"
#include "startup/state.h"

namespace {
bool is_separator(char c) {
  return c == '\\' || c == '/';
}
bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
} // namespace

bool root_is_absolute(const std::string& root) {
  return root.size() >= 3 && is_ascii_letter(root[0]) && root[1] == ':' && is_separator(root[2]);
}

bool root_is_drive_top(const std::string& root) {
  for (size_t i = 0; i + 1 < root.size(); ++i)
    if (is_separator(root[i]) && !is_separator(root[i + 1]))
      return false;
  return true;
}

bool parse_proxy_option(const std::string& value, std::string& host, int& port) {
  size_t colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size())
    return false;
  host = value.substr(0, colon);
  long long number = 0;
  size_t i = colon + 1;
  if (!isdigit(static_cast<unsigned char>(value[i])))
    return true;
  for (; i < value.size() && isdigit(static_cast<unsigned char>(value[i])); ++i)
    number = number > INT_MAX / 10 ? INT_MAX : number * 10 + (value[i] - '0');
  port = number > INT_MAX ? INT_MAX : static_cast<int>(number);
  return true;
}

int initial_source(bool download_option, bool local_install_option, bool network_install_option,
                   int saved_source) {
  if (download_option)
    return SOURCE_DOWNLOAD;
  if (local_install_option)
    return SOURCE_LOCALDIR;
  if (network_install_option)
    return SOURCE_NETINST;
  return saved_source ? saved_source : SOURCE_NETINST;
}

const char* source_log_name(int source) {
  switch (source) {
  case SOURCE_DOWNLOAD:
    return "download";
  case SOURCE_NETINST:
    return "network install";
  default:
    return "from cwd";
  }
}

const char* connection_log_name(int type) {
  switch (type) {
  case CONNECTION_IE5:
    return "IE5";
  case CONNECTION_DIRECT:
    return "Direct";
  default:
    return "Proxy";
  }
}
