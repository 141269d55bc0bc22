#include "net/netio_http.h"

#include "net/connection.h"
#include "net/http_reply.h"

namespace {

bool both_present(const std::optional<std::string>& user,
                  const std::optional<std::string>& password) {
  return user && password;
}

} // namespace

NetIO_HTTP::NetIO_HTTP(const std::string& original_url) : NetIO(original_url) {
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
    char* status_line = data_socket->read_line();
    if (!status_line) {
      // Nothing came back at all: a failed fetch, not an empty resource.
      data_socket.reset();
      return;
    }
    int status = http_status_code(status_line);
    if (handle_status(status, original_url, request_url) == DONE)
      return;
    data_socket.reset();
  }
}

void NetIO_HTTP::send_request(const std::string& request_url) {
  const bool via_proxy = connection_type == CONNECTION_PROXY;
  const std::string& target = via_proxy ? request_url : path;
  const bool with_server_auth = both_present(server_user, server_password);
  const bool with_proxy_auth = both_present(proxy_user, proxy_password);
  data_socket->send_formatted("GET %s HTTP/1.0\r\n", target.empty() ? "/" : target.c_str());
  if (port == 80)
    data_socket->send_formatted("Host: %s\r\n", host.c_str());
  else
    data_socket->send_formatted("Host: %s:%d\r\n", host.c_str(), port);
  if (with_server_auth)
    data_socket->send_formatted("Authorization: Basic %s\r\n",
                                base64_user_password(*server_user, *server_password).c_str());
  if (with_proxy_auth)
    data_socket->send_formatted("Proxy-Authorization: Basic %s\r\n",
                                base64_user_password(*proxy_user, *proxy_password).c_str());
  data_socket->send_formatted("\r\n");
}

NetIO_HTTP::Outcome NetIO_HTTP::handle_status(int status, const std::string& original_url,
                                              std::string& request_url) {
  if (status >= 300 && status <= 399) {
    int lines = 0;
    while (char* line = data_socket->read_line()) {
      if (++lines > max_header_lines)
        return fail();
      if (!http_header_is(line, "Location:"))
        continue;
      if (++redirects > max_redirects)
        return fail();
      std::string target = resolve_location(url, http_location_value(line));
      split_url(target);
      request_url = target;
      return RETRY;
    }
  }
  if (status == 401 || status == 407) {
    if (++credential_retries > max_credential_retries)
      return fail();
    int answer = status == 401 ? ask_server_credentials(nullptr) : ask_proxy_credentials(nullptr);
    if (answer != 0)
      return fail();
    return RETRY;
  }
  if (status == 500 && connection_type == CONNECTION_PROXY &&
      original_url.compare(0, 6, "ftp://") == 0 && ++credential_retries <= max_credential_retries) {
    ask_ftp_credentials(nullptr);
    if (both_present(ftp_user, ftp_password)) {
      request_url = "ftp://" + *ftp_user + ":" + *ftp_password + "@" + original_url.substr(6);
      return RETRY;
    }
  }
  if (status < 0 || status > 299)
    return fail();
  if (!read_headers())
    return fail();
  return DONE;
}

NetIO_HTTP::Outcome NetIO_HTTP::fail() {
  data_socket.reset();
  return DONE;
}

bool NetIO_HTTP::read_headers() {
  int lines = 0;
  while (char* line = data_socket->read_line()) {
    if (!*line)
      break;
    if (++lines > max_header_lines)
      return false;
    if (http_header_is(line, "Content-Length:"))
      expected_size = http_content_length(line);
  }
  return true;
}

bool NetIO_HTTP::is_ready() {
  return data_socket && data_socket->is_open();
}

int NetIO_HTTP::read_block(char* buffer, int length) {
  if (!data_socket)
    return -1;
  return data_socket->read_bytes(buffer, length);
}
