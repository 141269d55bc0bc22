// The worker threads of the wizard. The progress page starts one at a time
// when a task is posted to it: each runs one step of the engine (a plain
// function that runs on whatever thread calls it) on its own thread, and
// ends by posting its completion message to progress_page.
#pragma once

#include <windows.h>

void start_site_list_thread(HWND owner);   // APP_START_MIRROR_LIST -> APP_MIRROR_LIST_DONE
void start_catalogue_thread(HWND owner);   // APP_START_CATALOGUE -> APP_CATALOGUE_DONE
void start_download_thread(HWND owner);    // APP_START_DOWNLOAD -> APP_DOWNLOAD_DONE
void start_install_thread(HWND owner);     // APP_START_INSTALL -> APP_INSTALL_DONE
void start_postinstall_thread(HWND owner); // APP_START_POSTINSTALL -> APP_POSTINSTALL_DONE

// The thread of the worker started last (it may have ended), or null.
HANDLE last_worker_thread();

// The two words each worker keeps for its one thread.
struct WorkerContext {
  HINSTANCE instance;
  HWND owner;
};

// Whose window a worker's fatal report is shown over.
enum class FatalBoxOwner { sheet, none };

// The body of a worker thread: runs `work` with the context's owner window,
// ends the program through fatal as thread `name` when an exception escapes
// it, and else posts `done` with work's result.
DWORD run_worker(void* context, const char* name, UINT done, int (*work)(HWND owner),
                 FatalBoxOwner box_owner);
