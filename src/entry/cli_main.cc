// The entry of setup-cli.exe: the same run as setup.exe's, always
// unattended, through the console front end; no window is ever made.
#include <windows.h>

#include <stdexcept>

#include "catalogue/catalogue_gate.h"
#include "catalogue/trusted_keys.h"
#include "console/console.h"
#include "entry/run_steps.h"
#include "startup/msg.h"
#include "startup/run_state.h"
#include "startup/state.h"

namespace {
void run() {
  static RunState state;
  trusted_keys.keys = trusted_catalogue_keys(trusted_keys.count);
  trusted_keys.max_age_days = catalogue_max_age_days();
  start_run(console_questions(), GetModuleHandleA(nullptr));
  start_console(state);
  settle_run();
  unattended_mode = true;
  run_console(state);
  save_settings();
  print_console_summary(state);
  end_run(state);
}
} // namespace

int main() {
  try {
    run();
  } catch (std::exception* e) {
    fatal_exception(process_questions(), BoxOwner::none, "main", e);
  }
  return 1; // not reached: every way out ends through the log's exit
}
