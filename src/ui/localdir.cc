#include "ui/localdir.h"

#include <cstdio>

#include "catalogue/local_scan.h"
#include "resource.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "net/settings.h"
#include "startup/state.h"
#include "ui/boxes.h"
#include "ui/browse.h"
#include "ui/threebar.h"

namespace {

void store(HWND dialog) {
  local_dir = get_dlg_string(dialog, IDC_LOCAL_DIR);
}

void local_dir_command(HWND dialog, int id, HWND, UINT) {
  if (id == IDC_LOCAL_DIR_BROWSE) {
    auto chosen = browse_for_folder(dialog, load_string(IDS_BROWSE_LOCAL_DIR).c_str(), local_dir);
    if (chosen)
      set_dlg_text(dialog, IDC_LOCAL_DIR, *chosen);
  } else if (id == IDC_LOCAL_DIR) {
    store(dialog);
  }
}

std::string chdir_failure_text(DWORD code) {
  std::string reason = system_error_text(code);
  if (reason.empty())
    reason = "(unknown error)";
  char text[1001];
  // The format is a string resource and must take the directory, the reason and an unsigned code,
  // in that order.
  snprintf(text, sizeof text, load_string(IDS_ERR_CHDIR).c_str(), local_dir.c_str(), reason.c_str(),
           static_cast<unsigned>(code));
  return text;
}

} // namespace

bool LocalDirPage::create() {
  return create_page(nullptr, local_dir_command, IDD_LOCAL_DIR);
}

void LocalDirPage::on_activate() {
  set_dlg_text(handle(), IDC_LOCAL_DIR, local_dir);
}

int LocalDirPage::on_back() {
  store(handle());
  return 0;
}

int LocalDirPage::change_directory() {
  // Retry tries the same local_dir again without rereading the edit box; any answer but Retry or
  // Ignore returns -1.
  while (!SetCurrentDirectoryA(local_dir.c_str())) {
    std::string text = chdir_failure_text(GetLastError());
    log(LOG_NORMAL) << text << end_entry;
    QuestionsOver questions(handle());
    switch (
        plain_box(questions, BoxOwner::wizard, text, "", MB_ICONWARNING | MB_ABORTRETRYIGNORE)) {
    case IDRETRY:
      continue;
    case IDIGNORE:
      return 0;
    default:
      return -1;
    }
  }
  return 1;
}

int LocalDirPage::on_next() {
  store(handle());
  local_dir_setting.save();
  log(LOG_NORMAL) << "Selected local directory: " << local_dir << end_entry;
  // Ignore gives 0 and returns here, before any scan, whatever the source.
  int changed = change_directory();
  if (changed <= 0)
    return changed;
  if (source != SOURCE_LOCALDIR)
    return 0;
  if (scan_local_directory()) {
    progress_page.activate_task = APP_START_CATALOGUE;
    return IDD_PROGRESS;
  }
  return IDD_CHOOSE;
}
