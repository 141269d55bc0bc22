// HTTP reply handling: the fetcher's whole exchange (interim replies, status
// line, redirects, credential retries, headers, ranges, body) against peers
// played from the input, once on a direct connection and once through the
// proxy for an ftp:// URL. An input that begins with a line
// "RESUME OFFSET/SIZE" has the fetchers continue a partial copy of the
// first OFFSET bytes of SIZE (a Range request); the rest is the script.
#include "fuzz_support.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "fetch_fuzz.h"
#include "net/connection.h"
#include "net/netio_http.h"
#include "scripted_peer.h"

namespace {

const std::string resume_mark = "RESUME ";

// The partial copy an input names, and where its script starts.
PartialCopy partial_copy_of(const uint8_t*& data, size_t& size) {
  PartialCopy partial;
  const std::string text(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
  const size_t end = text.find('\n');
  if (text.compare(0, resume_mark.size(), resume_mark) != 0 || end == std::string::npos)
    return partial;
  const char* numbers = text.c_str() + resume_mark.size();
  char* slash = nullptr;
  partial.offset = strtoll(numbers, &slash, 10);
  if (*slash == '/')
    partial.size = strtoll(slash + 1, nullptr, 10);
  data += end + 1;
  size -= end + 1;
  return partial;
}

void fetch(const uint8_t* data, size_t size, int type, const char* url,
           const PartialCopy& partial) {
  scripted_peer::load(data, size);
  connection_type = type;
  proxy_host = "proxy.example";
  proxy_port = 3128;
  forget_credentials();
  TypedCredentials questions;
  NetIO_HTTP fetcher(url, questions, partial);
  // A continued copy is of the resource asked for, from where it stopped.
  if (fetcher.resumed_at &&
      (fetcher.resumed_at != partial.offset || fetcher.expected_size != partial.size))
    __builtin_trap();
  if (fetcher.is_ready())
    read_body(fetcher);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  const PartialCopy partial = partial_copy_of(data, size);
  fetch(data, size, CONNECTION_DIRECT, "http://mirror.example:8080/kartova/setup.ini", partial);
  fetch(data, size, CONNECTION_PROXY, "ftp://mirror.example/pub/kartova/setup.ini.bz2", partial);
  return 0;
}
