// The local package directory page: where archives are kept or read from.
#pragma once

#include "ui/proppage.h"

class LocalDirPage : public PropertyPage {
public:
  LocalDirPage() { add_layout(local_dir_layout); }
  bool create();
  void on_activate() override;
  int on_next() override;
  int on_back() override;
  int on_unattended() override { return on_next(); }

private:
  // Makes local_dir the working directory; -1 stay, 0 go on (Ignore).
  int change_directory();
};
