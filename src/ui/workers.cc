#include "ui/workers.h"

#include <exception>

#include "catalogue/ini_acquire.h"
#include "install/download.h"
#include "install/install.h"
#include "install/script_runner.h"
#include "net/geturl.h"
#include "net/site.h"
#include "startup/msg.h"
#include "startup/state.h"
#include "ui/threebar.h"

namespace {

HANDLE current_worker = nullptr;

// Starts `procedure` on a new thread with `context` = {app_instance, owner};
// the handle is neither waited for nor closed (until the next start).
void start_worker(WorkerContext& context, LPTHREAD_START_ROUTINE procedure, HWND owner) {
  context.instance = static_cast<HINSTANCE>(app_instance);
  context.owner = owner;
  DWORD thread_id;
  HANDLE thread = CreateThread(nullptr, 0, procedure, &context, 0, &thread_id);
  if (!thread)
    return;
  if (current_worker)
    CloseHandle(current_worker);
  current_worker = thread;
}

// The page to show next: the mirror page, or the connection page when the
// list cannot be had.
int site_list(HWND owner) {
  return prepare_site_list(owner);
}

// 1 when a catalogue was read, 0 when none.
int catalogue(HWND owner) {
  return acquire_catalogues(get_url_to_membuf, owner);
}

int install(HWND owner) {
  install_packages(owner);
  return 0;
}

int postinstall(HWND) {
  run_postinstall();
  return 0;
}

WorkerContext site_list_context, catalogue_context, download_context, install_context,
    postinstall_context;

DWORD WINAPI site_list_thread(void* context) {
  return run_worker(context, "site", APP_MIRROR_LIST_DONE, site_list, FatalBoxOwner::sheet);
}

DWORD WINAPI catalogue_thread(void* context) {
  return run_worker(context, "ini", APP_CATALOGUE_DONE, catalogue, FatalBoxOwner::sheet);
}

DWORD WINAPI download_thread(void* context) {
  return run_worker(context, "download", APP_DOWNLOAD_DONE, download_chosen_archives,
                    FatalBoxOwner::sheet);
}

DWORD WINAPI install_thread(void* context) {
  return run_worker(context, "install", APP_INSTALL_DONE, install, FatalBoxOwner::none);
}

DWORD WINAPI postinstall_thread(void* context) {
  return run_worker(context, "postinstall", APP_POSTINSTALL_DONE, postinstall, FatalBoxOwner::none);
}

} // namespace

void start_site_list_thread(HWND owner) {
  start_worker(site_list_context, site_list_thread, owner);
}

void start_catalogue_thread(HWND owner) {
  start_worker(catalogue_context, catalogue_thread, owner);
}

void start_download_thread(HWND owner) {
  start_worker(download_context, download_thread, owner);
}

void start_install_thread(HWND owner) {
  start_worker(install_context, install_thread, owner);
}

void start_postinstall_thread(HWND owner) {
  start_worker(postinstall_context, postinstall_thread, owner);
}

HANDLE last_worker_thread() {
  return current_worker;
}

DWORD run_worker(void* context, const char* name, UINT done, int (*work)(HWND owner),
                 FatalBoxOwner box_owner) {
  HWND owner = static_cast<WorkerContext*>(context)->owner;
  HWND box = box_owner == FatalBoxOwner::sheet ? owner : nullptr;
  int result = 0;
  try {
    result = work(owner);
  } catch (std::exception* e) {
    fatal_exception(box, name, e);
  } catch (std::exception& e) {
    fatal_exception(box, name, &e);
  }
  progress_page.worker_checkpoint();
  progress_page.post_app_message(done, 0, result);
  return 0;
}
