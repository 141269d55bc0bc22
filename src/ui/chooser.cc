#include "ui/chooser.h"

#include "catalogue/package_db.h"
#include "catalogue/version_spec.h"
#include "resource.h"
#include "selection/dependency_check.h"
#include "selection/package_request.h"
#include "selection/pick_view.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/state.h"
#include "ui/dialog.h"
#include "ui/page_rules.h"
#include "ui/page_words.h"
#include "ui/threebar.h"

namespace {
const int trust_buttons[] = {IDC_CHOOSE_KEEP, IDC_CHOOSE_PREV, IDC_CHOOSE_CURR, IDC_CHOOSE_EXP, 0};

struct Tooltip {
  int control;
  int string_id;
};
const Tooltip chooser_tooltips[] = {
    {IDC_CHOOSE_KEEP, IDS_TRUSTKEEP_TOOLTIP},  {IDC_CHOOSE_PREV, IDS_TRUSTPREV_TOOLTIP},
    {IDC_CHOOSE_CURR, IDS_TRUSTCURR_TOOLTIP},  {IDC_CHOOSE_EXP, IDS_TRUSTEXP_TOOLTIP},
    {IDC_CHOOSE_VIEW, IDS_VIEWBUTTON_TOOLTIP}, {IDC_CHOOSE_HIDE, IDS_HIDEOBS_TOOLTIP},
};
} // namespace

void apply_command_line_choice(int trust, bool whole) {
  PackageRequest request = command_line_request();
  if (request.empty())
    return;
  // A script that named something no catalogue has must not get an install
  // of something else: the run ends before anything is fetched. The choice
  // is made again whole, as the engine makes it for any front end.
  ChoiceResult result =
      whole ? make_unattended_choice(request, trust) : apply_package_request(request, trust);
  if (result.ok())
    return;
  // Someone at the wizard is told why it closes (unattended, the box is logged).
  std::string text;
  for (const std::string& line : result.errors)
    text += line + "\r\n";
  plain_box(process_questions(), BoxOwner::wizard, text, "Kartova Setup", MB_OK | MB_ICONERROR);
  LogSingleton::get_instance().exit(1);
}

void ChooserPage::create_list() {
  RECT area{};
  GetWindowRect(get_dlg_item(IDC_LISTVIEW_POS), &area);
  MapWindowPoints(nullptr, handle(), reinterpret_cast<POINT*>(&area), 2);
  list_.create_list(handle(), area);
  // The tab order: the search field, then the list.
  SetWindowPos(list_.handle(), get_dlg_item(IDC_CHOOSE_SEARCH), 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  list_.show(SW_SHOW);
}

void ChooserPage::show_view_name() {
  if (!SetDlgItemTextA(handle(), IDC_CHOOSE_VIEWCAPTION, view_name_text(list_.view_mode).c_str()))
    log(LOG_DETAIL) << "Failed to set View button caption " << GetLastError() << end_entry;
}

void ChooserPage::on_init() {
  CheckDlgButton(handle(), IDC_CHOOSE_HIDE, BST_CHECKED);
  // The catalogue step has left only what can be chosen (prepare_choices).
  PackageDatabase db;
  set_dlg_text(
      handle(), IDC_CHOOSE_INST_TEXT,
      load_string(source == SOURCE_DOWNLOAD ? IDS_CHOOSE_TO_DOWNLOAD : IDS_CHOOSE_TO_INSTALL));

  create_list();
  list_.set_default_trust(TRUST_CURR);
  // The first activation, which follows, measures the list and builds this view.
  list_.view_mode = PickView::VIEW_CATEGORY;
  show_view_name();
  for (PackageRecord* pkg : db.packages)
    pkg->set_requirements(list_.default_trust, 0);
  apply_command_line_choice(list_.default_trust, true);
  rb_set(handle(), trust_buttons, IDC_CHOOSE_CURR);

  for (const Tooltip& tip : chooser_tooltips)
    add_string_tooltip(tip.control, tip.string_id);
}

void ChooserPage::on_activate() {
  // Back after an install: what was chosen is now installed, and choosing
  // it again would install it again.
  if (installs_seen_ != run_.installs_finished) {
    installs_seen_ = run_.installs_finished;
    keep_installed_versions();
    rb_set(handle(), trust_buttons, IDC_CHOOSE_KEEP);
  }
  list_.refresh();
}

int ChooserPage::on_next() {
  if (!dependencies_met())
    return IDD_PREREQ;
  return IDD_SUMMARY;
}

int ChooserPage::on_back() {
  return source == SOURCE_LOCALDIR ? IDD_LOCAL_DIR : IDD_SITE;
}

bool ChooserPage::on_mouse_wheel(UINT, WPARAM wparam, LPARAM) {
  list_.on_mouse_wheel(wparam);
  return true;
}

void ChooserPage::set_trust(int level) {
  list_.set_default_trust(level);
  PackageDatabase db;
  db.clear_visited();
  for (PackageRecord* pkg : db.packages)
    pkg->set_requirements(level, 0);
  list_.refresh();
  current_trust = level;
}

void ChooserPage::keep_installed() {
  keep_installed_versions();
  list_.refresh();
}

bool ChooserPage::on_command(int id, HWND, UINT code) {
  if (id == IDC_CHOOSE_SEARCH && code == EN_CHANGE) {
    list_.set_filter(get_dlg_string(handle(), IDC_CHOOSE_SEARCH));
    return true;
  }
  if (code != BN_CLICKED)
    return false;
  switch (id) {
  case IDC_CHOOSE_VIEW:
    list_.next_view();
    show_view_name();
    return true;
  case IDC_CHOOSE_EXP:
  case IDC_CHOOSE_CURR:
  case IDC_CHOOSE_PREV:
    if (is_button_checked(id))
      set_trust(id == IDC_CHOOSE_EXP    ? TRUST_TEST
                : id == IDC_CHOOSE_CURR ? TRUST_CURR
                                        : TRUST_PREV);
    return true;
  case IDC_CHOOSE_KEEP:
    if (is_button_checked(id))
      keep_installed();
    return true;
  case IDC_CHOOSE_HIDE:
    list_.set_show_obsolete(!is_button_checked(id));
    return true;
  default:
    return false;
  }
}
