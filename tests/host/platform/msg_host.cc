// Host stand-in for the message boxes: nothing is shown; every box is
// logged as the program logs it and answered as an unattended run would.
// Fatal errors end the process through the log, as on Windows.
#include "startup/msg.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "startup/exception.h"
#include "startup/log.h"

namespace {
// Button sets and answers with their Windows values.
const unsigned box_buttons_mask = 0xF;
const int answer_ok = 1, answer_cancel = 2, answer_abort = 3, answer_no = 7;

int safe_default_answer(unsigned type) {
  switch (type & box_buttons_mask) {
  case 4: // yes, no
    return answer_no;
  case 1: // ok, cancel
  case 3: // yes, no, cancel
  case 5: // retry, cancel
    return answer_cancel;
  case 2: // abort, retry, ignore
    return answer_abort;
  default:
    return answer_ok;
  }
}

std::string format_text(const std::string& pattern, va_list args) {
  char text[1000];
  vsnprintf(text, sizeof text, pattern.c_str(), args);
  return text;
}
} // namespace

int unattended_answer_for(int, unsigned type) {
  return safe_default_answer(type);
}

int show_box(HWND, const std::string& text, const std::string& caption, unsigned type,
             const char* kind, int unattended_answer) {
  log(LOG_NORMAL) << "mbox " << (kind ? kind : caption.c_str()) << ": " << text << end_entry;
  return unattended_answer ? unattended_answer : safe_default_answer(type);
}

// No string table on the host: the id stands for the text.
std::string load_string(int string_id) {
  return "string " + std::to_string(string_id);
}

int vmbox(HWND owner, const char* kind, unsigned type, int string_id, va_list args) {
  return show_box(owner, format_text(load_string(string_id), args), "Kartova Setup", type, kind,
                  unattended_answer_for(string_id, type));
}

int mbox(HWND owner, const char* kind, unsigned type, int string_id, ...) {
  va_list args;
  va_start(args, string_id);
  int answer = vmbox(owner, kind, type, string_id, args);
  va_end(args);
  return answer;
}

void note(HWND owner, int string_id, ...) {
  va_list args;
  va_start(args, string_id);
  vmbox(owner, "note", 0, string_id, args);
  va_end(args);
}

int yesno(HWND owner, int string_id, ...) {
  va_list args;
  va_start(args, string_id);
  int answer = vmbox(owner, "yesno", 4, string_id, args);
  va_end(args);
  return answer;
}

void fatal(HWND owner, int string_id, ...) {
  va_list args;
  va_start(args, string_id);
  vmbox(owner, "fatal", 0, string_id, args);
  va_end(args);
  LogSingleton::get_instance().exit(1);
}

void fatal_system_error(const char* caption, unsigned long code) {
  show_box(nullptr, system_error_text(code), caption, 0);
  LogSingleton::get_instance().exit(1);
}

void fatal_exception(HWND owner, const char* process, const std::exception* e) {
  if (const Exception* own = dynamic_cast<const Exception*>(e))
    fatal(owner, 123, process, own->what(), own->error_code());
  fatal(owner, 122, process, type_name(typeid(*e)).c_str(), e->what());
}

std::string type_name(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), free);
  return status == 0 && readable ? readable.get() : type.name();
}

std::string system_error_text(unsigned long code) {
  return strerror(int(code));
}

// Debugger output: to standard error when KARTOVA_DEBUG is set.
void debug_print(const char* pattern, ...) {
  static const bool wanted = getenv("KARTOVA_DEBUG") != nullptr;
  if (!wanted)
    return;
  va_list args;
  va_start(args, pattern);
  vfprintf(stderr, pattern, args);
  va_end(args);
  fputc('\n', stderr);
}
