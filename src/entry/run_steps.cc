// The start and end of a run, shared by setup.exe and setup-cli.exe.
#include "entry/run_steps.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "entry/nt_security.h"
#include "install/report.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/options.h"
#include "startup/run_state.h"
#include "startup/state.h"
#include "startup/user_settings.h"

namespace {
std::string working_directory() {
  char buffer[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof buffer, buffer);
  return buffer;
}

void parse_command_line() {
  int count = 0;
  while (__argv[count])
    ++count;
  if (!GetOption::get_instance().process(count, __argv, nullptr))
    std::exit(1);
  safe_mode = SafeModeOption;
}

void start_log() {
  LogFile* log_file = new LogFile; // lives until the process ends
  LogSingleton::set_instance(*log_file);
  log_file->set_file(LOG_DETAIL, local_dir + "/setup.log.full", false);
  log_file->set_file(0, local_dir + "/setup.log", true);
  log(LOG_NORMAL) << "Starting ferrix install, version " << setup_version << end_entry;
}

void set_environment() {
  static char setting[] = "FERRIX=nontsec";
  if (_putenv(setting) != 0) {
    int error = errno;
    log(LOG_NORMAL) << "Failed to set FERRIX=nontsec (errno " << error << ": " << strerror(error)
                    << ")" << end_entry;
  }
}

void print_help() {
  LogSingleton& out = LogSingleton::get_instance();
  // One entry, left open: the closing line of exit() ends it.
  std::ostream& entry = out.log(LOG_NORMAL);
  entry << "\nCommand Line Options:\n";
  GetOption::get_instance().print_usage(entry);
  out.exit(0);
}

void adjust_token() {
  if (!is_nt_family())
    return;
  NTSecurity security;
  security.set_default_security();
}
} // namespace

void start_run(Questions& questions, void* instance) {
  set_process_questions(questions);
  app_instance = instance;
  const std::string start_dir = working_directory();
  local_dir = start_dir;
  parse_command_line();
  start_log();
  set_environment();
  UserSettings::instance().load_all();
  if (local_dir == "_cwd_")
    local_dir = start_dir;
}

void settle_run() {
  log(LOG_NORMAL) << "Current Directory: " << local_dir << end_entry;
  if (HelpOption)
    print_help();
  start_run_report(ReportOption); // help is no run: it reports nothing
  unattended_mode = UnattendedOption;
  adjust_token();
}

void save_settings() {
  UserSettings::instance().save_all();
}

void end_run(const RunState& state) {
  LogSingleton::get_instance().exit(run_exit_code(state));
}
