// Decisions of the wizard's pages that need no window: where the wizard
// goes next. The choices both front ends make alike are install/run_rules.
#pragma once

#include "install/run_rules.h"

// The progress page's task after the package choice: install from the local
// directory, else download.
int download_or_install_task(int source);

// What a page's activation answers the sheet (0 show, -1 skip, else a page
// id) for the answer of its on_unattended; -2 also ends unattended mode.
int unattended_activation_result(int answer, bool& unattended_mode);

// Where the progress page goes after the catalogue worker's answer.
int catalogue_done_page(long answer, bool express_mode, int source);
