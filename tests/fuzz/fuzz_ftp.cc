// FTP reply handling: greeting, login, TYPE, PASV (with leftover 226
// notices and 421 reconnections), SIZE, REST, RETR and the final reply that
// judges the transfer, against peers played from the input, then a second
// file over the kept control connection (or a new one, after a reply that
// put the first out of step).
#include "fuzz_support.h"

#include <string>

#include "fetch_fuzz.h"
#include "net/netio_ftp.h"
#include "scripted_peer.h"

namespace {

// The input's first four bytes are the partial copy of each fetch: the
// bytes on hand and the whole size (0 0: none, and the size unknown, so
// SIZE is asked; an offset below the size sends REST). The rest of the
// input is the peers' script.
PartialCopy take_partial_copy(const uint8_t*& data, size_t& size) {
  PartialCopy partial;
  if (size < 2)
    return partial;
  partial.offset = data[0];
  partial.size = data[1];
  data += 2;
  size -= 2;
  return partial;
}

void fetch(const std::string& url, const PartialCopy& partial) {
  TypedCredentials questions;
  NetIO_FTP fetcher(url, questions, partial);
  if (fetcher.is_ready())
    read_body(fetcher);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  ftp_drop_control_connection();
  const PartialCopy catalogue = take_partial_copy(data, size);
  const PartialCopy archive = take_partial_copy(data, size);
  scripted_peer::load(data, size);
  forget_credentials();
  fetch("ftp://mirror.example/pub/kartova/setup.ini.bz2", catalogue);
  fetch("ftp://mirror.example/pub/kartova/release/x-1.tar.bz2", archive);
  ftp_drop_control_connection();
  return 0;
}
