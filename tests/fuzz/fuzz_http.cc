// HTTP reply handling: the fetcher's whole exchange (status line, redirects,
// credential retries, headers, body) against peers played from the input,
// once on a direct connection and once through the proxy for an ftp:// URL.
#include "fuzz_support.h"

#include <memory>

#include "net/connection.h"
#include "net/netio_http.h"
#include "scripted_peer.h"

namespace {

void fetch(const uint8_t* data, size_t size, int type, const char* url) {
  scripted_peer::load(data, size);
  connection_type = type;
  proxy_host = "proxy.example";
  proxy_port = 3128;
  server_user.reset();
  server_password.reset();
  proxy_user.reset();
  proxy_password.reset();
  ftp_user.reset();
  ftp_password.reset();
  NetIO_HTTP fetcher(url);
  if (!fetcher.is_ready())
    return;
  char buffer[4096];
  size_t total = 0;
  // A peer may send without end: the body is read up to a bound.
  for (int got;
       total < (1u << 20) && (got = fetcher.read_block(buffer, 1 + total % sizeof buffer)) > 0;)
    total += size_t(got);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  fetch(data, size, CONNECTION_DIRECT, "http://mirror.example:8080/kartova/setup.ini");
  fetch(data, size, CONNECTION_PROXY, "ftp://mirror.example/pub/kartova/setup.ini.bz2");
  return 0;
}
