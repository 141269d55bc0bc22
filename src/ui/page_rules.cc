#include "ui/page_rules.h"

#include <cctype>
#include <climits>

#include "dialog_ids.h"
#include "startup/state.h"
#include "ui/threebar_messages.h"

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

int download_or_install_task(int source) {
  return source == SOURCE_LOCALDIR ? APP_START_INSTALL : APP_START_DOWNLOAD;
}

int unattended_activation_result(int answer, bool& unattended) {
  switch (answer) {
  case -2:
    unattended = false;
    return 0;
  case -1:
    return 0;
  case 0:
    return -1;
  default:
    return answer;
  }
}

int catalogue_done_page(long answer, bool express, int source) {
  if (answer == 1)
    return express ? IDD_EXPRESS : IDD_CHOOSE;
  return source == SOURCE_LOCALDIR ? IDD_SOURCE : IDD_SITE;
}
