// The exit code of a run that reaches the end of the wizard.
#include <gtest/gtest.h>

#include "startup/run_state.h"
#include "startup/state.h"

namespace {

TEST(RunExitCode, TwoOnlyForAnUnattendedRunThatLeftAPackageOut) {
  struct Case {
    bool unattended;
    int download_errors, install_errors;
    int code;
  } cases[] = {
      {true, 0, 0, 0},  {true, 1, 0, 2},  {true, 0, 1, 2},  {true, 2, 3, 2},  {true, 7, 0, 2},
      {false, 0, 0, 0}, {false, 1, 0, 0}, {false, 0, 1, 0}, {false, 2, 2, 0}, {true, 0, 2, 2},
  };
  const bool saved = unattended_mode;
  for (const Case& c : cases) {
    RunState run;
    run.download_errors = c.download_errors;
    run.install_errors = c.install_errors;
    unattended_mode = c.unattended;
    EXPECT_EQ(c.code, run_exit_code(run))
        << c.unattended << " " << c.download_errors << " " << c.install_errors;
  }
  unattended_mode = saved;
}

} // namespace
