#include "startup/msg.h"

#include <windows.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

#include "string_ids.h"
#include "startup/exception.h"
#include "startup/log.h"
#include "startup/state.h"

namespace {
const char* const box_caption = "Kartova Setup";

HINSTANCE resource_instance() {
  return app_instance ? static_cast<HINSTANCE>(app_instance) : GetModuleHandleA(nullptr);
}

int safe_default_answer(unsigned type) {
  switch (type & MB_TYPEMASK) {
  case MB_YESNO:
    return IDNO;
  case MB_OKCANCEL:
  case MB_YESNOCANCEL:
  case MB_RETRYCANCEL:
    return IDCANCEL;
  case MB_ABORTRETRYIGNORE:
    return IDABORT;
  default:
    return IDOK;
  }
}

std::string format_text(const std::string& pattern, va_list args) {
  char text[1000];
  vsnprintf(text, sizeof text, pattern.c_str(), args);
  return text;
}
} // namespace

int unattended_answer_for(int string_id, unsigned type) {
  switch (string_id) {
  case IDS_CORRUPT_ARCHIVE: // do not install the damaged archive
  case IDS_INSTALL_ERROR:   // go on with the next package
  case IDS_ROOT_SLASH:      // the root given on the command line stands
  case IDS_ROOT_SPACE:
    return IDYES;
  case IDS_DOWNLOAD_INCOMPLETE: // no endless retries
    return IDNO;
  default:
    return safe_default_answer(type);
  }
}

int show_box(HWND owner, const std::string& text, const std::string& caption, unsigned type,
             const char* kind, int unattended_answer) {
  if (kind)
    log(LOG_NORMAL) << "mbox " << kind << ": " << text << end_entry;
  if (unattended_mode) {
    if (!kind)
      log(LOG_NORMAL) << "mbox " << caption << ": " << text << end_entry;
    return unattended_answer ? unattended_answer : safe_default_answer(type);
  }
  return MessageBoxA(owner, text.c_str(), caption.empty() ? nullptr : caption.c_str(), type);
}

std::string load_string(int string_id) {
  char text[1000];
  int length = LoadStringA(resource_instance(), string_id, text, sizeof text);
  return length > 0 ? std::string(text, length) : std::string();
}

int vmbox(HWND owner, const char* kind, unsigned type, int string_id, va_list args) {
  std::string pattern = load_string(string_id);
  if (pattern.empty())
    ExitProcess(0);
  std::string text = format_text(pattern, args);
  return show_box(owner, text, box_caption, type, kind, unattended_answer_for(string_id, type));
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
  vmbox(owner, "note", MB_OK, string_id, args);
  va_end(args);
}

int yesno(HWND owner, int string_id, ...) {
  va_list args;
  va_start(args, string_id);
  int answer = vmbox(owner, "yesno", MB_YESNO, string_id, args);
  va_end(args);
  return answer;
}

void fatal(HWND owner, int string_id, ...) {
  va_list args;
  va_start(args, string_id);
  vmbox(owner, "fatal", MB_OK, string_id, args);
  va_end(args);
  LogSingleton::get_instance().exit(1);
  std::exit(1); // not reached: the log's exit never returns
}

std::string system_error_text(unsigned long code) {
  char* buffer = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length && buffer ? std::string(buffer, length) : std::string();
  LocalFree(buffer);
  return text;
}

void fatal_system_error(const char* caption, unsigned long code) {
  if (code == 0)
    code = GetLastError();
  show_box(nullptr, system_error_text(code), caption, MB_OK);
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

void fatal_exception(HWND owner, const char* process, const std::exception* e) {
  std::string type = type_name(typeid(*e));
  if (auto* own = dynamic_cast<const Exception*>(e))
    fatal(owner, IDS_UNCAUGHT_EXCEPTION_WITH_ERRNO, process, type.c_str(), own->what(),
          own->error_code());
  fatal(owner, IDS_UNCAUGHT_EXCEPTION, process, type.c_str(), e->what());
}

void debug_print(const char* pattern, ...) {
  char text[2000];
  va_list args;
  va_start(args, pattern);
  vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  OutputDebugStringA(text);
}

const OSVERSIONINFOA& os_version() {
  static OSVERSIONINFOA version = [] {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) {
      log(LOG_NORMAL) << "GetVersionEx () failed: " << GetLastError() << end_entry;
      info.dwPlatformId = VER_PLATFORM_WIN32_NT;
    }
    return info;
  }();
  return version;
}

bool is_nt_family() {
  return os_version().dwPlatformId == VER_PLATFORM_WIN32_NT;
}
