// onconsole.exe SCREENFILE INPUT PROGRAM [ARGUMENT...]: runs PROGRAM with its
// standard handles on a console of its own (made here, 100 columns wide and
// tall enough for a whole run), types INPUT into that console first ("-":
// nothing; "\n" ends a line), and when PROGRAM has ended writes the
// console's screen, one row a line without trailing spaces, into
// SCREENFILE. With ONCONSOLE_SNAPSHOT=FLAGFILE;SNAPFILE in the environment it
// also writes the screen into SNAPFILE once FLAGFILE exists, while PROGRAM
// runs. Ends with PROGRAM's exit code; 200 when it could not start.
#include <windows.h>

#include <cstring>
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

HANDLE open_console(const char* name) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, OPEN_EXISTING, 0, nullptr);
}

void type_text(HANDLE in, const std::string& text) {
  for (char c : text) {
    INPUT_RECORD keys[2] = {};
    for (int i = 0; i < 2; ++i) {
      keys[i].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& key = keys[i].Event.KeyEvent;
      key.bKeyDown = i == 0;
      key.wRepeatCount = 1;
      key.wVirtualKeyCode = c == '\n' ? VK_RETURN : LOBYTE(VkKeyScanA(c));
      key.uChar.AsciiChar = c == '\n' ? '\r' : c;
    }
    DWORD written;
    WriteConsoleInputA(in, keys, 2, &written);
  }
}

void write_screen(HANDLE out, const char* path) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info))
    return;
  std::string screen;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::string line(static_cast<size_t>(info.dwSize.X), ' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterA(out, &line[0], info.dwSize.X, COORD{0, row}, &read);
    line.resize(read);
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    screen += line + "\n";
  }
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written;
  WriteFile(file, screen.data(), static_cast<DWORD>(screen.size()), &written, nullptr);
  CloseHandle(file);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4)
    return 200;
  FreeConsole();
  if (!AllocConsole())
    return 200;
  HANDLE in = open_console("CONIN$");
  HANDLE out = open_console("CONOUT$");
  SetConsoleScreenBufferSize(out, COORD{100, 1000});
  std::string input = argv[2];
  if (input != "-") {
    std::string typed;
    for (size_t i = 0; i < input.size(); ++i)
      typed += input.compare(i, 2, "\\n") == 0 ? (++i, '\n') : input[i];
    type_text(in, typed);
  }
  std::string command;
  for (int i = 3; i < argc; ++i)
    command += (i > 3 ? " " : "") + quoted(argv[i]);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process))
    return 200;
  char snapshot[MAX_PATH * 2] = "";
  GetEnvironmentVariableA("ONCONSOLE_SNAPSHOT", snapshot, sizeof snapshot);
  if (char* split = strchr(snapshot, ';')) {
    *split = '\0';
    while (GetFileAttributesA(snapshot) == INVALID_FILE_ATTRIBUTES &&
           WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
    }
    write_screen(out, split + 1);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  write_screen(out, argv[1]);
  return static_cast<int>(code);
}
