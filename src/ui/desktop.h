// The last wizard page: the outcome of the run, and the launcher, icon and
// shortcuts made when it is finished.
#pragma once

#include <optional>
#include <string>

#include "ui/proppage.h"

class DesktopSetupPage : public PropertyPage {
public:
  DesktopSetupPage();
  bool create();

  void on_init() override;
  void on_activate() override;
  int on_back() override;
  bool on_finish() override;
  int on_unattended() override;
  bool on_app_message(UINT message, WPARAM wparam, LPARAM lparam) override;
  bool on_command(int id, HWND control, UINT code) override;

  int desktop_choice = 0;    // 537 when a desktop shortcut is wanted
  int start_menu_choice = 0; // 538 when a start-menu shortcut is wanted

private:
  void store_choices();
  bool makes_launcher() const;
  void set_default_choices();
  void show_download_only_texts();
  void show_install_texts();
  void show_status();
  void show_outcomes();
  void open_log();

  std::optional<std::string> header_text_;
  std::optional<std::string> explanation_text_;
};
