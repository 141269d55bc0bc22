// Fetcher through WinINet (the system's Internet settings), loaded at run
// time; for http:// and ftp:// URLs with the "IE" connection type.
#pragma once

#include "net/line_socket.h"
#include "net/netio.h"

class NetIO_IE5 : public NetIO {
public:
  NetIO_IE5(const std::string& url, Questions& questions,
            const PartialCopy& partial = PartialCopy());
  ~NetIO_IE5() override;
  bool is_ready() override { return connection != nullptr; }
  // Reads only what has come (at most `length`), so that a body trickled
  // by the peer meets the low-speed limit; -1 then, with a log line.
  int read_block(char* buffer, int length) override;

  static constexpr int max_credential_retries = 5;

private:
  void close_request();
  void discard_body();

  void* connection = nullptr; // the request handle
  LowSpeedLimit speed;        // of the body being read
};
