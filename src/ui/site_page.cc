#include "ui/site_page.h"

#include <vector>

#include "catalogue/ini_acquire.h"
#include "net/site.h"
#include "resource.h"
#include "startup/log.h"
#include "startup/state.h"
#include "startup/text.h"
#include "ui/dialog.h"
#include "ui/propsheet.h"
#include "ui/threebar.h"

namespace {

INT_PTR CALLBACK dropped_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
  case WM_INITDIALOG:
    set_dlg_text(dialog, IDC_DROP_MIRRORS, dropped_text);
    SetFocus(GetDlgItem(dialog, IDC_DROP_NOWARN));
    return FALSE; // the focus is set
  case WM_COMMAND:
    switch (LOWORD(wparam)) {
    case IDYES:
      // The check box counts only together with Yes; a No gives 0 whether it is ticked or not.
      EndDialog(dialog, IsDlgButtonChecked(dialog, IDC_DROP_NOWARN) == BST_CHECKED ? 2 : 1);
      return TRUE;
    case IDNO:
    case IDCANCEL: // closing the box is no consent
      EndDialog(dialog, 0);
      return TRUE;
    }
    break;
  }
  return FALSE;
}

} // namespace

int ask_about_dropped_sites(HWND owner) {
  return static_cast<int>(DialogBoxParamA(static_cast<HINSTANCE>(app_instance),
                                          MAKEINTRESOURCEA(IDD_DROPPED), owner, dropped_dialog_proc,
                                          0));
}

// Each site by its whole URL: two sites on one host differ only in the path.
void SitePage::fill_list() {
  HWND list = get_dlg_item(IDC_URL_LIST);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (size_t i = 0; i < all_sites.size(); ++i) {
    LRESULT item =
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(all_sites[i].url.c_str()));
    SendMessageA(list, LB_SETITEMDATA, item, static_cast<LPARAM>(i));
  }
  for (const MirrorSite& site : selected_sites) {
    for (size_t i = 0; i < all_sites.size(); ++i) {
      if (all_sites[i].same_site(site)) {
        SendMessageA(list, LB_SETSEL, TRUE, static_cast<LPARAM>(i));
        SendMessageA(list, LB_SETCARETINDEX, i, FALSE);
        break;
      }
    }
  }
}

// A failed query returns LB_ERR (-1). It counts as 0 here because store_selection uses the result
// as a vector size.
int SitePage::selected_count() {
  LRESULT count = SendMessageA(get_dlg_item(IDC_URL_LIST), LB_GETSELCOUNT, 0, 0);
  return count > 0 ? static_cast<int>(count) : 0;
}

void SitePage::update_buttons() {
  sheet()->set_buttons(selected_count() ? WIZ_BACK | WIZ_NEXT : WIZ_BACK);
}

void SitePage::store_selection() {
  HWND list = get_dlg_item(IDC_URL_LIST);
  std::vector<int> items(static_cast<size_t>(selected_count()));
  // Cleared before the test for an empty selection, so that deselecting the last row also empties
  // selected_sites.
  selected_sites.clear();
  if (items.empty())
    return;
  SendMessageA(list, LB_GETSELITEMS, items.size(), reinterpret_cast<LPARAM>(items.data()));
  for (int item : items) {
    LRESULT index = SendMessageA(list, LB_GETITEMDATA, item, 0);
    // The sign test comes first: LB_ERR (-1) cast to size_t would be a huge index.
    if (index >= 0 && static_cast<size_t>(index) < all_sites.size())
      selected_sites.push_back(all_sites[static_cast<size_t>(index)]);
  }
}

void SitePage::on_activate() {
  after_failed_catalogue_ = take_catalogue_failure(run_);
  fill_list();
  set_dlg_text(handle(), IDC_EDIT_USER_URL, "");
  update_buttons();
  // With a site chosen the page passes itself, unless the user came back to it.
  if (!unattended_mode && !reached_by_back()) {
    unattended_mode = true;
    // Remembers that the mode was switched on here, so that on_unattended switches it off again
    // but leaves a truly unattended run alone.
    forced_unattended_ = true;
  }
}

// The forced mode is undone before on_next runs. dropped_site_check therefore still asks an
// attending user, while a truly unattended run gets its answer without a box. A result of -2
// leaves the page up for input.
int SitePage::on_unattended() {
  if (forced_unattended_) {
    forced_unattended_ = false;
    unattended_mode = false;
  }
  // Passing through again would start the catalogue step that just failed.
  if (after_failed_catalogue_)
    return -2;
  return selected_count() ? on_next() : -2;
}

void SitePage::on_deactivate() {
  store_selection();
}

// With nobody to ask, the answer is 1 and not 2: the run goes on, but the warning is not silenced
// for later runs.
int SitePage::dropped_site_check() {
  if (!find_dropped_sites())
    return 2;
  if (unattended_mode)
    return 1;
  return ask_about_dropped_sites(handle());
}

int SitePage::on_next() {
  store_selection();
  int answer = 2;
  if (cache_loaded) {
    answer = dropped_site_check();
    if (answer == 0)
      return -1;
  }
  if (write_cache)
    write_mirror_cache(answer == 1);
  site_setting.save();
  added_sites_setting.save();
  for (const MirrorSite& site : selected_sites)
    log(LOG_NORMAL) << "site: " << site.url << end_entry;
  progress_page.activate_task = APP_START_CATALOGUE;
  return IDD_PROGRESS;
}

void SitePage::add_site() {
  std::string text = get_dlg_string(handle(), IDC_EDIT_USER_URL);
  if (text.empty())
    return;
  MirrorSite site(text);
  if (MirrorSite* entry = find_site(all_sites, site)) {
    *entry = site;
    log(LOG_DETAIL) << "Replacing site: " << text << end_entry;
  } else {
    all_sites.push_back(site);
    remember_added_site(site);
    log(LOG_DETAIL) << "Adding site: " << text << end_entry;
  }
  selected_sites.push_back(site);
  fill_list();
  update_buttons();
  set_dlg_text(handle(), IDC_EDIT_USER_URL, "");
}

bool SitePage::on_command(int id, HWND, UINT code) {
  // The list box sends LBN_SELCHANGE for the user's changes but not for LB_SETSEL, so fill_list
  // does not trigger store_selection while it walks selected_sites.
  if (id == IDC_URL_LIST && code == LBN_SELCHANGE) {
    update_buttons();
    store_selection();
    return true;
  }
  if (id == IDC_BUTTON_ADD_URL && code == BN_CLICKED) {
    add_site();
    return true;
  }
  return false;
}
