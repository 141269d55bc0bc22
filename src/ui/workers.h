// Starters of the worker threads, one per worker module, called by the
// progress page. Each module keeps its static WorkerContext, starts its
// thread with start_worker() and ends by posting its completion message to
// progress_page. The progress page refers to these names weakly: a worker
// module defines its starter with exactly this signature (include this
// header so a different one does not compile), and until it is part of the
// build the chain stops at the progress page with a log line.
#pragma once

#include <windows.h>

void start_site_list_thread(HWND owner);   // APP_START_MIRROR_LIST -> APP_MIRROR_LIST_DONE
void start_catalogue_thread(HWND owner);   // APP_START_CATALOGUE -> APP_CATALOGUE_DONE
void start_download_thread(HWND owner);    // APP_START_DOWNLOAD -> APP_DOWNLOAD_DONE
void start_install_thread(HWND owner);     // APP_START_INSTALL -> APP_INSTALL_DONE
void start_postinstall_thread(HWND owner); // APP_START_POSTINSTALL -> APP_POSTINSTALL_DONE
