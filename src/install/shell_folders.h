// The shell folders that receive the distribution's shortcuts.
#pragma once

#include <string>

// The programs folder of the shell (all users' when the root is mounted for
// all users, else the current user's; the user's when the first is not
// known), followed by "/Kartova".
std::string start_menu_dir();
