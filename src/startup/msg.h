// Message boxes, fatal errors and debugger output. A box is asked through a
// Questions (startup/feedback.h): the run's, a page's, or process_questions()
// for code that has none of its own (startup/state.h). Which one shows it
// and which answers it unattended is theirs to decide.
#pragma once

#include <cstdarg>
#include <exception>
#include <string>
#include <typeinfo>

#include "startup/feedback.h"

struct _OSVERSIONINFOA;

// A box with a fixed text: the button pressed. An empty caption gives the
// system's default caption.
int plain_box(Questions& questions, BoxOwner owner, const std::string& text,
              const std::string& caption, unsigned type);

// String-table boxes with the caption "Kartova Setup": the text is the
// entry formatted with the arguments (at most 1000 characters). A string
// that does not load ends the process at once with code 0.
//   kind: logged as "mbox <kind>: <text>" when the box is shown; null for a
//         box its caller logs itself.
int mbox(Questions& questions, BoxOwner owner, const char* kind, unsigned type, int string_id, ...);
void note(Questions& questions, BoxOwner owner, int string_id, ...);
int yesno(Questions& questions, BoxOwner owner, int string_id, ...);
// A "fatal" box, then the end of the program through the log's exit with
// code 1.
[[noreturn]] void fatal(Questions& questions, BoxOwner owner, int string_id, ...);
// The system's message text for the error `code` (0: the last error) in a
// box on its own with `caption`, asked through process_questions(); then
// the end of the program with code 1.
[[noreturn]] void fatal_system_error(const char* caption, unsigned long code = 0);
void debug_print(const char* pattern, ...);

// Reports an exception caught at the outer level of `process` ("main",
// "DialogProc" or a worker's name) with fatal: string 123 for an Exception
// (with its code), 122 for any other standard exception. Ends the program
// with code 1.
[[noreturn]] void fatal_exception(Questions& questions, BoxOwner owner, const char* process,
                                  const std::exception* e);

// The run-time type name of an object, readable ("std::invalid_argument").
std::string type_name(const std::type_info& type);

// A string-table entry formatted with the arguments (at most 1000
// characters), for texts that go into a box with others; a missing entry
// ends the process like a box's.
std::string string_text(int string_id, ...);

// A string-table box whose screen text says more than the text it logs:
// the box shows `shown` (the entry's text with the cause and the advice
// added) and its "mbox <kind>" log line has `logged`, the entry's text as
// it always was.
int explained_box(Questions& questions, BoxOwner owner, const char* kind, unsigned type,
                  int string_id, const std::string& logged, const std::string& shown);

// Loads a string-table entry (at most 1000 characters; empty when missing).
std::string load_string(int string_id);
// The pattern of a string-table box; a missing one ends the process at
// once with code 0, writing no log.
std::string box_pattern(int string_id);

// The system's message text for an error code (empty when there is none).
std::string system_error_text(unsigned long code);

// The operating-system version, asked once and cached. Platform id 2 is the
// NT family.
const _OSVERSIONINFOA& os_version();
bool is_nt_family();
