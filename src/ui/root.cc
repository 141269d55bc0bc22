#include "ui/root.h"

#include "catalogue/package_db.h"
#include "resource.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/options.h"
#include "startup/state.h"
#include "streams/mount.h"
#include "ui/boxes.h"
#include "ui/browse.h"
#include "ui/page_rules.h"

namespace {

const int text_buttons[] = {IDC_ROOT_TEXT, IDC_ROOT_BINARY, 0};
const int scope_buttons[] = {IDC_ROOT_SYSTEM, IDC_ROOT_USER, 0};

// The installed-package database is read again from the new root when
// next needed (not now: the root follows every edit of its box).
void forget_installed_packages() {
  PackageDatabase::reset();
}

} // namespace

bool RootPage::wants_activation() {
  return source != SOURCE_DOWNLOAD;
}

void RootPage::store() {
  root_text = rb_get(handle(), text_buttons);
  root_scope = rb_get(handle(), scope_buttons);
  set_root_dir(get_dlg_string(handle(), IDC_ROOT_DIR));
  forget_installed_packages();
}

void RootPage::on_init() {
  std::string root_option = RootOption.value();
  if (!root_option.empty()) {
    set_root_dir(root_option);
    forget_installed_packages();
  }
  if (get_root_dir().empty())
    load_mounts();
  filling_ = true;
  rb_set(handle(), text_buttons, root_text);
  rb_set(handle(), scope_buttons, root_scope);
  set_dlg_text(handle(), IDC_ROOT_DIR, get_root_dir());
  filling_ = false;
}

void RootPage::browse() {
  auto chosen = browse_for_folder(handle(), load_string(IDS_BROWSE_ROOT).c_str(), get_root_dir());
  if (chosen)
    set_dlg_text(handle(), IDC_ROOT_DIR, *chosen);
}

bool RootPage::on_command(int id, HWND, UINT) {
  switch (id) {
  case IDC_ROOT_DIR:
  case IDC_ROOT_TEXT:
  case IDC_ROOT_BINARY:
  case IDC_ROOT_SYSTEM:
  case IDC_ROOT_USER:
    if (!filling_)
      store();
    return true;
  case IDC_ROOT_BROWSE:
    browse();
    return true;
  default:
    return false;
  }
}

int RootPage::on_next() {
  store();
  std::string root = get_root_dir();
  QuestionsOver questions(handle());
  if (!root_is_absolute(root)) {
    note(questions, BoxOwner::wizard, IDS_ROOT_ABSOLUTE);
    return -1;
  }
  if (root_is_drive_top(root) && yesno(questions, BoxOwner::wizard, IDS_ROOT_SLASH) != IDYES)
    return -1;
  // A root such as C:\My Root needs a Yes; any other answer stays on the page.
  if (root.find(' ') != std::string::npos &&
      yesno(questions, BoxOwner::wizard, IDS_ROOT_SPACE) != IDYES)
    return -1;
  log(LOG_NORMAL) << "root: " << root << (root_text == ROOT_TEXT ? " text" : " binary")
                  << (root_scope == ROOT_JUST_ME ? " user" : " system") << end_entry;
  return 0;
}

int RootPage::on_back() {
  store();
  return 0;
}
