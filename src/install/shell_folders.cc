/*
 * Asks the shell for the programs folder that fits the root's scope and, when that yields nothing,
 * for the current user's own.
 */
#include "install/shell_folders.h"

#include <windows.h>

#include <shlobj.h>

#include "startup/msg.h"
#include "streams/mount.h"

namespace {

std::string special_folder(int csidl) {
  char path[MAX_PATH] = "";
  // An empty string stands for failure, which is what start_menu_dir() tests before falling back.
  if (!SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE))
    path[0] = 0;
  return path;
}

} // namespace

std::string start_menu_dir() {
  std::string folder =
      special_folder(root_scope == ROOT_ALL_USERS ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS);
  debug_print("Program directory for program link: %s", folder.c_str());
  if (folder.empty()) {
    folder = special_folder(CSIDL_PROGRAMS);
    debug_print("Program directory for program link changed to: %s", folder.c_str());
  }
  return folder + "/Kartova";
}
