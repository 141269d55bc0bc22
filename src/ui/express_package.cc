#include "ui/express_package.h"

#include <objbase.h>

#include "catalogue/package_db.h"
#include "catalogue/version_spec.h"
#include "resource.h"
#include "selection/dependency_check.h"
#include "selection/pick_view.h"
#include "startup/state.h"
#include "ui/chooser.h"
#include "ui/page_rules.h"
#include "ui/threebar.h"

const ExpressPackage express_packages[] = {
    {"gcc", IDC_EXPRESS_PKG1},
    {"gdb", IDC_EXPRESS_PKG2},
    {"make", IDC_EXPRESS_PKG3},
    {"perl", IDC_EXPRESS_PKG4},
    {"python", IDC_EXPRESS_PKG5},
    {"vim", IDC_EXPRESS_PKG6},
    {nullptr, -1},
};

void select_all_missing_dependencies() {
  std::string missing_before;
  while (!dependencies_met()) {
    std::string missing = missing_dependencies_text();
    // A package whose default version cannot meet the requirement stays
    // missing however often it is chosen.
    if (missing == missing_before)
      break;
    missing_before = missing;
    select_missing_dependencies();
  }
}

void ExpressPackageSetupPage::on_init() {
  CoInitialize(nullptr);
  unattended_mode = false;
}

// A package the catalogue lacks keeps its box disabled.
void ExpressPackageSetupPage::on_activate() {
  // Back after an install: nothing is chosen again that is installed now.
  if (installs_seen_ != run_.installs_finished) {
    installs_seen_ = run_.installs_finished;
    keep_installed_versions();
  }
  PackageDatabase db;
  for (const ExpressPackage* entry = express_packages; entry->control_id != -1; ++entry) {
    PackageRecord* package = db.find_by_name(entry->name);
    EnableWindow(get_dlg_item(entry->control_id), package != nullptr);
    bool installed = package && package->installed;
    CheckDlgButton(handle(), entry->control_id, installed ? BST_CHECKED : BST_UNCHECKED);
  }
}

void ExpressPackageSetupPage::store() {
  PackageDatabase db;
  for (const ExpressPackage* entry = express_packages; entry->control_id != -1; ++entry) {
    if (!is_button_checked(entry->control_id))
      continue;
    PackageRecord* package = db.find_by_name(entry->name);
    if (!package || package->installed)
      continue;
    if (package->curr)
      package->set_action(ACTION_INSTALL, package->curr);
  }
}

int ExpressPackageSetupPage::on_next() {
  // A fresh root starts from what the chooser would choose (the Base
  // packages); the boxes add to that.
  if (nothing_installed())
    choose_default_versions(TRUST_CURR);
  store();
  apply_command_line_choice(TRUST_CURR, false);
  select_all_missing_dependencies();
  return IDD_SUMMARY;
}

int ExpressPackageSetupPage::on_back() {
  store();
  return IDD_SPLASH;
}
