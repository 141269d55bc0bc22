#include "ui/workers.h"

#include <exception>

#include "catalogue/ini_acquire.h"
#include "install/download.h"
#include "install/install.h"
#include "install/script_runner.h"
#include "net/geturl.h"
#include "net/netio_ftp.h"
#include "net/site.h"
#include "startup/msg.h"
#include "startup/state.h"
#include "ui/boxes.h"
#include "ui/threebar.h"

namespace {

HANDLE current_worker = nullptr;

// Starts `procedure` on a new thread with `context` = {app_instance, owner,
// run}; the handle is neither waited for nor closed (until the next start).
void start_worker(WorkerContext& context, LPTHREAD_START_ROUTINE procedure, HWND owner,
                  RunState& run) {
  // Filled before CreateThread, because the new thread may read the context at once.
  context.instance = static_cast<HINSTANCE>(app_instance);
  context.owner = owner;
  context.run = &run;
  DWORD thread_id;
  HANDLE thread = CreateThread(nullptr, 0, procedure, &context, 0, &thread_id);
  if (!thread)
    return;
  // Closing the handle does not stop the thread behind it. A handle got from last_worker_thread is
  // therefore good only until the next successful start.
  if (current_worker)
    CloseHandle(current_worker);
  current_worker = thread;
}

// 1 when a catalogue was read, 0 when none.
int catalogue(RunContext& run) {
  return acquire_catalogues(run, get_url_to_membuf);
}

// Gives install_packages the WorkerStep signature; the completion message carries 0 after every
// install.
int install(RunContext& run) {
  install_packages(run);
  return 0;
}

int postinstall(RunContext& run) {
  run_postinstall(run);
  return 0;
}

// Static storage, since a thread goes on using its context after the start function has returned.
WorkerContext site_list_context, catalogue_context, download_context, install_context,
    postinstall_context;

DWORD WINAPI site_list_thread(void* context) {
  return run_worker(context, "site", APP_MIRROR_LIST_DONE, prepare_site_list, BoxOwner::wizard);
}

DWORD WINAPI catalogue_thread(void* context) {
  return run_worker(context, "ini", APP_CATALOGUE_DONE, catalogue, BoxOwner::wizard);
}

DWORD WINAPI download_thread(void* context) {
  return run_worker(context, "download", APP_DOWNLOAD_DONE, download_chosen_archives,
                    BoxOwner::wizard);
}

// BoxOwner::none concerns the fatal box alone; questions asked by the step still go over the
// context's owner.
DWORD WINAPI install_thread(void* context) {
  return run_worker(context, "install", APP_INSTALL_DONE, install, BoxOwner::none);
}

DWORD WINAPI postinstall_thread(void* context) {
  return run_worker(context, "postinstall", APP_POSTINSTALL_DONE, postinstall, BoxOwner::none);
}

} // namespace

void start_site_list_thread(HWND owner, RunState& run) {
  start_worker(site_list_context, site_list_thread, owner, run);
}

void start_catalogue_thread(HWND owner, RunState& run) {
  start_worker(catalogue_context, catalogue_thread, owner, run);
}

void start_download_thread(HWND owner, RunState& run) {
  start_worker(download_context, download_thread, owner, run);
}

void start_install_thread(HWND owner, RunState& run) {
  start_worker(install_context, install_thread, owner, run);
}

void start_postinstall_thread(HWND owner, RunState& run) {
  start_worker(postinstall_context, postinstall_thread, owner, run);
}

HANDLE last_worker_thread() {
  return current_worker;
}

DWORD run_worker(void* context, const char* name, UINT done, WorkerStep step,
                 BoxOwner fatal_owner) {
  const WorkerContext& worker = *static_cast<WorkerContext*>(context);
  QuestionsOver questions(worker.owner);
  RunContext run{progress_page, questions, *worker.run};
  int result = 0;
  try {
    result = step(run);
  } catch (std::exception* e) {
    fatal_exception(questions, fatal_owner, name, e);
  } catch (std::exception& e) {
    fatal_exception(questions, fatal_owner, name, &e);
  }
  // The FTP control connections kept for the step's next fetch end with it:
  // the next step may come long after (the chooser waits for the user).
  ftp_drop_control_connection();
  progress_page.worker_checkpoint();
  progress_page.post_app_message(done, 0, result);
  return 0;
}
