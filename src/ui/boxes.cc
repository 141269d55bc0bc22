#include "ui/boxes.h"

#include "dialog_ids.h"
#include "startup/log.h"
#include "startup/state.h"
#include "ui/dialog.h"

static_assert(box::ok == MB_OK && box::ok_cancel == MB_OKCANCEL &&
                  box::abort_retry_ignore == MB_ABORTRETRYIGNORE &&
                  box::yes_no_cancel == MB_YESNOCANCEL && box::yes_no == MB_YESNO &&
                  box::retry_cancel == MB_RETRYCANCEL && box::buttons_mask == MB_TYPEMASK,
              "box buttons are MessageBoxA's");
static_assert(box::answer_ok == IDOK && box::cancel == IDCANCEL && box::abort == IDABORT &&
                  box::retry == IDRETRY && box::ignore == IDIGNORE && box::yes == IDYES &&
                  box::no == IDNO,
              "box answers are MessageBoxA's");

namespace {

// ---- A box whose Cancel button has another text ----

HHOOK relabel_hook = nullptr;
const char* relabel_text = nullptr;

LRESULT CALLBACK relabel_cancel(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wparam);
    if (GetDlgItem(box, IDCANCEL))
      SetDlgItemTextA(box, IDCANCEL, relabel_text);
    HHOOK hook = relabel_hook;
    relabel_hook = nullptr;
    UnhookWindowsHookEx(hook);
    return CallNextHookEx(hook, code, wparam, lparam);
  }
  return CallNextHookEx(relabel_hook, code, wparam, lparam);
}

int show(HWND owner, const Box& box) {
  const char* caption = box.caption.empty() ? nullptr : box.caption.c_str();
  const char* text = box.shown.empty() ? box.text.c_str() : box.shown.c_str();
  if (!box.cancel_label)
    return MessageBoxA(owner, text, caption, box.type);
  relabel_text = box.cancel_label;
  relabel_hook = SetWindowsHookExA(WH_CBT, relabel_cancel, nullptr, GetCurrentThreadId());
  int answer = MessageBoxA(owner, text, caption, box.type);
  if (relabel_hook) {
    UnhookWindowsHookEx(relabel_hook);
    relabel_hook = nullptr;
  }
  return answer;
}

// ---- The user name and password prompts ----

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

int prompt_dialog(Credentials which) {
  switch (which) {
  case Credentials::proxy:
    return IDD_PROXY_AUTH;
  case Credentials::server:
    return IDD_NET_AUTH;
  default:
    return IDD_FTP_AUTH;
  }
}

} // namespace

int WindowQuestions::ask(const Box& box) {
  if (box.kind)
    log(LOG_NORMAL) << "mbox " << box.kind << ": " << box.text << end_entry;
  return show(box.owner == BoxOwner::wizard ? owner_ : nullptr, box);
}

int WindowQuestions::ask_credentials(Credentials which, std::optional<std::string>& user,
                                     std::optional<std::string>& password) {
  CredentialPair pair = {&user, &password, false};
  HINSTANCE instance =
      app_instance ? static_cast<HINSTANCE>(app_instance) : GetModuleHandleA(nullptr);
  INT_PTR answer = DialogBoxParamA(instance, MAKEINTRESOURCEA(prompt_dialog(which)), nullptr,
                                   credentials_proc, reinterpret_cast<LPARAM>(&pair));
  if (answer == -1)
    log(LOG_NORMAL) << "Can't show the " << credentials_name(which) << " credential prompt, error "
                    << GetLastError() << end_entry;
  return static_cast<int>(answer);
}
