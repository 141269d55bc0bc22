// The page between the package choice and the work: what will be
// installed, upgraded, reinstalled and removed, what it downloads and the
// space it takes, against the space free. Next starts the work, and is
// refused when the space is not there.
#pragma once

#include <string>

#include "install/plan.h"
#include "ui/proppage.h"

class SummaryPage : public PropertyPage {
public:
  SummaryPage() { add_layout(summary_layout); }
  bool create();
  void on_activate() override;
  int on_next() override;
  int on_back() override;
  // Nobody reads the page: the run goes on (the steps log the plan).
  int on_unattended() override;

private:
  bool fits_ = true;
  int start_work();
};

// The plan's changes as the page lists them, one section per action.
std::string plan_list_text(const Plan& plan);
