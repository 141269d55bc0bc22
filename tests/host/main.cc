// Main of the host test binaries: installs a real log first, as the Wine
// test main does, so that code under test can log and show boxes.
#include <gtest/gtest.h>

#include "startup/log.h"
#include "startup/state.h"

int main(int argc, char** argv) {
  unattended_mode = true;
  LogSingleton::set_instance(*new LogFile);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
