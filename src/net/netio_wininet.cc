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

// When a proxy refuses a CONNECT (407) and Wine sends it again with the
// proxy's credentials, it takes any idle connection to the server it finds
// for that, an established tunnel too, and sends the CONNECT inside it. A
// connection becomes idle when its request handle is closed. So https://
// requests that may go through a proxy are sent one at a time, and no such
// handle is closed while one is being sent: a retry then finds no idle
// tunnel that its request would not have taken at its start. The bodies
// still come in parallel.
std::mutex tunnel_lock;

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

// Shows the server's error text in a box; returns it.
std::string show_server_error_text(Questions& questions) {
  DWORD error = 0;
  char text[2000] = "";
  DWORD length = sizeof text;
  WININET(InternetGetLastResponseInfoA)(&error, text, &length);
  plain_box(questions, BoxOwner::none, text, "Internet Error", MB_OK);
  return text;
}

std::string without_line_ends(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n')
      c = ' ';
  while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

// WinINet's own text of an error, from its module (empty when none).
std::string wininet_message(unsigned long error) {
  char* buffer = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                         FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     wininet(), error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  const std::string text =
      length && buffer ? without_line_ends(std::string(buffer, length)) : std::string();
  LocalFree(buffer);
  return text;
}

// "WinINet error N (its text)".
std::string wininet_error(unsigned long error) {
  const std::string text = wininet_message(error);
  return "WinINet error " + std::to_string(error) + (text.empty() ? "" : " (" + text + ")");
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

// The status line of the reply, for the log.
std::string status_line_of(HINTERNET request) {
  std::string head;
  if (!header_text(request, HTTP_QUERY_RAW_HEADERS_CRLF, head))
    return "no status line";
  return without_line_ends(head.substr(0, head.find("\r\n")));
}

// The Location header of a redirect, false when there is none.
bool location_of(HINTERNET request, std::string& location) {
  return header_text(request, HTTP_QUERY_LOCATION, location) && !location.empty();
}

// The reply's Content-Length, -1 without one (or one that is no plain
// decimal number a file could have).
int64_t content_length_of(HINTERNET request) {
  std::string text;
  int64_t length = -1;
  if (!header_text(request, HTTP_QUERY_CONTENT_LENGTH, text) ||
      http_parse_content_length(text, length) != HttpLength::valid)
    return -1;
  return length;
}

// The parts of an http:// or https:// URL that a request is opened with.
struct HttpTarget {
  std::string host, user, password;
  std::string path; // query text and all; "/" when the URL has none
  INTERNET_PORT port = 0;
  bool secure = false;
};

// False for a URL that is not http:// or https://.
bool http_target(const std::string& url, HttpTarget& target) {
  URL_COMPONENTSA parts = {};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
  parts.dwUserNameLength = parts.dwPasswordLength = 1;
  if (!WININET(InternetCrackUrlA)(url.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
    return false;
  auto text = [](const char* start, DWORD length) {
    return start ? std::string(start, length) : std::string();
  };
  target.host = text(parts.lpszHostName, parts.dwHostNameLength);
  target.user = text(parts.lpszUserName, parts.dwUserNameLength);
  target.password = text(parts.lpszPassword, parts.dwPasswordLength);
  target.path = text(parts.lpszUrlPath, parts.dwUrlPathLength) +
                text(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path.empty())
    target.path = "/";
  target.port = parts.nPort;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return true;
}

// The complete pairs go with the request: the server's to the server, the
// proxy's to the proxy.
void set_credentials(HINTERNET request, const UserPassword& server, const UserPassword& proxy) {
  if (server.complete()) {
    set_text_option(request, INTERNET_OPTION_USERNAME, *server.user);
    set_text_option(request, INTERNET_OPTION_PASSWORD, *server.password);
  }
  if (proxy.complete()) {
    set_text_option(request, INTERNET_OPTION_PROXY_USERNAME, *proxy.user);
    set_text_option(request, INTERNET_OPTION_PROXY_PASSWORD, *proxy.password);
  }
}

static_assert(wininet_code::timeout == ERROR_INTERNET_TIMEOUT &&
                  wininet_code::name_not_resolved == ERROR_INTERNET_NAME_NOT_RESOLVED &&
                  wininet_code::cannot_connect == ERROR_INTERNET_CANNOT_CONNECT &&
                  wininet_code::connection_aborted == ERROR_INTERNET_CONNECTION_ABORTED &&
                  wininet_code::connection_reset == ERROR_INTERNET_CONNECTION_RESET &&
                  wininet_code::date_invalid == ERROR_INTERNET_SEC_CERT_DATE_INVALID &&
                  wininet_code::cn_invalid == ERROR_INTERNET_SEC_CERT_CN_INVALID &&
                  wininet_code::invalid_ca == ERROR_INTERNET_INVALID_CA &&
                  wininet_code::client_cert_needed == ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED &&
                  wininet_code::rev_failed == ERROR_INTERNET_SEC_CERT_REV_FAILED &&
                  wininet_code::no_rev == ERROR_INTERNET_SEC_CERT_NO_REV &&
                  wininet_code::revoked == ERROR_INTERNET_SEC_CERT_REVOKED &&
                  wininet_code::invalid_cert == ERROR_INTERNET_SEC_INVALID_CERT &&
                  wininet_code::cert_errors == ERROR_INTERNET_SEC_CERT_ERRORS &&
                  wininet_code::channel_error == ERROR_INTERNET_SECURITY_CHANNEL_ERROR,
              "the cause table's WinINet numbers are wininet.h's");

// The cause of a WinINet error for the user: the connection failures and
// the certificate refusals by kind, any other as the error with its text.
FetchCause wininet_cause(unsigned long error, const std::string& text, const std::string& host) {
  FetchCause cause;
  cause.code = static_cast<long>(error);
  cause.winsock = false;
  cause.host = host;
  cause.detail = text;
  switch (error) {
  case ERROR_INTERNET_NAME_NOT_RESOLVED:
    cause.kind = FetchCause::host_unknown;
    cause.host = host.substr(0, host.rfind(':')); // the name alone
    break;
  case ERROR_INTERNET_CANNOT_CONNECT:
    cause.kind = FetchCause::connect_failed;
    break;
  case ERROR_INTERNET_TIMEOUT:
    cause.kind = FetchCause::no_answer;
    break;
  case ERROR_INTERNET_CONNECTION_ABORTED:
  case ERROR_INTERNET_CONNECTION_RESET:
    cause.kind = FetchCause::closed;
    break;
  case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
    cause.kind = FetchCause::tls_failed;
    break;
  default:
    cause.kind = FetchCause::system_error;
  }
  return cause;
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
    : NetIO(url, asked), through_proxy(route != WinInetRoute::direct), range_offset(partial.offset),
      whole_size(partial.size) {
  if (route == WinInetRoute::proxy)
    proxy_shown = proxy_host + ":" + std::to_string(proxy_port);
  if (range_offset >= whole_size)
    range_offset = 0;
  if (!wininet()) {
    note(questions, BoxOwner::none, IDS_ERR_LOAD_WININET);
    FetchCause why = cause_of(FetchCause::system_error);
    why.detail = "wininet.dll";
    fail_because("wininet.dll cannot be loaded", why);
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
    if (++redirects > max_redirects) {
      fail_because("more than " + std::to_string(max_redirects) + " redirects",
                   cause_of(FetchCause::too_many_redirects));
      return;
    }
    if (const char* reason = redirect_refusal(this->url, target)) {
      log_refused_redirect(this->url, target, reason);
      FetchCause why = cause_of(FetchCause::bad_reply);
      why.detail = reason;
      failure_told(reason, why);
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
  if (ranged)
    flags |= INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
  // What is already known for this origin (or the proxy) goes with each
  // request; a prompt asks only when what was sent is refused.
  for (int retry = 0;; ++retry) {
    open_request(session, flags, range);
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
      // The request goes again on a fresh handle, its credentials set
      // before it is sent: a handle whose CONNECT a proxy refused would
      // send the request meant for the TLS server to the proxy in clear.
      const std::string refusal = status_line_of(connection);
      discard_body();
      close_request();
      int answer = retry >= max_credential_retries ? 2
                   : status == 401                 ? ask_server_credentials()
                                                   : ask_proxy_credentials();
      if (answer != 0) {
        fail_because(refusal, status_cause(refusal));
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
      const std::string refusal = status_line_of(connection);
      fail_because(refusal, status_cause(refusal));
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

// An http:// or https:// URL gets a request handle of its own, with the
// credentials set before anything is sent (an ftp:// one is opened whole).
// Only what was typed for this url's origin goes to its server; the proxy's
// pair goes to the proxy.
void NetIO_WinInet::open_request(void* session, unsigned long flags, const std::string& headers) {
  one_at_a_time = false;
  HttpTarget target;
  if (!http_target(url, target)) {
    connection =
        WININET(InternetOpenUrlA)(session, url.c_str(), headers.empty() ? nullptr : headers.c_str(),
                                  headers.size(), flags, 0);
    return;
  }
  server = WININET(InternetConnectA)(session, target.host.c_str(), target.port,
                                     target.user.empty() ? nullptr : target.user.c_str(),
                                     target.password.empty() ? nullptr : target.password.c_str(),
                                     INTERNET_SERVICE_HTTP, 0, 0);
  if (!server)
    return;
  const UserPassword server_auth = server_pair();
  const UserPassword proxy_auth = proxy_pair();
  const DWORD request_flags = (flags & ~(INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_PASSIVE)) |
                              (target.secure ? INTERNET_FLAG_SECURE : 0);
  const char* accept[] = {"*/*", nullptr}; // as InternetOpenUrl asks
  connection = WININET(HttpOpenRequestA)(server, "GET", target.path.c_str(), nullptr, nullptr,
                                         accept, request_flags, 0);
  if (!connection) {
    close_request_keeping_error();
    return;
  }
  one_at_a_time = target.secure && through_proxy;
  bool sent;
  {
    std::unique_lock<std::mutex> guard(tunnel_lock, std::defer_lock);
    if (one_at_a_time)
      guard.lock();
    set_credentials(connection, server_auth, proxy_auth);
    sent = WININET(HttpSendRequestA)(connection, headers.empty() ? nullptr : headers.c_str(),
                                     headers.size(), nullptr, 0);
  }
  if (!sent)
    close_request_keeping_error();
}

void NetIO_WinInet::report_failure(unsigned long error) {
  if (error == ERROR_INTERNET_EXTENDED_ERROR) {
    const std::string text = show_server_error_text(questions);
    fail_because(wininet_error(error) + ": " + without_line_ends(text),
                 error_cause(error, without_line_ends(text)));
  } else if (const char* reason = tls_failure_reason(error)) {
    log(LOG_NORMAL) << "Secure connection to " << masked_url(url) << " refused: " << reason
                    << " (WinINet error " << error << ")" << end_entry;
    FetchCause why = error_cause(error, reason);
    if (why.kind == FetchCause::system_error)
      why.kind = FetchCause::certificate;
    failure_told(reason, why);
  } else {
    fail_because(wininet_error(error), error_cause(error, wininet_message(error)));
  }
}

FetchCause NetIO_WinInet::status_cause(const std::string& status_line) const {
  FetchCause cause = http_status_cause(status_line);
  cause.proxy = proxy_shown;
  return cause;
}

// On the proxy route the request goes through the proxy: a connection that
// cannot be made is the proxy's.
FetchCause NetIO_WinInet::error_cause(unsigned long error, const std::string& text) const {
  FetchCause cause = wininet_cause(error, text, host_and_port());
  cause.proxy = proxy_shown;
  return cause;
}

std::string NetIO_WinInet::host_and_port() const {
  return port ? host + ":" + std::to_string(port) : host;
}

NetIO_WinInet::~NetIO_WinInet() {
  close_request();
}

void NetIO_WinInet::close_request_keeping_error() {
  const DWORD error = GetLastError();
  close_request();
  SetLastError(error);
}

void NetIO_WinInet::close_request() {
  std::unique_lock<std::mutex> guard(tunnel_lock, std::defer_lock);
  if (one_at_a_time && connection)
    guard.lock();
  if (connection)
    WININET(InternetCloseHandle)(connection);
  connection = nullptr;
  if (server)
    WININET(InternetCloseHandle)(server);
  server = nullptr;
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
    transfer_cause = cause_of(FetchCause::too_slow);
    close_request();
    return -1;
  }
  body_read += count;
  if (count == 0)
    ended_short = declared_length >= 0 && body_read < declared_length;
  return static_cast<int>(count);
}
