// The shell's folder browser.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

// Lets the user pick a file-system directory, starting at `initial` when it
// is not empty. None when the user cancels.
std::optional<std::string> browse_for_folder(HWND owner, const char* title,
                                             const std::string& initial);
