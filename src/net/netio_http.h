// HTTP/1.0 fetcher: one GET per connection, direct or through the proxy;
// the body is read until the server closes the connection. A redirect to
// https:// ends it not ready with continue_at set (the factory goes on
// through WinINet).
#pragma once

#include <memory>

#include "net/line_socket.h"
#include "net/netio.h"

class NetIO_HTTP : public NetIO {
public:
  NetIO_HTTP(const std::string& url, Questions& questions);
  bool is_ready() override;
  int read_block(char* buffer, int length) override;

  // Credential prompts answered in one fetch (its redirects: max_redirects).
  static constexpr int max_credential_retries = 5;
  // Header lines read after one status line: a peer that never stops
  // sending them fails the fetch instead of holding it for ever.
  static constexpr int max_header_lines = 1000;

private:
  enum Outcome { DONE, RETRY };
  void send_request(const std::string& request_url);
  Outcome handle_status(int status, std::string& request_url);
  Outcome fail();
  // Fails the fetch with a log line naming what was wrong with the reply.
  Outcome refuse(const char* reason);
  Outcome read_headers();

  std::unique_ptr<LineSocket> data_socket;
  int redirects = 0;
  int credential_retries = 0;
  bool slow_logged = false;
};
