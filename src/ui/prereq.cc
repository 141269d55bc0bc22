#include "ui/prereq.h"

#include "resource.h"
#include "selection/dependency_check.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/state.h"
#include "ui/boxes.h"
#include "ui/page_rules.h"
#include "ui/threebar.h"

void PrereqPage::on_init() {
  CheckDlgButton(handle(), IDC_DEPS_INSTALL, BST_CHECKED);
  set_dlg_item_font(IDC_DEPS_TEXT, "MS Shell Dlg", 10, FW_NORMAL);
}

void PrereqPage::on_activate() {
  set_dlg_text(
      handle(), IDC_DEPS_TEXT,
      missing_dependencies_text(load_string(IDS_DEPS_PACKAGE), load_string(IDS_DEPS_REQUIRED_BY)));
  SetFocus(get_dlg_item(IDC_DEPS_INSTALL));
}

int PrereqPage::on_back() {
  return IDD_CHOOSE;
}

int PrereqPage::on_next() {
  if (is_button_checked(IDC_DEPS_INSTALL)) {
    select_missing_dependencies();
  } else {
    QuestionsOver questions(handle());
    int answer =
        plain_box(questions, BoxOwner::wizard, load_string(IDS_DEPS_REFUSED),
                  load_string(IDS_DEPS_REFUSED_TITLE), MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING);
    if (answer != IDYES)
      return -1;
    log(LOG_NORMAL) << "NOTE!  User refused suggested missing dependencies!  Expect some packages "
                       "to give errors or not function at all."
                    << end_entry;
  }
  return IDD_SUMMARY;
}

int PrereqPage::on_unattended() {
  // Ticked again so that on_next takes the branch without a message box, which would halt an
  // unattended run.
  CheckDlgButton(handle(), IDC_DEPS_INSTALL, BST_CHECKED);
  return on_next();
}
