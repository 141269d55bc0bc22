#include "ui/page_rules.h"

#include "dialog_ids.h"
#include "startup/state.h"
#include "ui/threebar_messages.h"

int download_or_install_task(int source) {
  return source == SOURCE_LOCALDIR ? APP_START_INSTALL : APP_START_DOWNLOAD;
}

// The scales cross: 0 (go on) becomes -1 (skip), while -1 (stay) becomes 0 (show) with unattended
// mode still on.
int unattended_activation_result(int answer, bool& unattended) {
  switch (answer) {
  case -2:
    unattended = false;
    return 0;
  case -1:
    return 0;
  case 0:
    return -1;
  default:
    return answer;
  }
}

int catalogue_done_page(long answer, bool express, int source) {
  if (answer == 1)
    return express ? IDD_EXPRESS : IDD_CHOOSE;
  return source == SOURCE_LOCALDIR ? IDD_SOURCE : IDD_SITE;
}
