// Shared main of the unit-test binaries: installs a real log first, so that
// code under test can log and show (unattended) boxes.
#include <windows.h>

#include <gtest/gtest.h>

#include "startup/log.h"
#include "startup/state.h"

int main(int argc, char** argv) {
  app_instance = GetModuleHandleA(nullptr);
  LogSingleton::set_instance(*new LogFile);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
