// The connection page: direct, the system's Internet settings, or a proxy.
#pragma once

#include "ui/proppage.h"

class NetPage : public PropertyPage {
public:
  bool create() { return create_page(205); }
  void on_init() override;
  void on_activate() override;
  bool on_command(int id, HWND control, UINT code) override;
  int on_next() override;
  int on_back() override;
  int on_unattended() override { return on_next(); }

private:
  void store();
  void update_buttons();
  bool filling_ = false; // store is suspended while the controls are filled
};
