// FTP reply handling: greeting, login, TYPE, PASV (with leftover 226
// notices and 421 reconnections) and RETR against peers played from the
// input, then a second file over the kept control connection.
#include "fuzz_support.h"

#include <string>

#include "fetch_fuzz.h"
#include "net/netio_ftp.h"
#include "scripted_peer.h"

namespace {

void fetch(const std::string& url) {
  TypedCredentials questions;
  NetIO_FTP fetcher(url, questions);
  if (fetcher.is_ready())
    read_body(fetcher);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  ftp_drop_control_connection();
  scripted_peer::load(data, size);
  forget_credentials();
  fetch("ftp://mirror.example/pub/kartova/setup.ini.bz2");
  fetch("ftp://mirror.example/pub/kartova/release/x-1.tar.bz2");
  ftp_drop_control_connection();
  return 0;
}
