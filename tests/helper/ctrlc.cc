// ctrlc.exe FLAGFILE PROGRAM [ARGUMENT...]: runs PROGRAM on a console of its
// own (this helper's, made when it has none) and, once FLAGFILE exists,
// sends that console a real Ctrl+C (GenerateConsoleCtrlEvent). Ends with
// PROGRAM's exit code; 200 when PROGRAM could not be started, 201 when the
// event could not be sent. The standard handles go to PROGRAM as they are,
// so that its output can be read from files.
#include <windows.h>

#include <string>

namespace {

std::string quoted(const char* argument) {
  std::string text = "\"";
  for (const char* c = argument; *c; ++c) {
    if (*c == '"')
      text += '\\';
    text += *c;
  }
  return text + "\"";
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    return 200;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // A console of its own, whatever this process was started with.
  FreeConsole();
  if (!AllocConsole())
    return 202;
  std::string command;
  for (int i = 2; i < argc; ++i)
    command += (i > 2 ? " " : "") + quoted(argv[i]);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process))
    return 200;
  // The event goes to every process of the console: this one ignores it.
  while (GetFileAttributesA(argv[1]) == INVALID_FILE_ATTRIBUTES &&
         WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
  }
  SetConsoleCtrlHandler(nullptr, TRUE);
  if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT &&
      !GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    char text[80];
    DWORD written;
    wsprintfA(text, "GenerateConsoleCtrlEvent: error %lu\n", GetLastError());
    WriteFile(err, text, lstrlenA(text), &written, nullptr);
    return 201;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
