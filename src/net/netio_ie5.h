// Fetcher through WinINet (the system's Internet settings), loaded at run
// time; for http:// and ftp:// URLs with the "IE" connection type.
//
// Redirects are followed here, not by WinINet, so that what was typed for
// one origin is never sent on to another, and an https:// resource never
// continues over plain http://.
#pragma once

#include "net/line_socket.h"
#include "net/netio.h"

class NetIO_IE5 : public NetIO {
public:
  NetIO_IE5(const std::string& url, Questions& questions);
  ~NetIO_IE5() override;
  bool is_ready() override { return connection != nullptr; }
  // Reads only what has come (at most `length`), so that a body trickled
  // by the peer meets the low-speed limit; -1 then, with a log line.
  int read_block(char* buffer, int length) override;

  static constexpr int max_credential_retries = 5;

private:
  enum Outcome { READY, FAILED, REDIRECTED };
  // One request for `url`, with its credential retries; the Location
  // value of a redirect goes to `location`.
  Outcome request(std::string& location);
  bool resend_with_credentials();
  void close_request();
  void discard_body();

  void* connection = nullptr; // the request handle
  LowSpeedLimit speed;        // of the body being read
};
