// The anti-virus page: offers to stop the McAfee scanner service while the
// installer runs; the log's exit starts it again.
#pragma once

#include "ui/proppage.h"

extern int av_choice;   // IDC_DISABLE_AV or IDC_LEAVE_AV
extern bool av_found;   // the service was found running at start-up
extern bool av_running; // false once this run has stopped it

class AntiVirusPage : public PropertyPage {
public:
  // Probes the service, then fills the page description.
  bool create();
  bool wants_activation() override { return av_found; }
  void on_activate() override;
  void on_deactivate() override;
  int on_next() override;
  int on_back() override;
  int on_unattended() override;
};

// Starts the service again when this run stopped it. Called by the log's exit.
void restart_antivirus();
