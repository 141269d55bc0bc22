// The missing-dependency page: lists required packages that were not chosen
// and offers to choose them.
#pragma once

#include "ui/proppage.h"

class PrereqPage : public PropertyPage {
public:
  PrereqPage() { add_layout(prereq_layout); }
  bool create() { return create_page(220); }
  void on_init() override;
  void on_activate() override;
  int on_next() override;
  int on_back() override;
  // An unattended run takes the recommended choice and goes on.
  int on_unattended() override;
};
