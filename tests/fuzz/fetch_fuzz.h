// Shared pieces of the fetcher fuzz targets (HTTP, FTP).
#pragma once

#include <cstddef>

#include "net/connection.h"
#include "net/credentials.h"
#include "net/netio.h"
#include "startup/unattended.h"

// The fetchers' questions: each prompt answered OK with fixed credentials,
// as a user who types them would (so the retries after 401, 407, 500 and
// 530 are reached); boxes get the unattended answers.
class TypedCredentials : public Questions {
public:
  int ask(const Box& box) override { return boxes.ask(box); }
  int ask_credentials(Credentials which, std::optional<std::string>& user,
                      std::optional<std::string>& password) override {
    user = which == Credentials::proxy ? "proxyuser"
           : which == Credentials::ftp ? "ftpuser"
                                       : "user";
    password = which == Credentials::proxy ? "proxysecret"
               : which == Credentials::ftp ? "ftpsecret"
                                           : "secret";
    return 0;
  }

private:
  UnattendedQuestions boxes;
};

// Reads the body in changing block sizes, up to a bound: a peer may send
// without end.
inline void read_body(NetIO& fetcher) {
  char buffer[4096];
  size_t total = 0;
  for (int got;
       total < (1u << 20) && (got = fetcher.read_block(buffer, 1 + total % sizeof buffer)) > 0;)
    total += size_t(got);
}

// No credentials from an earlier input.
inline void forget_credentials() {
  server_credentials.clear();
  proxy_credentials.set({});
  ftp_credentials.clear();
}
