// What the fetchers decide from a URL's text alone: its parts, the origin
// credentials belong to, and which redirects may be followed. No Win32 here
// (also built on the host).
#pragma once

#include <string>

struct UrlParts {
  std::string scheme; // empty when the URL has no "://"
  std::string host;
  int port = 0;     // 0 when the URL names none
  std::string path; // with its leading '/', query text and all
};

// The parts of a URL: the scheme before "://", the host up to the first ':'
// or '/', a decimal port after a ':', the path from the next '/'. A text
// without "://" is all path.
UrlParts split_url_parts(const std::string& url);

// The origin credentials typed for `url` belong to: its scheme and host in
// lower case and its port, the scheme's default when the URL names none
// ("http://Mirror.example/x" -> "http://mirror.example:80"). A user:password@
// part is not part of the host. Empty for a text without "://".
std::string url_origin(const std::string& url);

// True for an https:// URL (the scheme in any letter case).
bool is_https_url(const std::string& url);

// Why a redirect from `from` to `to` must not be followed, or nullptr when
// it may be: an https:// resource never continues over a connection without
// TLS (http://, ftp:// or anything else).
const char* redirect_refusal(const std::string& from, const std::string& to);

// Logs the refusal of a redirect (the URLs masked).
void log_refused_redirect(const std::string& from, const std::string& to, const char* reason);
