/*
 * Turns the error counts of a run into its exit code, with unattended_mode read at the time of the
 * call.
 */
#include "startup/run_state.h"

#include "startup/state.h"

int run_exit_code(const RunState& run) {
  bool left_out = run.download_errors > 0 || run.install_errors > 0;
  return unattended_mode && left_out ? 2 : 0;
}
