#include "ui/dialog.h"

#include <vector>

namespace {
const int max_dialog_text = 4000;
}

int rb_get(HWND dialog, const int* ids) {
  for (; *ids; ++ids)
    if (IsDlgButtonChecked(dialog, *ids) == BST_CHECKED)
      return *ids;
  return 0;
}

void rb_set(HWND dialog, const int* ids, int id) {
  for (; *ids; ++ids)
    CheckDlgButton(dialog, *ids, *ids == id ? BST_CHECKED : BST_UNCHECKED);
}

std::string get_dlg_string(HWND dialog, int id) {
  std::vector<char> buffer(max_dialog_text + 1, '\0');
  UINT length = GetDlgItemTextA(dialog, id, buffer.data(), max_dialog_text + 1);
  return std::string(buffer.data(), length);
}

std::optional<std::string> get_dlg_text(HWND dialog, int id) {
  std::string text = get_dlg_string(dialog, id);
  if (text.empty())
    return std::nullopt;
  return text;
}

void set_dlg_text(HWND dialog, int id, const std::string& text) {
  SetDlgItemTextA(dialog, id, text.c_str());
}

int get_dlg_int(HWND dialog, int id) {
  return static_cast<int>(GetDlgItemInt(dialog, id, nullptr, TRUE));
}

void set_dlg_int(HWND dialog, int id, int value) {
  SetDlgItemInt(dialog, id, value, TRUE);
}
