// The three credential prompts (proxy, web server, FTP server).
#include <windows.h>

#include "net/netio.h"
#include "dialog_ids.h"
#include "startup/log.h"
#include "startup/state.h"
#include "ui/dialog.h"

namespace {

struct CredentialPair {
  std::optional<std::string>* user;
  std::optional<std::string>* password;
  bool filling;
};

void read_box(HWND dialog, int id, std::optional<std::string>& value) {
  value = get_dlg_text(dialog, id);
}

void read_pair(HWND dialog, CredentialPair& pair) {
  read_box(dialog, IDC_NET_USER, *pair.user);
  read_box(dialog, IDC_NET_PASSWD, *pair.password);
  if (!*pair.password)
    *pair.password = std::string();
}

void enable_ok(HWND dialog, const CredentialPair& pair) {
  EnableWindow(GetDlgItem(dialog, IDOK), pair.user->has_value());
}

INT_PTR CALLBACK credentials_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* pair = reinterpret_cast<CredentialPair*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
  case WM_INITDIALOG:
    pair = reinterpret_cast<CredentialPair*>(lparam);
    SetWindowLongPtrA(dialog, DWLP_USER, lparam);
    pair->filling = true;
    set_dlg_text(dialog, IDC_NET_USER, pair->user->value_or(""));
    set_dlg_text(dialog, IDC_NET_PASSWD, pair->password->value_or(""));
    pair->filling = false;
    enable_ok(dialog, *pair);
    return TRUE;
  case WM_COMMAND:
    if (!pair)
      return FALSE;
    switch (LOWORD(wparam)) {
    case IDC_NET_USER:
    case IDC_NET_PASSWD:
      if (HIWORD(wparam) == EN_CHANGE && !pair->filling) {
        read_pair(dialog, *pair);
        enable_ok(dialog, *pair);
      }
      return TRUE;
    case IDOK:
      read_pair(dialog, *pair);
      EndDialog(dialog, 0);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, 1);
      return TRUE;
    }
    return FALSE;
  }
  return FALSE;
}

// Shows one prompt; Cancel ends the program. In an unattended run nothing
// is shown and the fetch that asked fails.
int ask(HWND owner, int dialog_id, const char* what, std::optional<std::string>& user,
        std::optional<std::string>& password) {
  if (unattended_mode) {
    log(LOG_NORMAL) << what << " authentication required; unattended mode, the fetch fails"
                    << end_entry;
    return 2;
  }
  CredentialPair pair = {&user, &password, false};
  HINSTANCE instance =
      app_instance ? static_cast<HINSTANCE>(app_instance) : GetModuleHandleA(nullptr);
  INT_PTR answer = DialogBoxParamA(instance, MAKEINTRESOURCEA(dialog_id), owner, credentials_proc,
                                   reinterpret_cast<LPARAM>(&pair));
  if (answer == 1)
    LogSingleton::get_instance().exit(1);
  if (answer == -1)
    log(LOG_NORMAL) << "Can't show the " << what << " credential prompt, error " << GetLastError()
                    << end_entry;
  return static_cast<int>(answer);
}

} // namespace

int NetIO::ask_proxy_credentials(HWND owner) {
  return ask(owner, IDD_PROXY_AUTH, "Proxy", proxy_user, proxy_password);
}

int NetIO::ask_server_credentials(HWND owner) {
  return ask(owner, IDD_NET_AUTH, "Server", server_user, server_password);
}

int NetIO::ask_ftp_credentials(HWND owner) {
  ftp_user.reset();
  ftp_password.reset();
  if (!ftp_auth_enabled)
    return 2;
  return ask(owner, IDD_FTP_AUTH, "FTP", ftp_user, ftp_password);
}
