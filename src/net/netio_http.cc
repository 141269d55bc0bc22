#include "net/netio_http.h"

#include "net/connection.h"
#include "net/credentials.h"
#include "net/http_reply.h"
#include "net/url_rules.h"
#include "startup/log.h"

namespace {

std::string proxy_address() {
  return proxy_host + ":" + std::to_string(proxy_port);
}

} // namespace

NetIO_HTTP::NetIO_HTTP(const std::string& original_url, Questions& asked,
                       const PartialCopy& partial)
    : NetIO(original_url, asked), range_offset(partial.offset), whole_size(partial.size) {
  if (range_offset >= whole_size)
    range_offset = 0;
  std::string request_url = original_url;
  for (;;) {
    if (port == 0)
      port = 80;
    // Request line and headers are built from outside text (catalogue URLs,
    // redirects, typed credentials); nothing may add lines of its own.
    if (breaks_protocol_line(connection_type == CONNECTION_PROXY ? request_url : path) ||
        breaks_protocol_line(host)) {
      fail_because("the URL holds a line end", cause_of(FetchCause::bad_url));
      return;
    }
    if (connection_type == CONNECTION_PROXY)
      data_socket.reset(new LineSocket(proxy_host, proxy_port));
    else
      data_socket.reset(new LineSocket(host, port));
    if (!data_socket->is_open()) {
      FetchCause why = data_socket->failure_cause();
      if (connection_type == CONNECTION_PROXY)
        why.proxy = proxy_address();
      fail_because(connection_type == CONNECTION_PROXY
                       ? "through the proxy: " + data_socket->failure()
                       : data_socket->failure(),
                   why);
      data_socket.reset();
      return;
    }
    send_request(request_url);
    // The whole reply head must come within the time limit, however the
    // peer paces it.
    data_socket->set_deadline(socket_time_limit_ms);
    int status = 0;
    HttpHead head;
    if (!read_final_head(status, head))
      return;
    if (handle_status(status, head, request_url) == DONE) {
      if (data_socket)
        data_socket->clear_deadline();
      return;
    }
    data_socket.reset();
  }
}

void NetIO_HTTP::send_request(const std::string& request_url) {
  const bool via_proxy = connection_type == CONNECTION_PROXY;
  const std::string& target = via_proxy ? request_url : path;
  // The server's credentials only go to the origin they were typed for.
  const UserPassword server_auth = server_pair();
  const UserPassword proxy_auth = proxy_pair();
  // What the last reply's head said is not this reply's.
  expected_size = 0;
  declared_length = -1;
  content_range.clear();
  data_socket->send_formatted("GET %s HTTP/1.0\r\n", target.empty() ? "/" : target.c_str());
  if (port == 80)
    data_socket->send_formatted("Host: %s\r\n", host.c_str());
  else
    data_socket->send_formatted("Host: %s:%d\r\n", host.c_str(), port);
  if (server_auth.complete())
    data_socket->send_formatted(
        "Authorization: Basic %s\r\n",
        base64_user_password(*server_auth.user, *server_auth.password).c_str());
  // The proxy's pair goes to the proxy only, never to a server reached directly.
  if (via_proxy && proxy_auth.complete())
    data_socket->send_formatted(
        "Proxy-Authorization: Basic %s\r\n",
        base64_user_password(*proxy_auth.user, *proxy_auth.password).c_str());
  if (range_offset > 0)
    data_socket->send_formatted("Range: bytes=%s-\r\n", std::to_string(range_offset).c_str());
  data_socket->send_formatted("\r\n");
}

bool NetIO_HTTP::read_final_head(int& status, HttpHead& head) {
  for (int interim = 0;; ++interim) {
    char* line = data_socket->read_line();
    if (!line) {
      // Nothing came back at all: a failed fetch, not an empty resource.
      if (data_socket->deadline_passed()) {
        refuse("no status line within the time limit");
        return false;
      }
      const std::string& error = data_socket->failure();
      fail_because(!error.empty() ? error
                   : interim      ? "the connection closed after an interim reply"
                                  : "the connection closed without a reply",
                   !error.empty() ? data_socket->failure_cause() : cause_of(FetchCause::closed));
      data_socket.reset();
      return false;
    }
    if (data_socket->last_line_cut()) {
      refuse("status line too long");
      return false;
    }
    status = http_status_code(line);
    if (status < 0) {
      refuse("no status code in the status line");
      return false;
    }
    status_line = line;
    if (status < 100) {
      refuse("status code out of range");
      return false;
    }
    // Nothing here asks to switch protocols.
    if (status == 101) {
      refuse("101 Switching Protocols to a protocol not asked for");
      return false;
    }
    if (status >= 200)
      return read_head(head);
    if (interim == max_interim_replies) {
      refuse("too many interim replies");
      return false;
    }
    HttpHead interim_head;
    if (!read_head(interim_head))
      return false;
  }
}

// Header lines up to the empty line (or the end of the connection). The
// pieces of a line longer than the socket's buffer are one line: only its
// first piece is looked at, and none of them ends the head.
bool NetIO_HTTP::read_head(HttpHead& head) {
  int lines = 0;
  bool continued = false;
  while (char* line = data_socket->read_line()) {
    const bool piece = continued;
    continued = data_socket->last_line_cut();
    if (!*line && !piece)
      return true;
    if (++lines > max_header_lines) {
      refuse("too many header lines");
      return false;
    }
    if (piece)
      continue;
    if (const char* reason = head.add_line(line)) {
      refuse(reason);
      return false;
    }
  }
  if (data_socket->deadline_passed()) {
    refuse("reply head not complete within the time limit");
    return false;
  }
  return true;
}

NetIO_HTTP::Outcome NetIO_HTTP::handle_status(int status, const HttpHead& head,
                                              std::string& request_url) {
  if (status >= 300 && status <= 399 && !head.location.empty()) {
    if (++redirects > max_redirects) {
      fail_because("more than " + std::to_string(max_redirects) + " redirects",
                   cause_of(FetchCause::too_many_redirects));
      return fail();
    }
    std::string target = resolve_location(url, head.location);
    if (is_https_url(target)) {
      // TLS is WinINet's: the fetch goes on through a fetcher of its own.
      continue_at = target;
      redirects_taken = redirects;
      return fail();
    }
    split_url(target);
    request_url = target;
    return RETRY;
  }
  if (status == 401 || status == 407) {
    const std::string& challenge = status == 401 ? head.www_authenticate : head.proxy_authenticate;
    const std::string detail = challenge.empty() ? std::string()
                               : status == 401   ? ", WWW-Authenticate: " + challenge
                                                 : ", Proxy-Authenticate: " + challenge;
    if (++credential_retries > max_credential_retries)
      return fail_with_status(detail);
    int answer = status == 401 ? ask_server_credentials() : ask_proxy_credentials();
    if (answer != 0)
      return fail_with_status(detail);
    return RETRY;
  }
  if (status == 500 && connection_type == CONNECTION_PROXY && url.compare(0, 6, "ftp://") == 0 &&
      ++credential_retries <= max_credential_retries) {
    ask_ftp_credentials();
    const UserPassword typed = ftp_pair();
    if (typed.complete()) {
      request_url = "ftp://" + *typed.user + ":" + *typed.password + "@" + url.substr(6);
      return RETRY;
    }
  }
  // The range lies beyond what the server has: the copy starts over.
  if (status == 416 && range_offset > 0) {
    range_offset = 0;
    return RETRY;
  }
  if (status == 503 || status == 429) {
    busy = server_busy(head.retry_after, head.date);
    return fail_with_status();
  }
  if (status > 299)
    return fail_with_status(status <= 399 ? " without a Location" : "");
  // Chunks are no body for an HTTP/1.0 request.
  if (head.transfer_encoded)
    return refuse("Transfer-Encoding in a reply to an HTTP/1.0 request");
  declared_length = head.content_length;
  expected_size = declared_length > 0 ? declared_length : 0;
  content_range = head.content_range;
  return take_body(status);
}

NetIO_HTTP::Outcome NetIO_HTTP::take_body(int status) {
  if (range_offset == 0)
    return DONE;
  if (http_range_continues(status, content_range, range_offset, whole_size)) {
    resumed_at = range_offset;
    expected_size = whole_size;
    return DONE;
  }
  // A 200 brings the whole resource; any other part is of no use, and the
  // whole is asked for.
  if (status == 200)
    return DONE;
  range_offset = 0;
  return RETRY;
}

NetIO_HTTP::Outcome NetIO_HTTP::fail() {
  data_socket.reset();
  return DONE;
}

NetIO_HTTP::Outcome NetIO_HTTP::fail_with_status(const std::string& detail) {
  std::string reason = status_line + detail;
  FetchCause why = http_status_cause(status_line);
  if (connection_type == CONNECTION_PROXY) {
    reason += " (through the proxy " + proxy_address() + ")";
    why.proxy = proxy_address();
  }
  fail_because(reason, why);
  return fail();
}

NetIO_HTTP::Outcome NetIO_HTTP::refuse(const char* reason) {
  log(LOG_NORMAL) << "Refused HTTP reply from " << masked_url(url) << ": " << reason << end_entry;
  FetchCause why = cause_of(FetchCause::bad_reply);
  why.detail = reason;
  failure_told(reason, why);
  return fail();
}

bool NetIO_HTTP::is_ready() {
  return data_socket && data_socket->is_open();
}

int NetIO_HTTP::read_block(char* buffer, int length) {
  if (!data_socket)
    return -1;
  int count = data_socket->read_bytes(buffer, length);
  if (count > 0)
    body_read += count;
  else if (count == 0)
    ended_short = declared_length >= 0 && body_read < declared_length;
  if (count < 0 && data_socket->too_slow() && !slow_logged) {
    slow_logged = true;
    log_transfer_too_slow(url);
    transfer_cause = cause_of(FetchCause::too_slow);
  }
  return count;
}
