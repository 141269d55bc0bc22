// The program's entry and the run sequence of one run.
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "catalogue/catalogue_gate.h"
#include "catalogue/trusted_keys.h"
#include "install/report.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/nt_security.h"
#include "startup/options.h"
#include "startup/run_state.h"
#include "startup/state.h"
#include "startup/user_settings.h"
#include "startup/wizard.h"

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

void run(HINSTANCE instance) {
  // The run's state: lives until the process ends (a worker may still run
  // when the wizard closes).
  static RunState state;
  set_process_questions(front_end_questions());
  app_instance = instance;
  trusted_keys.keys = trusted_catalogue_keys(trusted_keys.count);
  const std::string start_dir = working_directory();
  local_dir = start_dir;
  parse_command_line();
  start_log();
  set_environment();
  UserSettings::instance().load_all();
  if (local_dir == "_cwd_")
    local_dir = start_dir;
  construct_wizard(state);
  log(LOG_NORMAL) << "Current Directory: " << local_dir << end_entry;
  if (HelpOption)
    print_help();
  start_run_report(ReportOption); // help is no run: it reports nothing
  unattended_mode = UnattendedOption;
  adjust_token();
  run_wizard();
  UserSettings::instance().save_all();
  LogSingleton::get_instance().exit(run_exit_code(state));
}
} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  try {
    run(instance);
  } catch (std::exception* e) {
    fatal_exception(process_questions(), BoxOwner::none, "main", e);
  }
  return 1; // not reached: every way out ends through the log's exit
}
