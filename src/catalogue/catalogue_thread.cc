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

DWORD WINAPI catalogue_thread(void* parameter) {
  HWND owner = static_cast<WorkerContext*>(parameter)->owner;
  try {
    int read = acquire_catalogues(get_url_to_membuf, owner);
    progress_page.post_app_message(APP_CATALOGUE_DONE, 0, read);
  } catch (Exception* e) {
    fatal_exception(owner, "ini", e);
  } catch (std::exception* e) {
    fatal_exception(owner, "ini", e);
  }
  ExitThread(0);
}

} // namespace

void start_catalogue_thread(HWND owner) {
  start_worker(catalogue_context, catalogue_thread, owner);
}
