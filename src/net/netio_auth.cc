// The three credential prompts (proxy, web server, FTP server), asked
// through the fetcher's Questions. No window code here.
#include "net/netio.h"

#include "net/credentials.h"
#include "startup/log.h"

namespace {

// Cancel in a prompt ends the program.
int ask(Questions& questions, Credentials which, std::optional<std::string>& user,
        std::optional<std::string>& password) {
  int answer = questions.ask_credentials(which, user, password);
  if (answer == 1)
    LogSingleton::get_instance().exit(1);
  return answer;
}

} // namespace

int NetIO::ask_proxy_credentials() {
  return ask(questions, Credentials::proxy, proxy_user, proxy_password);
}

int NetIO::ask_server_credentials() {
  UserPassword& pair = server_credentials.of(url);
  return ask(questions, Credentials::server, pair.user, pair.password);
}

int NetIO::ask_ftp_credentials() {
  UserPassword& pair = ftp_credentials.of(url);
  pair = UserPassword();
  if (!ftp_auth_enabled)
    return 2;
  return ask(questions, Credentials::ftp, pair.user, pair.password);
}
