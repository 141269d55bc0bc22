// The three credential prompts (proxy, web server, FTP server), asked
// through the fetcher's Questions. No window code here.
#include "net/netio.h"

#include "startup/log.h"

namespace {

// Cancel in a prompt ends the program.
std::function<int(UserPassword&)> prompt(Questions& questions, Credentials which) {
  return [&questions, which](UserPassword& pair) {
    int answer = questions.ask_credentials(which, pair.user, pair.password);
    if (answer == 1)
      LogSingleton::get_instance().exit(1);
    return answer;
  };
}

UserPassword taken(const SharedPair::Copy& copy, unsigned& seen) {
  seen = copy.version;
  return copy.pair;
}

} // namespace

UserPassword NetIO::server_pair() {
  return taken(server_credentials.read(url), server_seen);
}

UserPassword NetIO::proxy_pair() {
  return taken(proxy_credentials.read(), proxy_seen);
}

UserPassword NetIO::ftp_pair() {
  return taken(ftp_credentials.read(url), ftp_seen);
}

int NetIO::ask_proxy_credentials() {
  return proxy_credentials.renew(proxy_seen, false, prompt(questions, Credentials::proxy));
}

int NetIO::ask_server_credentials() {
  return server_credentials.of(url).renew(server_seen, false,
                                          prompt(questions, Credentials::server));
}

int NetIO::ask_ftp_credentials() {
  return ftp_credentials.of(url).renew(
      ftp_seen, true,
      ftp_auth_enabled ? prompt(questions, Credentials::ftp)
                       : std::function<int(UserPassword&)>([](UserPassword&) { return 2; }));
}
