// The package chooser page: trust buttons, the view button, the obsolete
// packages box and the list of categories and packages.
#pragma once

#include "startup/run_state.h"
#include "ui/pick_list.h"
#include "ui/proppage.h"

// The choice of --packages, --remove-packages and --categories: `whole`,
// the unattended run's whole choice (the chooser's), else added to the one
// made (the express page's); a refused one ends the run with 1.
void apply_command_line_choice(int trust, bool whole);

class ChooserPage : public PropertyPage {
public:
  explicit ChooserPage(const RunState& run) : run_(run) { add_layout(chooser_layout); }
  bool create() { return create_page(213); }

  void on_init() override;
  void on_activate() override;
  int on_next() override;
  int on_back() override;
  int on_unattended() override { return on_next(); }
  bool on_mouse_wheel(UINT message, WPARAM wparam, LPARAM lparam) override;
  bool on_command(int id, HWND control, UINT code) override;

  PickList& list() { return list_; }

private:
  void create_list();
  void show_view_name();
  // Prev/Curr/Exp: choose every package's version for `level` and its requirements.
  void set_trust(int level);
  void keep_installed();

  PickList list_;
  const RunState& run_;
  int installs_seen_ = 0; // run_.installs_finished when last shown
};
