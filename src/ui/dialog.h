// Helpers on the controls of a dialog window, used by every page and dialog.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// Radio groups are given as a list of control ids ending in 0.
// rb_get: the first id in list order whose button is checked, else 0.
int rb_get(HWND dialog, const int* ids);
// rb_set: checks the button `id` and unchecks every other one of the list.
void rb_set(HWND dialog, const int* ids, int id);

// The control's text (at most 4000 characters); none when it is empty.
std::optional<std::string> get_dlg_text(HWND dialog, int id);
// The control's text (at most 4000 characters); empty when there is none.
std::string get_dlg_string(HWND dialog, int id);
void set_dlg_text(HWND dialog, int id, const std::string& text);
int get_dlg_int(HWND dialog, int id);
void set_dlg_int(HWND dialog, int id, int value);
