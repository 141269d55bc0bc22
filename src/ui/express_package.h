// The express package page of the standard install: six applications, each
// bound to a check box; missing dependencies are chosen without asking.
#pragma once

#include "startup/run_state.h"
#include "ui/proppage.h"

struct ExpressPackage {
  const char* name;
  int control_id; // -1 ends the table
};

// The applications offered, in table order.
extern const ExpressPackage express_packages[];

class ExpressPackageSetupPage : public PropertyPage {
public:
  explicit ExpressPackageSetupPage(const RunState& run) : run_(run) { add_layout(desktop_layout); }
  bool create() { return create_page(222); }
  void on_init() override;
  void on_activate() override;
  int on_next() override;
  int on_back() override;
  int on_unattended() override { return -1; }

private:
  void store();
  const RunState& run_;
  int installs_seen_ = 0; // run_.installs_finished when last shown
};

// Chooses missing dependencies until none is missing or a round of
// choices no longer changes what is missing.
void select_all_missing_dependencies();
