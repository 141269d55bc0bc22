// Linked into the end-to-end tests' keyed setup.exe only: with
// KARTOVA_TEST_SHEET_FAILURES=N in its environment, the first N attempts to
// show the wizard fail as the system's do while Wine's desktop process is
// not up yet (no window, Win32 error 5).
#include <cstdlib>

#include "ui/propsheet.h"

namespace {

int failures_left = 0;

INT_PTR WINAPI failing_property_sheet(LPCPROPSHEETHEADERA header) {
  if (failures_left > 0) {
    --failures_left;
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  return PropertySheetA(header);
}

struct Install {
  Install() {
    const char* count = getenv("KARTOVA_TEST_SHEET_FAILURES");
    failures_left = count ? atoi(count) : 0;
    if (failures_left > 0)
      show_property_sheet = failing_property_sheet;
  }
} install;

} // namespace
