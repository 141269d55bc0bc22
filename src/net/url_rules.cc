#include "net/url_rules.h"

#include <cctype>
#include <strings.h>

#include "net/netio.h"
#include "startup/log.h"

namespace {

std::string lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Expects the scheme in lower case, as url_origin passes it; an unknown scheme gives 0, which then
// stands as ":0" in the origin.
int default_port(const std::string& scheme) {
  if (scheme == "http")
    return 80;
  if (scheme == "https")
    return 443;
  if (scheme == "ftp")
    return 21;
  return 0;
}

} // namespace

UrlParts split_url_parts(const std::string& url) {
  UrlParts parts;
  size_t sep = url.find("://");
  if (sep == std::string::npos) {
    parts.path = url;
    return parts;
  }
  parts.scheme = url.substr(0, sep);
  size_t host_start = sep + 3;
  size_t host_end = url.find_first_of(":/", host_start);
  if (host_end == std::string::npos) {
    parts.host = url.substr(host_start);
    return parts;
  }
  parts.host = url.substr(host_start, host_end - host_start);
  size_t path_start = host_end;
  if (url[host_end] == ':') {
    size_t digit = host_end + 1;
    while (digit < url.size() && isdigit(static_cast<unsigned char>(url[digit]))) {
      // Saturate instead of overflowing on absurd port texts.
      if (parts.port < 100000)
        parts.port = parts.port * 10 + (url[digit] - '0');
      ++digit;
    }
    path_start = url.find('/', host_end + 1);
    if (path_start == std::string::npos)
      return parts;
  }
  parts.path = url.substr(path_start);
  return parts;
}

// A plain "host" or "host:port" is written with the port always; any other
// authority (a user:password@ part, a query or backslash in it) is kept as
// written, so that it only ever matches itself, however a parser reads it.
std::string url_origin(const std::string& url) {
  size_t sep = url.find("://");
  if (sep == std::string::npos)
    return std::string();
  const std::string scheme = lower(url.substr(0, sep));
  const size_t start = sep + 3;
  const size_t end = url.find('/', start);
  const std::string authority =
      lower(url.substr(start, end == std::string::npos ? std::string::npos : end - start));
  if (authority.find_first_of("@?#\\ ") != std::string::npos)
    return scheme + "://" + authority;
  const UrlParts parts = split_url_parts(url);
  const int port = parts.port ? parts.port : default_port(scheme);
  return scheme + "://" + lower(parts.host) + ":" + std::to_string(port);
}

bool is_https_url(const std::string& url) {
  // The comparison ends at the terminating NUL, so a shorter text is simply unequal.
  return strncasecmp(url.c_str(), "https://", 8) == 0;
}

const char* redirect_refusal(const std::string& from, const std::string& to) {
  if (is_https_url(from) && !is_https_url(to))
    return "an https:// resource is never fetched on over a connection without TLS";
  return nullptr;
}

void log_refused_redirect(const std::string& from, const std::string& to, const char* reason) {
  log(LOG_NORMAL) << "Refused redirect from " << masked_url(from) << " to " << masked_url(to)
                  << ": " << reason << end_entry;
}
