// HTTP reply handling: the fetcher's whole exchange (status line, redirects,
// credential retries, headers, body) against peers played from the input,
// once on a direct connection and once through the proxy for an ftp:// URL.
#include "fuzz_support.h"

#include <memory>

#include "fetch_fuzz.h"
#include "net/connection.h"
#include "net/netio_http.h"
#include "scripted_peer.h"

namespace {

void fetch(const uint8_t* data, size_t size, int type, const char* url) {
  scripted_peer::load(data, size);
  connection_type = type;
  proxy_host = "proxy.example";
  proxy_port = 3128;
  forget_credentials();
  TypedCredentials questions;
  NetIO_HTTP fetcher(url, questions);
  if (fetcher.is_ready())
    read_body(fetcher);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  fetch(data, size, CONNECTION_DIRECT, "http://mirror.example:8080/kartova/setup.ini");
  fetch(data, size, CONNECTION_PROXY, "ftp://mirror.example/pub/kartova/setup.ini.bz2");
  return 0;
}
