#include "ui/antivirus.h"

#include "install/antivirus_service.h"
#include "resource.h"
#include "startup/options.h"

namespace {

const int av_buttons[] = {IDC_DISABLE_AV, IDC_LEAVE_AV, 0};

void store_choice(HWND dialog) {
  av_stop_chosen = rb_get(dialog, av_buttons) == IDC_DISABLE_AV;
}

void antivirus_command(HWND dialog, int id, HWND, UINT) {
  if (id == IDC_DISABLE_AV || id == IDC_LEAVE_AV)
    store_choice(dialog);
}

int shown_choice() {
  return av_stop_chosen ? IDC_DISABLE_AV : IDC_LEAVE_AV;
}

} // namespace

bool AntiVirusPage::create() {
  probe_antivirus();
  return create_page(nullptr, antivirus_command, IDD_VIRUS);
}

bool AntiVirusPage::wants_activation() {
  return av_found;
}

void AntiVirusPage::on_activate() {
  rb_set(handle(), av_buttons, shown_choice());
  if (!is_button_checked(IDC_DISABLE_AV) && !is_button_checked(IDC_LEAVE_AV))
    CheckDlgButton(handle(), IDC_LEAVE_AV, BST_CHECKED);
}

void AntiVirusPage::on_deactivate() {
  if (av_found && av_stop_chosen)
    stop_antivirus();
}

int AntiVirusPage::on_next() {
  store_choice(handle());
  return 0;
}

int AntiVirusPage::on_back() {
  store_choice(handle());
  return 0;
}

// Passed over in unattended mode. The leaving hook does not run for a page
// that is passed over, so the choice of option "disable-buggy-antivirus" is
// applied here.
int AntiVirusPage::on_unattended() {
  av_stop_chosen = DisableAntivirusOption.value();
  rb_set(handle(), av_buttons, shown_choice());
  if (av_stop_chosen)
    stop_antivirus();
  return 0;
}
