// The entry of setup.exe: a run through the wizard.
#include <windows.h>

#include <stdexcept>

#include "catalogue/catalogue_gate.h"
#include "catalogue/trusted_keys.h"
#include "entry/run_steps.h"
#include "startup/msg.h"
#include "startup/run_state.h"
#include "startup/state.h"
#include "ui/wizard.h"

namespace {
void run(HINSTANCE instance) {
  // The run's state: lives until the process ends (a worker may still run
  // when the wizard closes).
  static RunState state;
  trusted_keys.keys = trusted_catalogue_keys(trusted_keys.count);
  trusted_keys.max_age_days = catalogue_max_age_days();
  start_run(front_end_questions(), instance);
  construct_wizard(state);
  settle_run();
  run_wizard();
  save_settings();
  end_run(state);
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
