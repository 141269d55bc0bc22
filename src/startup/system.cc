// The Win32 side of the message helpers: the string table, the system's
// error texts, the box of a fatal system error, debugger output and the
// operating-system version.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "startup/log.h"
#include "startup/msg.h"
#include "startup/state.h"

namespace {
// While app_instance is unset, the module of the running executable serves as the source of the
// strings.
HINSTANCE resource_instance() {
  return app_instance ? static_cast<HINSTANCE>(app_instance) : GetModuleHandleA(nullptr);
}
} // namespace

std::string load_string(int string_id) {
  // LoadStringA cuts a longer string to 999 characters and its terminator. It returns 0 for an
  // unknown id, which becomes an empty string here.
  char text[1000];
  int length = LoadStringA(resource_instance(), string_id, text, sizeof text);
  return length > 0 ? std::string(text, length) : std::string();
}

// Callers never receive an empty pattern: a missing or empty string ends the process on the spot,
// without returning.
std::string box_pattern(int string_id) {
  std::string pattern = load_string(string_id);
  if (pattern.empty())
    ExitProcess(0);
  return pattern;
}

std::string system_error_text(unsigned long code) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address here,
  // hence the cast of the pointer's own address. Inserts are ignored because no arguments are
  // passed for them.
  char* buffer = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length && buffer ? std::string(buffer, length) : std::string();
  // The buffer belongs to the caller and must go back through LocalFree. After a failure the
  // pointer is still null, which LocalFree accepts.
  LocalFree(buffer);
  return text;
}

void fatal_system_error(const char* caption, unsigned long code) {
  // A code of 0 stands for the thread's last error. It is fetched before anything else runs, since
  // later system calls may overwrite it.
  if (code == 0)
    code = GetLastError();
  plain_box(process_questions(), BoxOwner::none, system_error_text(code), caption, MB_OK);
  LogSingleton::get_instance().exit(1);
  std::exit(1); // not reached: the log's exit never returns
}

void debug_print(const char* pattern, ...) {
  char text[2000];
  va_list args;
  va_start(args, pattern);
  // Text beyond 1999 characters is cut off; the result is always terminated.
  vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  OutputDebugStringA(text);
}

const OSVERSIONINFOA& os_version() {
  // The initialiser runs at the first call; later calls return the same stored result.
  static OSVERSIONINFOA version = [] {
    OSVERSIONINFOA info = {};
    // GetVersionExA fails unless the structure's size is filled in first.
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) {
      log(LOG_NORMAL) << "GetVersionEx () failed: " << GetLastError() << end_entry;
      // A failed query counts as the NT family, so is_nt_family returns true while the version
      // numbers stay 0.
      info.dwPlatformId = VER_PLATFORM_WIN32_NT;
    }
    return info;
  }();
  return version;
}

bool is_nt_family() {
  return os_version().dwPlatformId == VER_PLATFORM_WIN32_NT;
}
