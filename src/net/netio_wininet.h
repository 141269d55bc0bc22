// Fetcher through WinINet, loaded at run time: http:// and ftp:// URLs with
// the "IE" connection type (the system's Internet settings), and https://
// URLs in every connection type, as TLS and its certificate checks are the
// system's. Certificates are always verified (trusted root, host name,
// validity; revocation as far as the system checks it); nothing here can
// turn that off.
//
// Redirects are followed here, not by WinINet, so that what was typed for
// one origin is never sent on to another, and an https:// resource never
// continues over plain http://.
#pragma once

#include "net/line_socket.h"
#include "net/netio.h"

// How a WinINet session reaches servers.
enum class WinInetRoute {
  system, // the system's Internet settings (the "IE" connection type)
  direct, // no proxy
  proxy,  // the proxy of the connection settings (proxy_host:proxy_port)
};

class NetIO_WinInet : public NetIO {
public:
  // `redirects_taken`: redirects another fetcher already followed for this
  // fetch (it counts against max_redirects).
  NetIO_WinInet(const std::string& url, Questions& questions, WinInetRoute route,
                int redirects_taken = 0);
  ~NetIO_WinInet() override;
  bool is_ready() override { return connection != nullptr; }
  // Reads only what has come (at most `length`), so that a body trickled
  // by the peer meets the low-speed limit; -1 then, with a log line.
  int read_block(char* buffer, int length) override;

  static constexpr int max_credential_retries = 5;

private:
  enum Outcome { READY, FAILED, REDIRECTED };
  // One request for `url`, with its credential retries; the Location
  // value of a redirect goes to `location`.
  Outcome request(void* session, unsigned long flags, std::string& location);
  bool resend_with_credentials();
  void report_failure(unsigned long error);
  void close_request();
  void discard_body();

  void* connection = nullptr; // the request handle
  LowSpeedLimit speed;        // of the body being read
};
