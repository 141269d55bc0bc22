#include "install/script_runner.h"

#include <windows.h>

#include <io.h>

#include <cctype>
#include <map>
#include <vector>

#include "catalogue/package_db.h"
#include "install/shortcuts.h"
#include "selection/dependency_order.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/text.h"
#include "streams/io_stream.h"
#include "streams/io_stream_file.h"
#include "streams/mount.h"

// Empty while no bash has been found under the root; Script::run then answers cannot_run for ".sh"
// scripts.
std::string shell_path;
std::string command_shell;

namespace {

// Result for a script that was not started for want of a file, a known extension or a shell. Such
// a script keeps its name, so a later scan finds it again.
const int cannot_run = -13;

std::string backslashed(const std::string& path) {
  return replace_all(path, "/", "\\");
}

std::string native_of(const std::string& posix) {
  return backslashed(to_native_path(posix));
}

bool native_exists(const std::string& path) {
  return !path.empty() && _access(path.c_str(), 0) == 0;
}

// One argument in the form the C runtime (and Cygwin) split command lines:
// in double quotes, with backslashes before a quote doubled.
std::string quote_argument(const std::string& text) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"')
      backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

// A word for the POSIX shell that means exactly `text`.
std::string shell_quote(const std::string& text) {
  // Nothing can be escaped inside single quotes, so each one closes the string, adds an escaped
  // quote and reopens it: it's becomes 'it'\''s'.
  return "'" + replace_all(text, "'", "'\\''") + "'";
}

// The whole environment value (any length; "" when not set).
std::string environment_value(const char* name) {
  DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0)
    return std::string();
  std::vector<char> value(size);
  DWORD length = GetEnvironmentVariableA(name, value.data(), size);
  // The first call's size includes the terminator, the second's length does not. A length not
  // below size means the value grew between the calls, and the buffer then holds nothing usable.
  return length < size ? std::string(value.data(), length) : std::string();
}

// Deletes a file that a helper of the finished script (a console host) may
// still hold for a moment.
bool delete_when_released(const std::string& path) {
  // Waits at most 40 times 50 ms, about two seconds, and only for a sharing violation; other
  // errors end the attempt at once.
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (DeleteFileA(path.c_str()))
      return true;
    if (GetLastError() != ERROR_SHARING_VIOLATION)
      return false;
    Sleep(50);
  }
  return false;
}

// Standard output and error of one script, gathered in a temporary file
// inside the root and copied into the detailed log.
class OutputRedirect {
public:
  explicit OutputRedirect(const std::string& posix) : posix_(posix) {
    if (posix.empty())
      return;
    native_ = native_of(posix);
    if (make_native_dirs(false, native_) == 0) {
      // The handle must be inheritable, or the child started by run_process could not write to it.
      SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
      handle_ = CreateFileA(native_.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (handle_ == INVALID_HANDLE_VALUE)
      log(LOG_NORMAL) << "error: Unable to redirect output to '" << posix << "'; using console"
                      << end_entry;
  }
  ~OutputRedirect() {
    if (handle_ == INVALID_HANDLE_VALUE)
      return;
    // The file was opened without delete sharing, so our own handle must be closed before the
    // deletion can succeed.
    CloseHandle(handle_);
    if (!delete_when_released(native_))
      log(LOG_NORMAL) << "error: Unable to remove temporary file '" << posix_ << "'" << end_entry;
  }
  // A copy would close the same handle a second time.
  OutputRedirect(const OutputRedirect&) = delete;
  OutputRedirect& operator=(const OutputRedirect&) = delete;

  HANDLE handle() const { return handle_; }
  bool active() const { return handle_ != INVALID_HANDLE_VALUE; }

  void copy_to_log() {
    if (!active() || GetFileSize(handle_, nullptr) == 0)
      return;
    FlushFileBuffers(handle_);
    // The child wrote through the same file object, so the shared position stands at the end of
    // its output and must go back to the start before reading.
    SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
    std::ostream& entry = log(LOG_DETAIL);
    char piece[999];
    DWORD count;
    while (ReadFile(handle_, piece, sizeof piece, &count, nullptr) && count > 0)
      entry.write(piece, count);
    entry << end_entry;
  }

private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string posix_;
  std::string native_;
};

// Starts the command line in the root and waits for it: the exit code, or
// the negated system error.
int run_process(const std::string& command_line, const OutputRedirect& output) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  char title[] = "Kartova Setup Post-Install Script";
  startup.lpTitle = title;
  startup.dwFlags = STARTF_USEPOSITION;
  startup.dwX = startup.dwY = 0;
  BOOL inherit = FALSE;
  DWORD flags = CREATE_NEW_CONSOLE;
  // With a capture file the script runs without a window and its output goes to the file;
  // otherwise it gets a console of its own, where the user sees the output.
  if (output.active()) {
    startup.dwFlags |= STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = startup.hStdError = output.handle();
    startup.wShowWindow = SW_HIDE;
    inherit = TRUE;
    flags = CREATE_NO_WINDOW;
  }
  // CreateProcessA takes a writable, terminated buffer, hence the copy.
  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back(0);
  std::string directory = get_root_dir();
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, inherit, flags, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &process))
    return -static_cast<int>(GetLastError());
  // Blocks the calling thread until the started process ends, with no time limit.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code;
  int result = GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code)
                                                           : -static_cast<int>(GetLastError());
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

} // namespace

std::string shell_command_line(const std::string& shell, const std::string& posix_path) {
  // Quoted twice: the inner single quotes are for the shell that parses the -c text, the outer
  // double quotes for the splitting of the command line. /etc/postinstall/foo.sh becomes
  // "'/etc/postinstall/foo.sh'".
  return quote_argument(shell) + " -c " + quote_argument(shell_quote(posix_path));
}

std::string batch_command_line(const std::string& interpreter, const std::string& native_path) {
  // The interpreter takes everything after /c as one command, dropping the
  // outer pair of quotes: the name inside stays quoted.
  return quote_argument(interpreter) + " /c \"" + quote_argument(native_path) + "\"";
}

// Turns C:\kartova into /C/kartova, keeping the drive letter's case; a root without a drive only
// gets its slashes turned.
std::string msys_root_path(const std::string& root) {
  std::string path = root;
  if (path.size() >= 2 && path[1] == ':')
    path = "/" + path.substr(0, 1) + path.substr(2);
  return replace_all(path, "\\", "/");
}

// Changes this process's own environment; run_process passes no separate block, so scripts inherit
// these values. The root's directories go in front of PATH so that its tools are found first.
void setup_script_environment() {
  shell_path.clear();
  for (const char* bash : {"/bin/bash.exe", "/usr/bin/bash.exe"}) {
    std::string native = native_of(bash);
    if (native_exists(native)) {
      shell_path = native;
      break;
    }
  }
  std::string path = backslashed(to_native_path("/bin") + ";" + to_native_path("/usr/bin") + ";") +
                     environment_value("PATH");
  SetEnvironmentVariableA("PATH", path.c_str());
  std::string root = get_root_dir();
  SetEnvironmentVariableA("KARTOVA_ROOT", root.c_str());
  SetEnvironmentVariableA("KARTOVA_STARTMENU", start_menu_dir().c_str());
  SetEnvironmentVariableA("KARTOVA_ROOT_MSYS", msys_root_path(root).c_str());
  command_shell = is_nt_family() ? "cmd.exe" : "command.com";
}

int Script::run() const {
  size_t dot = path_.rfind('.');
  if (dot == std::string::npos)
    return cannot_run;
  std::string extension = path_.substr(dot);
  std::string native = native_of(path_);
  if (!native_exists(native)) {
    log(LOG_NORMAL) << "can't run " << path_ << ": No such file" << end_entry;
    return cannot_run;
  }
  char capture_name[] = "/var/log/setup.log.postinstallXXXXXXX";
  // Without a unique name the path becomes empty, which OutputRedirect takes as a request for no
  // capture.
  if (!_mktemp(capture_name))
    capture_name[0] = 0;
  OutputRedirect output(capture_name);

  std::string command_line;
  if (!shell_path.empty() && caseequal(extension, ".sh")) {
    log(LOG_NORMAL) << "running: " << shell_path << " -c " << path_ << end_entry;
    command_line = shell_command_line(shell_path, path_);
  } else if (caseequal(extension, ".bat")) {
    log(LOG_NORMAL) << "running: " << command_shell << " /c " << native << end_entry;
    command_line = batch_command_line(command_shell, native);
  } else {
    return cannot_run;
  }
  int result = run_process(command_line, output);
  output.copy_to_log();
  if (result != 0)
    log(LOG_NORMAL) << "abnormal exit: exit code=" << result << end_entry;

  // An older ".done" file is removed first to free the name for the move. This happens whatever
  // the result, so a script that exits with an error is not picked up again by the leftover scan.
  io_stream::remove("frxfile://" + path_ + ".done");
  io_stream::move("frxfile://" + path_, "frxfile://" + path_ + ".done");
  return result;
}

// A missing script counts as success (0). The parts are joined as they are, so the directory needs
// its trailing slash and the extension its dot.
int try_run_script(const std::string& directory, const std::string& name,
                   const std::string& extension) {
  std::string path = directory + name + extension;
  if (!io_stream::exists("frxfile://" + path))
    return 0;
  return Script(path).run();
}

bool is_postinstall_script(const std::string& name) {
  if (name.empty() || name.back() == '/')
    return false;
  return casecompare(name, "/etc/postinstall/", 17) == 0 ||
         casecompare(name, "etc/postinstall/", 16) == 0;
}

void RunScript::operator()(const Script& script) {
  progress_.set_text3(script.path());
  // The result is dropped: a failing script neither stops the following ones nor holds back the
  // bar.
  script.run();
  progress_.set_bar1(++done_, total_);
}

void run_scripts(Progress& progress, const std::vector<Script>& scripts) {
  RunScript runner(progress, static_cast<int>(scripts.size()));
  for (const Script& script : scripts)
    runner(script);
}

void RunFindVisitor::visit_file(const std::string&, const WIN32_FIND_DATAA& entry) {
  std::string name = entry.cFileName;
  // Takes "foo.sh" and skips "foo.sh.done".
  if (ends_with_ignore_case(name, ".done") == std::string::npos || name.size() < 5)
    found_.push_back(Script("/etc/postinstall/" + name));
}

namespace {

std::string lower_case(std::string text) {
  for (char& c : text)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Scripts an earlier run extracted but did not get to run (it was ended
// after recording their packages) in the dependency order of the packages
// whose file lists hold them; scripts of no package keep their place after
// those. The lists are read only while some script is still unplaced.
std::vector<Script> in_package_order(const std::vector<Script>& leftovers,
                                     const std::vector<PackageRecord*>& installed) {
  std::map<std::string, size_t> waiting; // list line ("etc/postinstall/x") -> index
  // The leading slash is dropped and the case folded to match the lines of the file lists. If two
  // names fold to the same key, the first keeps it and the other is appended at the end.
  for (size_t i = 0; i < leftovers.size(); ++i)
    waiting.emplace(lower_case(leftovers[i].path().substr(1)), i);
  std::vector<bool> placed(leftovers.size());
  std::vector<Script> ordered;
  for (PackageRecord* package : installed) {
    if (waiting.empty())
      break;
    for (std::string line = package->installed->first_file(); !line.empty();
         line = package->installed->next_file()) {
      auto found = waiting.find(lower_case(line));
      if (found == waiting.end())
        continue;
      ordered.push_back(leftovers[found->second]);
      placed[found->second] = true;
      // Erasing places a script once even if several packages list it, and lets the outer loop
      // stop when nothing waits. With leftovers x, b, a and packages listing a, then b, the order
      // is a, b, x.
      waiting.erase(found);
    }
  }
  for (size_t i = 0; i < leftovers.size(); ++i)
    if (!placed[i])
      ordered.push_back(leftovers[i]);
  return ordered;
}

} // namespace

void run_postinstall(RunContext& run) {
  Progress& progress = run.progress;
  progress.set_text1("Running...");
  progress.set_text2("");
  progress.set_text3("");
  progress.set_bar1(0, 1);
  progress.set_bar2(0, 1);

  setup_script_environment();
  SetCurrentDirectoryA(get_root_dir().c_str());

  PackageDatabase db;
  std::vector<PackageRecord*> installed;
  for (PackageRecord* package : get_dependency_order())
    if (package->installed)
      installed.push_back(package);
  int total = static_cast<int>(installed.size()) + 1;

  // The scripts' count on the page: those of the packages, then the ones
  // the walk below finds besides.
  int scripts_total = 0, scripts_begun = 0;
  for (PackageRecord* package : installed)
    scripts_total += static_cast<int>(package->installed->scripts().size());
  auto run_counted = [&](const std::vector<Script>& scripts) {
    RunScript runner(progress, static_cast<int>(scripts.size()));
    for (const Script& script : scripts) {
      progress.step_item(++scripts_begun, scripts_total);
      runner(script);
    }
  };

  int k = 0;
  for (PackageRecord* package : installed) {
    progress.set_text2(package->name);
    std::vector<Script>& scripts = package->installed->scripts();
    progress.set_bar1(0, static_cast<long long>(scripts.size()));
    run_counted(scripts);
    progress.set_text3("");
    progress.set_bar2(++k, total);
  }

  std::vector<Script> leftovers;
  RunFindVisitor visitor(leftovers);
  DirWalker(native_of("/etc/postinstall")).accept(visitor);
  if (!leftovers.empty())
    leftovers = in_package_order(leftovers, installed);
  progress.set_text2("No package");
  progress.set_bar1(0, static_cast<long long>(leftovers.size()));
  scripts_total += static_cast<int>(leftovers.size());
  run_counted(leftovers);
  progress.set_text3("");
  progress.set_bar2(total, total);
}
