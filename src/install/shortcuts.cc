/*
 * Builds the launcher batch file and its icon inside the root, and makes shell links. Folder
 * lookups go through scoped_folder(), which picks by root_scope and falls back to the user's own
 * folder. make_link() decides what a link runs on this Windows family, and make_link_2() does the
 * COM work. Links and the launcher are left alone when they exist already, while the icon is
 * rewritten on each call.
 */
#include "install/shortcuts.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>

#include "startup/msg.h"
#include "startup/state.h"
#include "startup/text.h"
#include "streams/io_stream.h"
#include "streams/mount.h"

namespace {

std::string native_in_root(const std::string& posix) {
  return replace_all(to_native_path(posix), "/", "\\");
}

std::string special_folder(int csidl) {
  char path[MAX_PATH] = "";
  LPITEMIDLIST list = nullptr;
  // The shell allocates the item list, so it is freed here with CoTaskMemFree whether or not it
  // converts to a path; a failed lookup or conversion gives an empty string.
  if (SHGetSpecialFolderLocation(nullptr, csidl, &list) == S_OK && list) {
    if (!SHGetPathFromIDListA(list, path))
      path[0] = '\0';
    CoTaskMemFree(list);
  }
  return path;
}

// The all-users folder when the root is for all users, with the current
// user's folder as the fallback when that one is empty.
std::string scoped_folder(int common, int own, const char* chosen_text, const char* changed_text) {
  std::string folder = special_folder(root_scope == ROOT_ALL_USERS ? common : own);
  // Both texts are formats with one %s for the folder.
  debug_print(chosen_text, folder.c_str());
  if (folder.empty()) {
    folder = special_folder(own);
    debug_print(changed_text, folder.c_str());
  }
  return folder;
}

} // namespace

std::string launcher_text(const std::string& root) {
  // KARTOVA_ROOT is set first because the later lines expand it. Nothing formats this string, so
  // %%f reaches the file as written, the form a batch file needs for a loop variable; "call"
  // brings control back to the loop after each script.
  return "@echo off\n"
         "set KARTOVA_ROOT=" +
         root +
         "\n"
         "PATH=%KARTOVA_ROOT%\\bin;%PATH%\n"
         "for %%f in (%KARTOVA_ROOT%\\etc\\ini\\*.bat) do call %%f\n"
         "@echo on\n\n"
         "@cmd.exe\n\n";
}

std::string icon_path() {
  return native_in_root("/Kartova.ico");
}
std::string launcher_path() {
  return native_in_root("/Kartova.bat");
}

void write_icon_file(const std::string& path) {
  HMODULE module = app_instance ? static_cast<HMODULE>(app_instance) : GetModuleHandleA(nullptr);
  HRSRC resource = FindResourceA(module, "FERRIX.ICON", "FILE");
  if (!resource)
    fatal_system_error("FindResource failed", GetLastError());
  HGLOBAL loaded = LoadResource(module, resource);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  DWORD size = SizeofResource(module, resource);
  FILE* out = fopen(path.c_str(), "wb");
  if (!out)
    return;
  if (bytes)
    fwrite(bytes, 1, size, out);
  fclose(out);
}

void write_launcher_file(const std::string& path) {
  if (io_stream::exists("file://" + path))
    return;
  FILE* out = fopen(path.c_str(), "wt");
  if (!out)
    return;
  fputs(launcher_text(get_root_dir()).c_str(), out);
  fclose(out);
}

std::string start_menu_dir() {
  return scoped_folder(CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS,
                       "Program directory for program link: %s",
                       "Program directory for program link changed to: %s") +
         "/Kartova";
}

std::string desktop_dir() {
  return scoped_folder(CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY,
                       "Desktop directory for desktop link: %s",
                       "Desktop directory for deskop link changed to: %s");
}

void make_link(const std::string& folder, const std::string& name, const std::string& target,
               const std::string& icon) {
  const std::string link = folder + "/" + name + ".lnk";
  if (io_stream::exists("file://" + link))
    return;
  debug_print("make_link %s, %s, %s\n", link.c_str(), name.c_str(), target.c_str());
  // Saving a link does not create missing folders, so they are made first.
  io_stream::make_path(PATH_TO_FILE, "file://" + link);
  std::string program = target;
  std::string arguments = " ";
  // Outside the NT family the link runs command.com with the target as argument: for
  // C:\Kartova\Kartova.bat the arguments are "/E:4096 /c C:\Kartova\Kartova.bat". On NT the target
  // itself is the program.
  if (!is_nt_family()) {
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, sizeof windows);
    program = std::string(windows) + "\\command.com";
    arguments = "/E:4096 /c " + target;
  }
  debug_print("make_link_2 (%s, %s, %s, %s)", program.c_str(), arguments.c_str(), icon.c_str(),
              link.c_str());
  make_link_2(program, arguments, icon, link);
}

void make_link_2(const std::string& program, const std::string& arguments, const std::string& icon,
                 const std::string& link_path) {
  IShellLinkA* link = nullptr;
  // Needs COM initialised on the calling thread; otherwise creation fails and no link is made.
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&link))) ||
      !link)
    return;
  IPersistFile* file = nullptr;
  link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  link->SetPath(program.c_str());
  link->SetArguments(arguments.c_str());
  link->SetIconLocation(icon.c_str(), 0);
  if (file) {
    WCHAR wide[MAX_PATH] = L"";
    MultiByteToWideChar(CP_ACP, 0, link_path.c_str(), -1, wide, MAX_PATH);
    wide[MAX_PATH - 1] = L'\0';
    file->Save(wide, TRUE);
    file->Release();
  }
  link->Release();
}

int shortcut_absent(const std::string& folder, const std::string& name, int id) {
  const std::string base = "file://" + folder + "/" + name;
  // A .pif counts as a shortcut here, unlike in make_link(), which looks for .lnk alone.
  if (io_stream::exists(base + ".lnk") || io_stream::exists(base + ".pif"))
    return 0;
  return id;
}
