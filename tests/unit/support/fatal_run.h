// Runs code that must end the program through a fatal report, in a
// death-test child, and reads back what the child logged.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "startup/log.h"
#include "startup/state.h"
#include "support/temp_dir.h"

// Runs `body` unattended (boxes are logged, not shown) with the full log in
// `file`; expects it to end with code 1 and returns the log text.
template <class Body> std::string fatal_log_of(const std::string& file, Body body) {
  EXPECT_EXIT(
      {
        unattended_mode = true;
        LogFile* log = new LogFile;
        log->set_file(LOG_DETAIL, file, false);
        LogSingleton::set_instance(*log);
        body();
      },
      testing::ExitedWithCode(1), "");
  return read_text(file);
}
