// Names of what the unit tests make outside themselves while they run
// (directories, registry keys). No two runs of a test binary use the same
// names, so what a crashed run left behind is never taken up by a later one
// (Wine reuses process ids: a name made from the process id comes back).
#pragma once

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace test_names {

// 32 hexadecimal digits of a new random GUID.
inline std::string random_hex() {
  GUID guid;
  CoCreateGuid(&guid);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&guid);
  char text[33];
  for (size_t i = 0; i < sizeof guid; ++i)
    snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return text;
}

// Whether this process is a death-test child: GoogleTest runs the binary
// again for the statement of a death test, and the child replays its test up
// to that statement.
inline bool in_death_test_child() {
  return strstr(GetCommandLineA(), "--gtest_internal_run_death_test") != nullptr;
}

// The id of this run of the test binary. A death-test child has its parent's
// (handed down through the environment), so that replaying the test it finds
// what the parent made.
inline const std::string& run_id() {
  static const std::string id = [] {
    const char* const variable = "KARTOVA_TEST_RUN";
    char inherited[64];
    DWORD length = GetEnvironmentVariableA(variable, inherited, sizeof inherited);
    if (in_death_test_child() && length > 0 && length < sizeof inherited)
      return std::string(inherited, length);
    std::string fresh = random_hex();
    SetEnvironmentVariableA(variable, fresh.c_str());
    return fresh;
  }();
  return id;
}

// A name that no other process, run or call uses: tag-<random>-<count>.
inline std::string unique_name(const std::string& tag) {
  static const std::string process = random_hex();
  static int counter = 0;
  return tag + "-" + process + "-" + std::to_string(++counter);
}

} // namespace test_names
