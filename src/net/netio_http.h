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
  // With a partial copy, the request asks for the rest ("Range:
  // bytes=N-"); a reply that does not continue it exactly is read whole
  // instead (a 200), or asked for again without the range.
  NetIO_HTTP(const std::string& url, Questions& questions,
             const PartialCopy& partial = PartialCopy());
  bool is_ready() override;
  int read_block(char* buffer, int length) override;
  bool cut_short() const override { return ended_short; }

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
  // After the head of a 2xx reply: whether its body is the one asked for.
  Outcome take_body(int status);

  std::unique_ptr<LineSocket> data_socket;
  int redirects = 0;
  int credential_retries = 0;
  bool slow_logged = false;
  int64_t range_offset = 0; // asked for with Range; 0 once a whole copy is asked for
  int64_t whole_size = 0;   // of the resource whose rest is asked for
  std::string content_range;
  int64_t declared_length = -1;        // the reply's Content-Length; -1 without one
  std::string retry_after, reply_date; // of a reply that refuses for want of room
  int64_t body_read = 0;
  bool ended_short = false;
};
