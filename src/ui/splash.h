// The first two pages: standard or advanced install, and the source.
#pragma once

#include "startup/run_state.h"
#include "ui/proppage.h"

class SplashPage : public PropertyPage {
public:
  SplashPage() { add_layout(splash_layout); }
  bool create() { return create_page(200); }
  void on_init() override;
  int on_next() override;
  int on_unattended() override { return 0; }
};

class SourcePage : public PropertyPage {
public:
  explicit SourcePage(RunState& run) : run_(run) {}
  bool create();
  void on_activate() override;
  void on_deactivate() override;
  int on_next() override;
  int on_back() override;
  // Passes itself over, except right after a failed catalogue step (which
  // passing over would start again).
  int on_unattended() override { return after_failed_catalogue_ ? -2 : on_next(); }

private:
  RunState& run_;
  bool after_failed_catalogue_ = false;
};
