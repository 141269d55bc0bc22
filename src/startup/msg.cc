// The message helpers over Questions; no Win32 here (the string table and
// the system's texts are in startup/system.cc).
#include "startup/msg.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

#include "startup/exception.h"
#include "startup/log.h"
#include "string_ids.h"

namespace {

const char* const box_caption = "Kartova Setup";

std::string format_text(const std::string& pattern, va_list args) {
  char text[1000];
  vsnprintf(text, sizeof text, pattern.c_str(), args);
  return text;
}

// A box of the string table's text `string_id`, its text still to be filled.
Box string_box(BoxOwner owner, const char* kind, unsigned type, int string_id) {
  Box box;
  box.caption = box_caption;
  box.type = type;
  box.kind = kind;
  box.string_id = string_id;
  box.owner = owner;
  return box;
}

int ask_string_box(Questions& questions, BoxOwner owner, const char* kind, unsigned type,
                   int string_id, va_list args) {
  Box box = string_box(owner, kind, type, string_id);
  box.text = format_text(box_pattern(string_id), args);
  return questions.ask(box);
}

} // namespace

int plain_box(Questions& questions, BoxOwner owner, const std::string& text,
              const std::string& caption, unsigned type) {
  Box box;
  box.text = text;
  box.caption = caption;
  box.type = type;
  box.owner = owner;
  return questions.ask(box);
}

std::string string_text(int string_id, ...) {
  va_list args;
  va_start(args, string_id);
  std::string text = format_text(box_pattern(string_id), args);
  va_end(args);
  return text;
}

int explained_box(Questions& questions, BoxOwner owner, const char* kind, unsigned type,
                  int string_id, const std::string& logged, const std::string& shown) {
  Box box = string_box(owner, kind, type, string_id);
  box.text = logged;
  box.shown = shown;
  return questions.ask(box);
}

int mbox(Questions& questions, BoxOwner owner, const char* kind, unsigned type, int string_id,
         ...) {
  va_list args;
  va_start(args, string_id);
  int answer = ask_string_box(questions, owner, kind, type, string_id, args);
  va_end(args);
  return answer;
}

void note(Questions& questions, BoxOwner owner, int string_id, ...) {
  va_list args;
  va_start(args, string_id);
  ask_string_box(questions, owner, "note", box::ok, string_id, args);
  va_end(args);
}

int yesno(Questions& questions, BoxOwner owner, int string_id, ...) {
  va_list args;
  va_start(args, string_id);
  int answer = ask_string_box(questions, owner, "yesno", box::yes_no, string_id, args);
  va_end(args);
  return answer;
}

void fatal(Questions& questions, BoxOwner owner, int string_id, ...) {
  va_list args;
  va_start(args, string_id);
  ask_string_box(questions, owner, "fatal", box::ok, string_id, args);
  va_end(args);
  LogSingleton::get_instance().exit(1);
  std::exit(1); // not reached: the log's exit never returns
}

std::string type_name(const std::type_info& type) {
  int status = 0;
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && readable ? readable : type.name();
  free(readable);
  return name;
}

void fatal_exception(Questions& questions, BoxOwner owner, const char* process,
                     const std::exception* e) {
  std::string type = type_name(typeid(*e));
  if (auto* own = dynamic_cast<const Exception*>(e))
    fatal(questions, owner, IDS_UNCAUGHT_EXCEPTION_WITH_ERRNO, process, type.c_str(), own->what(),
          own->error_code());
  fatal(questions, owner, IDS_UNCAUGHT_EXCEPTION, process, type.c_str(), e->what());
}
