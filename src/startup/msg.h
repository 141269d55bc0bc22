// Message boxes, fatal errors and debugger output. Every box of the program
// is shown through show_box(), which in unattended mode shows nothing, logs
// the box and returns the answer that keeps data safe.
#pragma once

#include <string>

struct HWND__;
typedef HWND__* HWND;

// Shows (or, unattended, logs as "mbox <kind>: <text>") one box. `kind`
// defaults to the caption. Returns the button id (IDOK, IDYES, ...).
int show_box(HWND owner, const std::string& text, const std::string& caption, unsigned type,
             const char* kind = nullptr);

// String-table based boxes with the caption "Kartova Setup".
int mbox(HWND owner, const char* kind, unsigned type, int string_id, ...);
void note(HWND owner, int string_id, ...);
int yesno(HWND owner, int string_id, ...);
[[noreturn]] void fatal(HWND owner, int string_id, ...);
[[noreturn]] void fatal_system_error(const char* caption, unsigned long code = 0);
void debug_print(const char* pattern, ...);

// Loads a string-table entry (empty when missing).
std::string load_string(int string_id);
