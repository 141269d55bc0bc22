// The worker threads of the wizard. The progress page starts one at a time
// when a task is posted to it: each runs one step of the engine (a plain
// function that runs on whatever thread calls it) on its own thread, and
// ends by posting its completion message to progress_page.
#pragma once

#include <windows.h>

#include "startup/run_state.h"

// Each starts its worker over the window `owner` (the progress page's) for
// the run `run`; the step reports on progress_page.
void start_site_list_thread(HWND owner, RunState& run);   // APP_START_MIRROR_LIST -> ..._DONE
void start_catalogue_thread(HWND owner, RunState& run);   // APP_START_CATALOGUE -> ..._DONE
void start_download_thread(HWND owner, RunState& run);    // APP_START_DOWNLOAD -> ..._DONE
void start_install_thread(HWND owner, RunState& run);     // APP_START_INSTALL -> ..._DONE
void start_postinstall_thread(HWND owner, RunState& run); // APP_START_POSTINSTALL -> ..._DONE

// The thread of the worker started last (it may have ended), or null.
HANDLE last_worker_thread();

// What each worker keeps for its one thread.
struct WorkerContext {
  HINSTANCE instance;
  HWND owner;
  RunState* run;
};

// A step as a worker runs it: its result is the completion message's lparam.
typedef int (*WorkerStep)(RunContext& run);

// The body of a worker thread: runs `step` for the context's run, reporting
// on progress_page and asking over the context's owner window (boxes of a
// step that stand over the wizard), ends the program through fatal as
// thread `name` when an exception escapes it, and else ends the FTP
// control connections the step kept (QUIT) and posts `done` with the
// step's result. The fatal box stands over the owner (BoxOwner::wizard)
// or on its own.
DWORD run_worker(void* context, const char* name, UINT done, WorkerStep step, BoxOwner fatal_owner);
