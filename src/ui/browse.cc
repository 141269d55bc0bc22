#include "ui/browse.h"

#include <shlobj.h>

namespace {

int CALLBACK select_initial(HWND browser, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED && data)
    SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, data);
  return 0;
}

} // namespace

std::optional<std::string> browse_for_folder(HWND owner, const char* title,
                                             const std::string& initial) {
  char display_name[MAX_PATH] = "";
  BROWSEINFOA info{};
  info.hwndOwner = owner;
  info.pszDisplayName = display_name;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = select_initial;
  info.lParam = initial.empty() ? 0 : reinterpret_cast<LPARAM>(initial.c_str());
  LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
  if (!chosen)
    return std::nullopt;
  char path[MAX_PATH] = "";
  bool ok = SHGetPathFromIDListA(chosen, path);
  CoTaskMemFree(chosen);
  if (!ok)
    return std::nullopt;
  return std::string(path);
}
