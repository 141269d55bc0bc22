#include "net/netio_wininet.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <mutex>

#include "net/connection.h"
#include "net/credentials.h"
#include "net/http_reply.h"
#include "net/url_rules.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/options.h"
#include "string_ids.h"

namespace {

HMODULE wininet() {
  static const HMODULE module = LoadLibraryA("wininet.dll");
  return module;
}

template <typename F> F lookup(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(wininet(), name)));
}

// Each WinINet function is resolved by name on its first call.
#define WININET(name)                                                                              \
  (*[] {                                                                                           \
    static const auto function = lookup<decltype(&name)>(#name);                                   \
    return function;                                                                               \
  }())

// One session per route, opened by its first fetch and shared by the
// fetchers after it; the proxy route's is opened anew when the proxy
// setting changed (the old one stays open: a fetch on another thread may
// still be using it). Fetchers on several threads find or open their
// session under the lock.
struct Session {
  HINTERNET handle = nullptr;
  std::string proxy; // "host:port" of the proxy route
};
Session sessions[3];
bool attempted_connect = false;
std::mutex session_lock;

// WinINet follows no redirect itself (see the header).
const DWORD system_flags = INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_PASSIVE |
                           INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_AUTO_REDIRECT;
// The direct and proxy connection types keep nothing in the system's cache
// and take nothing from it, like our own fetchers.
const DWORD own_route_flags = system_flags | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;

void set_text_option(HINTERNET handle, DWORD option, const std::string& value) {
  WININET(InternetSetOptionA)(handle, option, const_cast<char*>(value.c_str()), value.size());
}

// Connecting, sending and each receive end after the socket time limit, as
// with our own fetchers (WinINet's defaults are far longer). Set on the
// session, they hold for every request opened from it.
void set_time_limits(HINTERNET session) {
  DWORD ms = socket_time_limit_ms;
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                       INTERNET_OPTION_RECEIVE_TIMEOUT})
    WININET(InternetSetOptionA)(session, option, &ms, sizeof ms);
}

// WinINet's own limit of connections to one server must not hold back
// the download's parallel fetches, which are never more than that.
void allow_parallel_fetches() {
  DWORD most = static_cast<DWORD>(static_cast<int>(ConnectionsOption));
  for (DWORD option :
       {INTERNET_OPTION_MAX_CONNS_PER_SERVER, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER})
    WININET(InternetSetOptionA)(nullptr, option, &most, sizeof most);
}

HINTERNET session_for(WinInetRoute route) {
  std::lock_guard<std::mutex> guard(session_lock);
  Session& session = sessions[static_cast<int>(route)];
  const std::string proxy =
      route == WinInetRoute::proxy ? proxy_host + ":" + std::to_string(proxy_port) : "";
  if (session.handle && session.proxy == proxy) {
    set_time_limits(session.handle);
    return session.handle;
  }
  if (!attempted_connect) {
    WININET(InternetAttemptConnect)(0);
    allow_parallel_fetches();
    attempted_connect = true;
  }
  const DWORD access = route == WinInetRoute::system   ? INTERNET_OPEN_TYPE_PRECONFIG
                       : route == WinInetRoute::direct ? INTERNET_OPEN_TYPE_DIRECT
                                                       : INTERNET_OPEN_TYPE_PROXY;
  session.handle = WININET(InternetOpenA)("Kartova Setup", access,
                                          proxy.empty() ? nullptr : proxy.c_str(), nullptr, 0);
  session.proxy = proxy;
  if (session.handle)
    set_time_limits(session.handle);
  return session.handle;
}

void show_server_error_text(Questions& questions) {
  DWORD error = 0;
  char text[2000] = "";
  DWORD length = sizeof text;
  WININET(InternetGetLastResponseInfoA)(&error, text, &length);
  plain_box(questions, BoxOwner::none, text, "Internet Error", MB_OK);
}

// The text of a reply header (HTTP_QUERY_*), false when there is none.
bool header_text(HINTERNET request, DWORD info, std::string& text) {
  std::string value(2048, '\0');
  for (int tries = 0; tries < 2; ++tries) {
    DWORD size = value.size();
    if (WININET(HttpQueryInfoA)(request, info, &value[0], &size, nullptr)) {
      value.resize(size);
      text = value;
      return true;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
      return false;
    value.assign(size + 1, '\0');
  }
  return false;
}

// The Location header of a redirect, false when there is none.
bool location_of(HINTERNET request, std::string& location) {
  return header_text(request, HTTP_QUERY_LOCATION, location) && !location.empty();
}

// The reply's Content-Length, -1 without one (or one that is no plain
// decimal number a file could have).
int64_t content_length_of(HINTERNET request) {
  std::string text;
  if (!header_text(request, HTTP_QUERY_CONTENT_LENGTH, text) || text.empty() || text.size() > 18 ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoll(text);
}

// The log text of a WinINet error that refused a server's certificate or
// the secure connection, or nullptr for other errors.
const char* tls_failure_reason(unsigned long error) {
  switch (error) {
  case ERROR_INTERNET_INVALID_CA:
    return "the certificate is untrusted (no trusted root issued it)";
  case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    return "the certificate is untrusted (or its revocation could not be checked)";
  case ERROR_INTERNET_SEC_CERT_NO_REV:
    return "the certificate's revocation could not be checked";
  case ERROR_INTERNET_SEC_CERT_REVOKED:
    return "the certificate has been revoked";
  case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    return "the certificate is for another host name";
  case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    return "the certificate has expired or is not yet valid";
  case ERROR_INTERNET_SEC_INVALID_CERT:
  case ERROR_INTERNET_SEC_CERT_ERRORS:
    return "the certificate is invalid";
  case ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED:
    return "the server asks for a client certificate";
  case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
    return "the TLS handshake failed";
  default:
    return nullptr;
  }
}

} // namespace

NetIO_WinInet::NetIO_WinInet(const std::string& url, Questions& asked, WinInetRoute route,
                             int redirects_taken, const PartialCopy& partial)
    : NetIO(url, asked), range_offset(partial.offset), whole_size(partial.size) {
  if (range_offset >= whole_size)
    range_offset = 0;
  if (!wininet()) {
    note(questions, BoxOwner::none, IDS_ERR_LOAD_WININET);
    return;
  }
  HINTERNET session = session_for(route);
  const DWORD flags = route == WinInetRoute::system ? system_flags : own_route_flags;
  for (int redirects = redirects_taken;;) {
    std::string location;
    const Outcome outcome = request(session, flags, location);
    if (outcome == AGAIN_WHOLE) {
      range_offset = 0;
      continue;
    }
    if (outcome != REDIRECTED)
      return;
    const std::string target = resolve_location(this->url, location);
    if (++redirects > max_redirects)
      return;
    if (const char* reason = redirect_refusal(this->url, target)) {
      log_refused_redirect(this->url, target, reason);
      return;
    }
    split_url(target);
  }
}

NetIO_WinInet::Outcome NetIO_WinInet::request(void* session, unsigned long flags,
                                              std::string& location) {
  // Only HTTP takes a range here; the system's cache has no part of it.
  const bool ranged = range_offset > 0 && scheme != "ftp";
  const std::string range =
      ranged ? "Range: bytes=" + std::to_string(range_offset) + "-\r\n" : std::string();
  connection = WININET(InternetOpenUrlA)(
      session, url.c_str(), ranged ? range.c_str() : nullptr, range.size(),
      ranged ? flags | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE : flags, 0);
  // What is already known for this origin (or the proxy) is tried once
  // before a prompt asks.
  bool server_tried = false, proxy_tried = false;
  for (int retry = 0;; ++retry) {
    if (retry > 0 && !resend_with_credentials()) {
      DWORD error = GetLastError();
      close_request();
      SetLastError(error);
    }
    if (!connection) {
      report_failure(GetLastError());
      return FAILED;
    }
    DWORD type = 0, size = sizeof type;
    if (!WININET(InternetQueryOptionA)(connection, INTERNET_OPTION_HANDLE_TYPE, &type, &size) ||
        (type != INTERNET_HANDLE_TYPE_CONNECT_HTTP && type != INTERNET_HANDLE_TYPE_HTTP_REQUEST))
      return READY;
    DWORD status = 0;
    size = sizeof status;
    if (!WININET(HttpQueryInfoA)(connection, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                                 &status, &size, nullptr))
      return READY;
    if (status == 401 || status == 407) {
      discard_body();
      bool& tried = status == 401 ? server_tried : proxy_tried;
      const bool known =
          status == 401 ? server_credentials.to_send(url) != nullptr : proxy_user && proxy_password;
      int answer = retry >= max_credential_retries ? 2
                   : known && !tried               ? 0
                   : status == 401                 ? ask_server_credentials()
                                                   : ask_proxy_credentials();
      tried = true;
      if (answer != 0) {
        close_request();
        return FAILED;
      }
      continue;
    }
    if (status >= 300 && status <= 399 && location_of(connection, location)) {
      close_request();
      return REDIRECTED;
    }
    // The range lies beyond what the server has: the copy starts over.
    if (status == 416 && ranged) {
      close_request();
      return AGAIN_WHOLE;
    }
    if (status == 503 || status == 429) {
      std::string retry_after, date;
      header_text(connection, HTTP_QUERY_RETRY_AFTER, retry_after);
      header_text(connection, HTTP_QUERY_DATE, date);
      busy = server_busy(retry_after, date);
    }
    if (status > 299) {
      close_request();
      return FAILED;
    }
    declared_length = content_length_of(connection);
    return ranged ? take_body(status) : READY;
  }
}

NetIO_WinInet::Outcome NetIO_WinInet::take_body(unsigned long status) {
  std::string content_range;
  header_text(connection, HTTP_QUERY_CONTENT_RANGE, content_range);
  if (http_range_continues(static_cast<int>(status), content_range, range_offset, whole_size)) {
    resumed_at = range_offset;
    expected_size = whole_size;
    return READY;
  }
  // A 200 brings the whole resource; any other part is of no use.
  if (status == 200)
    return READY;
  close_request();
  return AGAIN_WHOLE;
}

// Only what was typed for this url's origin goes to its server; the proxy's
// pair goes to the proxy.
bool NetIO_WinInet::resend_with_credentials() {
  if (const UserPassword* typed = server_credentials.to_send(url)) {
    set_text_option(connection, INTERNET_OPTION_USERNAME, *typed->user);
    set_text_option(connection, INTERNET_OPTION_PASSWORD, *typed->password);
  }
  if (proxy_user && proxy_password) {
    set_text_option(connection, INTERNET_OPTION_PROXY_USERNAME, *proxy_user);
    set_text_option(connection, INTERNET_OPTION_PROXY_PASSWORD, *proxy_password);
  }
  return WININET(HttpSendRequestA)(connection, nullptr, 0, nullptr, 0);
}

void NetIO_WinInet::report_failure(unsigned long error) {
  if (error == ERROR_INTERNET_EXTENDED_ERROR)
    show_server_error_text(questions);
  else if (const char* reason = tls_failure_reason(error))
    log(LOG_NORMAL) << "Secure connection to " << masked_url(url) << " refused: " << reason
                    << " (WinINet error " << error << ")" << end_entry;
}

NetIO_WinInet::~NetIO_WinInet() {
  close_request();
}

void NetIO_WinInet::close_request() {
  if (connection)
    WININET(InternetCloseHandle)(connection);
  connection = nullptr;
}

void NetIO_WinInet::discard_body() {
  char scratch[1024];
  while (read_block(scratch, sizeof scratch) > 0)
    ;
  speed = LowSpeedLimit();
  body_read = 0;
  ended_short = false;
}

int NetIO_WinInet::read_block(char* buffer, int length) {
  if (!connection)
    return -1;
  const LowSpeedLimit::Clock::time_point start = LowSpeedLimit::Clock::now();
  DWORD available = 0, count = 0;
  if (!WININET(InternetQueryDataAvailable)(connection, &available, 0, 0))
    return -1;
  if (available > 0 &&
      !WININET(InternetReadFile)(connection, buffer, std::min<DWORD>(available, length), &count))
    return -1;
  if (!speed.count(LowSpeedLimit::Clock::now() - start, count)) {
    log_transfer_too_slow(url);
    close_request();
    return -1;
  }
  body_read += count;
  if (count == 0)
    ended_short = declared_length >= 0 && body_read < declared_length;
  return static_cast<int>(count);
}
