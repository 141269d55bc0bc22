// The credential prompts of the fetchers, answered without a window: OK
// with fixed credentials, as a user who types them would.
#include "net/netio.h"

int NetIO::ask_server_credentials(HWND) {
  server_user = "user";
  server_password = "secret";
  return 0;
}

int NetIO::ask_proxy_credentials(HWND) {
  proxy_user = "proxyuser";
  proxy_password = "proxysecret";
  return 0;
}

int NetIO::ask_ftp_credentials(HWND) {
  if (!ftp_auth_enabled)
    return 2;
  ftp_user = "ftpuser";
  ftp_password = "ftpsecret";
  return 0;
}
