// The mirror page: the user picks download sites or adds one by URL.
#pragma once

#include "startup/run_state.h"
#include "ui/proppage.h"

class SitePage : public PropertyPage {
public:
  explicit SitePage(RunState& run) : run_(run) { add_layout(site_layout); }
  bool create() { return create_page(204); }
  void on_activate() override;
  void on_deactivate() override;
  int on_next() override;
  int on_unattended() override;
  bool on_command(int id, HWND control, UINT code) override;

private:
  void fill_list();
  void update_buttons();
  void store_selection();
  int selected_count();
  // 0 stay, 1 go on and warn again next time, 2 go on.
  int dropped_site_check();
  void add_site();

  RunState& run_;
  bool after_failed_catalogue_ = false;
  // The page set unattended_mode to pass itself over; it clears it again.
  bool forced_unattended_ = false;
};

// Dialog 221 over `owner` for the dropped sites: 0 (No), 1 (Yes), 2 (Yes
// and do not warn again).
int ask_about_dropped_sites(HWND owner);
