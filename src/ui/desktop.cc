#include "ui/desktop.h"

#include <objbase.h>

#include <cstdio>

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

bool DesktopSetupPage::on_command(int id, HWND, UINT) {
  if (id == IDC_DESKTOP_ICON || id == IDC_START_MENU_ICON)
    store_choices();
  return false;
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
  set_dlg_text(handle(), IDC_STATIC_HEADER_TITLE, "Installation complete");
  set_dlg_text(handle(), IDC_DESKTOP_EXPLANATION,
               "Shows installation status in download-only mode.");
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
