#include "net/netio_http.h"

#include "net/connection.h"
#include "net/credentials.h"
#include "net/http_reply.h"
#include "net/url_rules.h"
#include "startup/log.h"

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
        breaks_protocol_line(host))
      return;
    if (connection_type == CONNECTION_PROXY)
      data_socket.reset(new LineSocket(proxy_host, proxy_port));
    else
      data_socket.reset(new LineSocket(host, port));
    if (!data_socket->is_open()) {
      data_socket.reset();
      return;
    }
    send_request(request_url);
    // The whole reply head must come within the time limit, however the
    // peer paces it.
    data_socket->set_deadline(socket_time_limit_ms);
    char* status_line = data_socket->read_line();
    if (!status_line) {
      // Nothing came back at all: a failed fetch, not an empty resource.
      if (data_socket->deadline_passed())
        refuse("no status line within the time limit");
      data_socket.reset();
      return;
    }
    if (data_socket->last_line_cut()) {
      refuse("status line too long");
      return;
    }
    int status = http_status_code(status_line);
    if (status < 0) {
      refuse("no status code in the status line");
      return;
    }
    if (handle_status(status, request_url) == DONE) {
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
  const UserPassword* server_auth = server_credentials.to_send(url);
  const bool with_proxy_auth = proxy_user && proxy_password;
  // What the last reply's head said is not this reply's.
  expected_size = 0;
  declared_length = -1;
  content_range.clear();
  data_socket->send_formatted("GET %s HTTP/1.0\r\n", target.empty() ? "/" : target.c_str());
  if (port == 80)
    data_socket->send_formatted("Host: %s\r\n", host.c_str());
  else
    data_socket->send_formatted("Host: %s:%d\r\n", host.c_str(), port);
  if (server_auth)
    data_socket->send_formatted(
        "Authorization: Basic %s\r\n",
        base64_user_password(*server_auth->user, *server_auth->password).c_str());
  if (with_proxy_auth)
    data_socket->send_formatted("Proxy-Authorization: Basic %s\r\n",
                                base64_user_password(*proxy_user, *proxy_password).c_str());
  if (range_offset > 0)
    data_socket->send_formatted("Range: bytes=%s-\r\n", std::to_string(range_offset).c_str());
  data_socket->send_formatted("\r\n");
}

NetIO_HTTP::Outcome NetIO_HTTP::handle_status(int status, std::string& request_url) {
  if (status >= 300 && status <= 399) {
    int lines = 0;
    bool continued = false;
    while (char* line = data_socket->read_line()) {
      if (++lines > max_header_lines)
        return refuse("too many header lines");
      const bool piece = continued;
      continued = data_socket->last_line_cut();
      if (piece || !http_header_is(line, "Location:"))
        continue;
      if (++redirects > max_redirects)
        return fail();
      std::string target = resolve_location(url, http_header_value(line));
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
    if (data_socket->deadline_passed())
      return refuse("reply head not complete within the time limit");
  }
  if (status == 401 || status == 407) {
    if (++credential_retries > max_credential_retries)
      return fail();
    int answer = status == 401 ? ask_server_credentials() : ask_proxy_credentials();
    if (answer != 0)
      return fail();
    return RETRY;
  }
  if (status == 500 && connection_type == CONNECTION_PROXY && url.compare(0, 6, "ftp://") == 0 &&
      ++credential_retries <= max_credential_retries) {
    ask_ftp_credentials();
    const UserPassword& typed = ftp_credentials.of(url);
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
    read_headers(); // for its Retry-After and Date
    busy = server_busy(retry_after, reply_date);
    return fail();
  }
  if (status > 299)
    return fail();
  if (read_headers() == DONE && data_socket)
    return take_body(status);
  return DONE;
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

NetIO_HTTP::Outcome NetIO_HTTP::refuse(const char* reason) {
  log(LOG_NORMAL) << "Refused HTTP reply from " << masked_url(url) << ": " << reason << end_entry;
  return fail();
}

// Header lines up to the empty line (or the end of the connection). The
// pieces of a line longer than the socket's buffer are one line: only its
// first piece is looked at, and none of them ends the head.
NetIO_HTTP::Outcome NetIO_HTTP::read_headers() {
  int lines = 0;
  bool continued = false;
  while (char* line = data_socket->read_line()) {
    const bool piece = continued;
    continued = data_socket->last_line_cut();
    if (!*line && !piece)
      return DONE;
    if (++lines > max_header_lines)
      return refuse("too many header lines");
    if (piece)
      continue;
    if (http_header_is(line, "Content-Range:"))
      content_range = http_header_value(line);
    if (http_header_is(line, "Retry-After:"))
      retry_after = http_header_value(line);
    if (http_header_is(line, "Date:"))
      reply_date = http_header_value(line);
    if (!http_header_is(line, "Content-Length:"))
      continue;
    expected_size = http_content_length(line);
    if (expected_size < 0)
      return refuse("Content-Length out of range");
    declared_length = expected_size;
  }
  if (data_socket->deadline_passed())
    return refuse("reply head not complete within the time limit");
  return DONE;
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
  }
  return count;
}
