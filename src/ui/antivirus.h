// The anti-virus page: offers to stop the McAfee scanner service
// (install/antivirus_service) while the installer runs.
#pragma once

#include "ui/proppage.h"

class AntiVirusPage : public PropertyPage {
public:
  // Probes the service, then fills the page description.
  bool create();
  bool wants_activation() override;
  void on_activate() override;
  void on_deactivate() override;
  int on_next() override;
  int on_back() override;
  int on_unattended() override;
};
