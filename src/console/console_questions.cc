#include "console/console_questions.h"

#include <windows.h>

#include <mutex>

#include "console/console_progress.h"
#include "startup/log.h"

namespace {

// One prompt at a time: the download's streams ask from their own threads.
std::mutex prompt_lock;

bool stdin_is_console() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// Shows `prompt` and reads one line from the console, echoed or not; false
// at the end of the input.
bool read_console_line(const std::string& prompt, bool echo, std::string& line) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written;
  WriteConsoleA(out, prompt.data(), static_cast<DWORD>(prompt.size()), &written, nullptr);
  DWORD mode = 0;
  GetConsoleMode(in, &mode);
  DWORD reading = ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT | (echo ? ENABLE_ECHO_INPUT : 0);
  SetConsoleMode(in, reading);
  line.clear();
  bool ended = false;
  char buffer[256];
  DWORD count = 0;
  while (!ended && ReadConsoleA(in, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    for (DWORD i = 0; i < count && !ended; ++i) {
      if (buffer[i] == '\n')
        ended = true;
      else if (buffer[i] != '\r')
        line += buffer[i];
    }
  }
  SetConsoleMode(in, mode);
  if (!echo)
    WriteConsoleA(out, "\n", 1, &written, nullptr);
  return ended;
}

bool is_error_box(const Box& box) {
  const unsigned icon = box.type & 0xF0;
  return (box.kind && std::string(box.kind) == "fatal") || icon == 0x10; // MB_ICONERROR
}

const char* answer_name(int answer) {
  switch (answer) {
  case box::answer_ok:
    return "OK";
  case box::cancel:
    return "Cancel";
  case box::abort:
    return "Abort";
  case box::retry:
    return "Retry";
  case box::ignore:
    return "Ignore";
  case box::yes:
    return "Yes";
  default:
    return "No";
  }
}

} // namespace

int ConsoleQuestions::ask(const Box& box) {
  int answer = unattended_.ask(box);
  if (is_error_box(box))
    out_.error(box.text);
  else if ((box.type & box::buttons_mask) == box::ok)
    out_.note("Note: " + box.text);
  else
    out_.note("Note: " + box.text + " (answered " + answer_name(answer) + ")");
  return answer;
}

int ConsoleQuestions::ask_credentials(Credentials which, std::optional<std::string>& user,
                                      std::optional<std::string>& password) {
  if (!stdin_is_console())
    return unattended_.ask_credentials(which, user, password);
  std::lock_guard<std::mutex> guard(prompt_lock);
  const std::string name = credentials_name(which);
  log(LOG_NORMAL) << name << " authentication required; asked on the console" << end_entry;
  out_.hold_drawing(true);
  out_.print(name + " authentication required");
  std::string typed_user, typed_password;
  const bool answered = read_console_line("User name: ", true, typed_user) &&
                        read_console_line("Password: ", false, typed_password);
  out_.hold_drawing(false);
  if (!answered) {
    log(LOG_NORMAL) << name << " authentication: no answer on the console" << end_entry;
    return 1;
  }
  user = typed_user;
  password = typed_password;
  return 0;
}
