// Message boxes, fatal errors and debugger output. Every box of the program
// is shown through show_box(), which in unattended mode shows nothing, logs
// the box and returns the answer that keeps data safe.
#pragma once

#include <cstdarg>
#include <exception>
#include <string>
#include <typeinfo>

struct HWND__;
typedef HWND__* HWND;
struct _OSVERSIONINFOA;

// Shows one box and returns the button pressed (IDOK, IDYES, ...). An empty
// caption gives the system's default caption.
//   kind: when given, "mbox <kind>: <text>" is logged before the box (the
//         string-table boxes); plain boxes log nothing themselves.
//   unattended_answer: returned without showing anything while
//         unattended_mode is set; 0 picks the safe default for the buttons
//         (OK, else No, Cancel or Abort). An unattended box is always logged
//         as "mbox <kind or caption>: <text>".
int show_box(HWND owner, const std::string& text, const std::string& caption, unsigned type,
             const char* kind = nullptr, int unattended_answer = 0);

// String-table based boxes with the caption "Kartova Setup". A string that
// does not load ends the process at once with code 0.
int mbox(HWND owner, const char* kind, unsigned type, int string_id, ...);
int vmbox(HWND owner, const char* kind, unsigned type, int string_id, va_list args);
void note(HWND owner, int string_id, ...);
int yesno(HWND owner, int string_id, ...);
[[noreturn]] void fatal(HWND owner, int string_id, ...);
[[noreturn]] void fatal_system_error(const char* caption, unsigned long code = 0);
void debug_print(const char* pattern, ...);

// Reports an exception caught at the outer level of `process` ("main",
// "DialogProc" or a worker's name) with fatal: string 123 for an Exception
// (with its code), 122 for any other standard exception. Ends the program
// with code 1.
[[noreturn]] void fatal_exception(HWND owner, const char* process, const std::exception* e);

// The run-time type name of an object, readable ("std::invalid_argument").
std::string type_name(const std::type_info& type);

// Loads a string-table entry (at most 1000 characters; empty when missing).
std::string load_string(int string_id);

// The system's message text for an error code (empty when there is none).
std::string system_error_text(unsigned long code);

// The operating-system version, asked once and cached. Platform id 2 is the
// NT family.
const _OSVERSIONINFOA& os_version();
bool is_nt_family();

// The answer an unattended run gives to the string-table question `string_id`
// asked with the buttons of `type`.
int unattended_answer_for(int string_id, unsigned type);
