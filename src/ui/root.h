// The installation root page: where the distribution goes and for whom.
#pragma once

#include "ui/proppage.h"

class RootPage : public PropertyPage {
public:
  RootPage() { add_layout(root_layout); }
  bool create() { return create_page(201); }
  bool wants_activation() override;
  void on_init() override;
  bool on_command(int id, HWND control, UINT code) override;
  int on_next() override;
  int on_back() override;
  int on_unattended() override { return on_next(); }

private:
  void store();
  void browse();

  // While on_init fills the controls: their change notices are no choice.
  bool filling_ = false;
};
