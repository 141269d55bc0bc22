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
  // fetch (it counts against max_redirects). With a partial copy an HTTP
  // request asks for the rest ("Range: bytes=N-") as our own fetcher does:
  // only a 206 that is exactly the rest continues it, a 200 is read whole,
  // anything else is asked for again without the range. FTP through
  // WinINet always fetches the whole file.
  NetIO_WinInet(const std::string& url, Questions& questions, WinInetRoute route,
                int redirects_taken = 0, const PartialCopy& partial = PartialCopy());
  ~NetIO_WinInet() override;
  bool is_ready() override { return connection != nullptr; }
  // Reads only what has come (at most `length`), so that a body trickled
  // by the peer meets the low-speed limit; -1 then, with a log line.
  int read_block(char* buffer, int length) override;
  bool cut_short() const override { return ended_short; }

  static constexpr int max_credential_retries = 5;

private:
  // AGAIN_WHOLE: the reply did not continue the partial copy.
  enum Outcome { READY, FAILED, REDIRECTED, AGAIN_WHOLE };
  // One request for `url`, with its credential retries; the Location
  // value of a redirect goes to `location`.
  Outcome request(void* session, unsigned long flags, std::string& location);
  // Opens and sends one request for `url` (connection stays null on
  // failure, with the system's last error set).
  void open_request(void* session, unsigned long flags, const std::string& headers);
  void report_failure(unsigned long error);
  // The cause of a refusal with this status line, and the server's name.
  FetchCause status_cause(const std::string& status_line) const;
  std::string host_and_port() const;
  FetchCause error_cause(unsigned long error, const std::string& text) const;
  void close_request();
  void close_request_keeping_error(); // the system's last error stays as it was
  void discard_body();
  // After the head of a 2xx reply to a request with a range: READY when
  // its body is to be read, AGAIN_WHOLE when the whole must be asked for.
  Outcome take_body(unsigned long status);

  const bool through_proxy;     // a route on which a proxy may stand
  std::string proxy_shown;      // "host:port" of the proxy route's proxy, else empty
  bool one_at_a_time = false;   // the request is sent, and closed, under the tunnel lock
  void* server = nullptr;       // the connect handle of an http:// or https:// request
  void* connection = nullptr;   // the request handle
  LowSpeedLimit speed;          // of the body being read
  int64_t range_offset = 0;     // asked for with Range; 0 once the whole is asked for
  int64_t whole_size = 0;       // of the resource whose rest is asked for
  int64_t declared_length = -1; // the reply's Content-Length; -1 without one
  int64_t body_read = 0;
  bool ended_short = false;
};
