// The shell launcher in the installation root, its icon, and the shell
// links to it on the desktop and in the start menu.
#pragma once

#include <string>

// The launcher batch file's text for the native root `root` ("\n" line ends;
// written in text mode).
std::string launcher_text(const std::string& root);

// Native paths of /Kartova.ico and /Kartova.bat inside the root.
std::string icon_path();
std::string launcher_path();

// Writes the program's FERRIX.ICON resource to `path`, replacing the file.
// A missing resource is fatal; a file that cannot be written is skipped.
void write_icon_file(const std::string& path);
// Writes the launcher unless a file of that path exists already.
void write_launcher_file(const std::string& path);

// The programs folder (+ "/Kartova") and the desktop folder, for all users
// when the root is installed for all users, else for the current user.
std::string start_menu_dir();
std::string desktop_dir();

// Makes folder/name.lnk pointing to `target` with the icon `icon`, unless
// such a file exists already.
void make_link(const std::string& folder, const std::string& name, const std::string& target,
               const std::string& icon);
// The shell link object's work: program, arguments, icon (index 0), saved
// at `link_path`.
void make_link_2(const std::string& program, const std::string& arguments, const std::string& icon,
                 const std::string& link_path);

// `id` when neither folder/name.lnk nor folder/name.pif exists, else 0.
int shortcut_absent(const std::string& folder, const std::string& name, int id);
