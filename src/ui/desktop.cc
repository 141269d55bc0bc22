#include "ui/desktop.h"

#include <objbase.h>
#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "install/report.h"
#include "install/shortcuts.h"
#include "resource.h"
#include "selection/pick_view.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/options.h"
#include "startup/state.h"
#include "startup/text.h"
#include "ui/layout.h"
#include "ui/propsheet.h"
#include "ui/threebar_messages.h"

namespace {

const int desktop_box[] = {IDC_DESKTOP_ICON, 0};
const int start_menu_box[] = {IDC_START_MENU_ICON, 0};

// The counts of what the steps did, and each failure with its reason.
struct Outcomes {
  int installed = 0, upgraded = 0, removed = 0, downloaded = 0, failed = 0;
  std::string failures;
};

Outcomes count_outcomes(const std::vector<PlannedOutcome>& outcomes) {
  Outcomes counted;
  for (const PlannedOutcome& e : outcomes) {
    if (e.outcome == "installed" || e.outcome == "reinstalled")
      ++counted.installed;
    else if (e.outcome == "upgraded" || e.outcome == "downgraded")
      ++counted.upgraded;
    else if (e.outcome == "removed")
      ++counted.removed;
    else if (e.outcome == "downloaded")
      ++counted.downloaded;
    else if (e.outcome == "failed") {
      ++counted.failed;
      counted.failures += "\r\n" + e.entry.name + ": " + e.shown_reason;
    }
  }
  return counted;
}

std::string detail_log_path() {
  return replace_all(LogSingleton::get_instance().file_name(LOG_DETAIL), "/", "\\");
}

} // namespace

DesktopSetupPage::DesktopSetupPage() {
  add_layout(desktop_layout);
}

bool DesktopSetupPage::create() {
  return create_page(IDD_DESKTOP);
}

void DesktopSetupPage::store_choices() {
  desktop_choice = rb_get(handle(), desktop_box);
  start_menu_choice = rb_get(handle(), start_menu_box);
}

bool DesktopSetupPage::on_command(int id, HWND, UINT code) {
  if (id == IDC_DESKTOP_ICON || id == IDC_START_MENU_ICON)
    store_choices();
  if (id == IDC_END_OPEN_LOG && code == BN_CLICKED) {
    open_log();
    return true;
  }
  return false;
}

// The full log is written as the run goes: what it holds now is the whole
// run so far. Its extension has no program of its own on most systems:
// Notepad opens it then.
void DesktopSetupPage::open_log() {
  const std::string path = detail_log_path();
  INT_PTR opened = reinterpret_cast<INT_PTR>(
      ShellExecuteA(handle(), "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  const char* how = "its associated program";
  if (opened <= 32) {
    const std::string quoted = "\"" + path + "\"";
    opened = reinterpret_cast<INT_PTR>(
        ShellExecuteA(handle(), "open", "notepad.exe", quoted.c_str(), nullptr, SW_SHOWNORMAL));
    how = "notepad.exe";
  }
  log(LOG_NORMAL) << "Opened the log " << path << " with " << how << " (rc = " << opened << ")"
                  << end_entry;
}

void DesktopSetupPage::show_outcomes() {
  std::vector<PlannedOutcome> outcomes = run_outcomes();
  Outcomes counted = count_outcomes(outcomes);
  const int shown = outcomes.empty() ? SW_HIDE : SW_SHOW;
  ShowWindow(get_dlg_item(IDC_END_COUNTS), shown);
  set_dlg_text(handle(), IDC_END_COUNTS,
               source == SOURCE_DOWNLOAD
                   ? string_text(IDS_END_DOWNLOAD_COUNTS, counted.downloaded, counted.failed)
                   : string_text(IDS_END_COUNTS, counted.installed, counted.upgraded,
                                 counted.removed, counted.failed));
  const bool failures = !counted.failures.empty();
  ShowWindow(get_dlg_item(IDC_END_FAILURES), failures ? SW_SHOW : SW_HIDE);
  set_dlg_text(handle(), IDC_END_FAILURES,
               failures ? load_string(IDS_END_FAILED) + counted.failures : std::string());
}

void DesktopSetupPage::on_init() {
  CoInitialize(nullptr);
  set_dlg_item_font(IDC_STATUS_HEADER, "MS Shell Dlg", 8, FW_BOLD);
}

// A root with no package has nothing for a launcher to open.
bool DesktopSetupPage::makes_launcher() const {
  return source != SOURCE_DOWNLOAD && !nothing_installed();
}

void DesktopSetupPage::set_default_choices() {
  desktop_choice = 0;
  start_menu_choice = 0;
  if (NoShortcutsOption.value() || !makes_launcher())
    return;
  // Looks in the programs folder + "/Kartova", one level above the folder
  // that on_finish makes the shortcut in.
  if (!NoStartMenuOption.value())
    start_menu_choice = shortcut_absent(start_menu_dir(), "Kartova Shell", IDC_START_MENU_ICON);
  if (!NoDesktopOption.value())
    desktop_choice = shortcut_absent(desktop_dir(), "Kartova", IDC_DESKTOP_ICON);
}

void DesktopSetupPage::show_download_only_texts() {
  ShowWindow(get_dlg_item(IDC_DESKTOP_ICON), SW_HIDE);
  ShowWindow(get_dlg_item(IDC_START_MENU_ICON), SW_HIDE);
  if (!header_text_) {
    header_text_ = get_dlg_string(handle(), IDC_STATIC_HEADER_TITLE);
    explanation_text_ = get_dlg_string(handle(), IDC_DESKTOP_EXPLANATION);
  }
  set_dlg_text(handle(), IDC_STATIC_HEADER_TITLE, load_string(IDS_END_DOWNLOAD_TITLE));
  set_dlg_text(handle(), IDC_DESKTOP_EXPLANATION, load_string(IDS_END_DOWNLOAD_EXPLANATION));
}

void DesktopSetupPage::show_install_texts() {
  const int shown = makes_launcher() ? SW_SHOW : SW_HIDE;
  ShowWindow(get_dlg_item(IDC_DESKTOP_ICON), shown);
  ShowWindow(get_dlg_item(IDC_START_MENU_ICON), shown);
  if (header_text_) {
    set_dlg_text(handle(), IDC_STATIC_HEADER_TITLE, *header_text_);
    set_dlg_text(handle(), IDC_DESKTOP_EXPLANATION, *explanation_text_);
  }
  CheckDlgButton(handle(), IDC_DESKTOP_ICON,
                 desktop_choice == IDC_DESKTOP_ICON ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(handle(), IDC_START_MENU_ICON,
                 start_menu_choice == IDC_START_MENU_ICON ? BST_CHECKED : BST_UNCHECKED);
}

void DesktopSetupPage::show_status() {
  std::string status = exit_msg ? load_string(exit_msg) : std::string();
  if (status.empty())
    return;
  std::string detailed = replace_all(LogSingleton::get_instance().file_name(LOG_DETAIL), "/", "\\");
  char text[1000];
  snprintf(text, sizeof text, status.c_str(), detailed.c_str());
  set_dlg_text(handle(), IDC_STATUS, text);
}

void DesktopSetupPage::on_activate() {
  set_default_choices();
  if (source == SOURCE_DOWNLOAD)
    show_download_only_texts();
  else
    show_install_texts();
  show_status();
  show_outcomes();
}

int DesktopSetupPage::on_back() {
  store_choices();
  return express_mode ? IDD_EXPRESS : IDD_CHOOSE;
}

int DesktopSetupPage::on_unattended() {
  post_message(APP_AUTO_FINISH);
  return -1;
}

bool DesktopSetupPage::on_app_message(UINT message, WPARAM, LPARAM) {
  if (message != APP_AUTO_FINISH)
    return false;
  sheet()->press_button(BUTTON_FINISH);
  return true;
}

bool DesktopSetupPage::on_finish() {
  store_choices();
  if (!makes_launcher())
    return true;
  const std::string icon = icon_path();
  write_icon_file(icon);
  const std::string launcher = launcher_path();
  write_launcher_file(launcher);
  if (start_menu_choice)
    make_link(start_menu_dir() + "/Kartova", "Kartova Shell", launcher, icon);
  if (desktop_choice)
    make_link(desktop_dir(), "Kartova", launcher, icon);
  return true;
}
