// The catalogue worker: started by the progress page, it reads the
// catalogues and tells the page whether one was read.
#include <windows.h>

#include <exception>

#include "catalogue/ini_acquire.h"
#include "net/geturl.h"
#include "startup/exception.h"
#include "startup/msg.h"
#include "ui/threebar.h"
#include "ui/workers.h"

namespace {

WorkerContext catalogue_context;

int read_catalogues(HWND owner) {
  return acquire_catalogues(get_url_to_membuf, owner);
}

DWORD WINAPI catalogue_thread(void* context) {
  return run_worker(context, "ini", APP_CATALOGUE_DONE, read_catalogues, FatalBoxOwner::sheet);
}

} // namespace

void start_catalogue_thread(HWND owner) {
  start_worker(catalogue_context, catalogue_thread, owner);
}
