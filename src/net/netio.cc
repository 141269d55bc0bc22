// The fetcher base: URL splitting and the helpers every fetcher shares.
// No Win32 here (the prompts and the factory live in their own files).
#include "net/netio.h"

#include <ctime>

#include "net/http_reply.h"
#include "net/line_socket.h"
#include "net/url_rules.h"
#include "startup/log.h"

// Splitting here lets derived constructors use host, port and path from their first line.
NetIO::NetIO(const std::string& url, Questions& asked) : questions(asked) {
  split_url(url);
}

int NetIO::read_block(char*, int) {
  return 0;
}

void NetIO::fail_because(const std::string& reason, const FetchCause& why) {
  if (failure.empty()) {
    failure = reason;
    cause = why;
  }
}

void NetIO::failure_told(const std::string& reason, const FetchCause& why) {
  if (failure.empty()) {
    failure = reason;
    cause = why;
    failure_logged = true;
  }
}

void log_fetch_failure(const std::string& url, const NetIO* fetcher) {
  if (fetcher && fetcher->failure_logged)
    return;
  std::string why = !fetcher                   ? "no fetcher for this URL and connection type"
                    : fetcher->failure.empty() ? "no usable reply"
                                               : fetcher->failure;
  if (fetcher && fetcher->url != url)
    why += " (at " + masked_url(fetcher->url) + ")";
  log(LOG_NORMAL) << "Fetch of " << masked_url(url) << " failed: " << why << end_entry;
}

void NetIO::split_url(const std::string& new_url) {
  // The size belonged to the previous URL.
  expected_size = 0;
  url = new_url;
  UrlParts parts = split_url_parts(url);
  scheme = std::move(parts.scheme);
  host = std::move(parts.host);
  port = parts.port;
  path = std::move(parts.path);
}

std::string base64_user_password(const std::string& user, const std::string& password) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string in = user + ":" + password;
  std::string out;
  // Rounds up to whole groups of three: 5 bytes give 8 characters.
  out.reserve((in.size() + 2) / 3 * 4);
  for (size_t i = 0; i < in.size(); i += 3) {
    size_t left = in.size() - i;
    // Packs up to three bytes into 24 bits and cuts them into four 6-bit indexes: "a:b" gives 24,
    // 19, 41, 34, so "YTpi". The unsigned cast keeps bytes above 127 from setting higher bits.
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
  // The added 999 rounds up to whole seconds: 1500 ms is logged as 2 s.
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
  // A colon after the '@' belongs to the port, so there is no password to hide.
  if (colon == std::string::npos || colon > at)
    return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

bool breaks_protocol_line(const std::string& text) {
  // The explicit length 3 keeps the NUL in the set; without it the string would end before that
  // byte.
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

ServerBusy server_busy(const std::string& retry_after, const std::string& date) {
  const int64_t reply_time = http_date(date);
  const int64_t now = reply_time >= 0 ? reply_time : static_cast<int64_t>(time(nullptr));
  ServerBusy busy;
  busy.refused = true;
  busy.retry_after_s = retry_after.empty() ? -1 : http_retry_after(retry_after, now);
  return busy;
}
