/*
 * Gives 2 for download or install errors, in unattended runs only.
 */
#include "install/exit_code.h"

#include "install/download.h"
#include "install/install.h"
#include "startup/state.h"

int run_exit_code() {
  bool left_out = download_errors > 0 || install_errors > 0;
  return unattended_mode && left_out ? 2 : 0;
}
