#include "ui/splash.h"

#include "catalogue/ini_acquire.h"
#include "catalogue/package_db.h"
#include "resource.h"
#include "startup/log.h"
#include "startup/options.h"
#include "startup/state.h"
#include "ui/page_rules.h"

namespace {

// The closing 0 ends the list, as rb_get and rb_set are given no length.
const int source_buttons[] = {IDC_SOURCE_NETINST, IDC_SOURCE_DOWNLOAD, IDC_SOURCE_LOCALDIR, 0};

void store_source(HWND dialog) {
  source = rb_get(dialog, source_buttons);
  // Both the network and the local directory source count as an install; only SOURCE_DOWNLOAD
  // selects TASK_DOWNLOAD.
  PackageDatabase::task =
      source == SOURCE_DOWNLOAD ? PackageDatabase::TASK_DOWNLOAD : PackageDatabase::TASK_INSTALL;
}

void source_command(HWND dialog, int id, HWND, UINT) {
  if (id == IDC_SOURCE_DOWNLOAD || id == IDC_SOURCE_NETINST || id == IDC_SOURCE_LOCALDIR)
    store_source(dialog);
}

} // namespace

void SplashPage::on_init() {
  express_mode = AdvancedOption.value();
  test_mode = TestOption.value();
  safe_mode = SafeModeOption.value();
  CheckRadioButton(handle(), IDC_SPLASH_EXPRESS, IDC_SPLASH_ADVANCED,
                   express_mode ? IDC_SPLASH_EXPRESS : IDC_SPLASH_ADVANCED);
}

int SplashPage::on_next() {
  express_mode = is_button_checked(IDC_SPLASH_EXPRESS);
  if (express_mode)
    unattended_mode = true;
  return IDD_SOURCE;
}

bool SourcePage::create() {
  return create_page(nullptr, source_command, IDD_SOURCE);
}

void SourcePage::on_activate() {
  after_failed_catalogue_ = take_catalogue_failure(run_);
  source = initial_source(DownloadOption.value(), LocalInstallOption.value(),
                          NetworkInstallOption.value(), source);
  rb_set(handle(), source_buttons, source);
  if (!is_button_checked(IDC_SOURCE_DOWNLOAD) && !is_button_checked(IDC_SOURCE_LOCALDIR))
    CheckDlgButton(handle(), IDC_SOURCE_NETINST, BST_CHECKED);
}

void SourcePage::on_deactivate() {
  log(LOG_NORMAL) << "source: " << source_log_name(source) << end_entry;
}

int SourcePage::on_next() {
  store_source(handle());
  return 0;
}

int SourcePage::on_back() {
  store_source(handle());
  return 0;
}
