// The fetcher base: URL splitting and the helpers every fetcher shares.
// No Win32 here (the prompts and the factory live in their own files).
#include "net/netio.h"

#include <cctype>

#include "net/line_socket.h"
#include "startup/log.h"

std::optional<std::string> server_user, server_password;
std::optional<std::string> proxy_user, proxy_password;
std::optional<std::string> ftp_user, ftp_password;

NetIO::NetIO(const std::string& url, Questions& asked) : questions(asked) {
  split_url(url);
}

int NetIO::read_block(char*, int) {
  return 0;
}

void NetIO::split_url(const std::string& new_url) {
  expected_size = 0;
  url = new_url;
  scheme.clear();
  host.clear();
  port = 0;
  path.clear();

  size_t sep = url.find("://");
  if (sep == std::string::npos) {
    path = url;
    return;
  }
  scheme = url.substr(0, sep);
  size_t host_start = sep + 3;
  size_t host_end = url.find_first_of(":/", host_start);
  if (host_end == std::string::npos) {
    host = url.substr(host_start);
    return;
  }
  host = url.substr(host_start, host_end - host_start);
  size_t path_start = host_end;
  if (url[host_end] == ':') {
    size_t digit = host_end + 1;
    while (digit < url.size() && isdigit(static_cast<unsigned char>(url[digit]))) {
      // Saturate instead of overflowing on absurd port texts.
      if (port < 100000)
        port = port * 10 + (url[digit] - '0');
      ++digit;
    }
    path_start = url.find('/', host_end + 1);
    if (path_start == std::string::npos)
      return;
  }
  path = url.substr(path_start);
}

std::string base64_user_password(const std::string& user, const std::string& password) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string in = user + ":" + password;
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  for (size_t i = 0; i < in.size(); i += 3) {
    size_t left = in.size() - i;
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (left > 1)
      v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (left > 2)
      v |= static_cast<unsigned char>(in[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += left > 1 ? alphabet[(v >> 6) & 63] : '=';
    out += left > 2 ? alphabet[v & 63] : '=';
  }
  return out;
}

void log_transfer_too_slow(const std::string& url) {
  log(LOG_NORMAL) << "Transfer from " << masked_url(url) << " too slow: fewer than "
                  << LowSpeedLimit::bytes << " bytes in " << (socket_time_limit_ms + 999) / 1000
                  << " s" << end_entry;
}

std::string masked_url(const std::string& url) {
  size_t sep = url.find("://");
  if (sep == std::string::npos)
    return url;
  size_t auth_start = sep + 3;
  size_t auth_end = url.find_first_of("/?#", auth_start);
  size_t at = url.rfind('@', auth_end == std::string::npos ? std::string::npos : auth_end);
  if (at == std::string::npos || at < auth_start)
    return url;
  size_t colon = url.find(':', auth_start);
  if (colon == std::string::npos || colon > at)
    return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

bool breaks_protocol_line(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}
