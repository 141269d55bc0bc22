#include "install/antivirus_service.h"

#include <windows.h>

#include "startup/log.h"
#include "startup/msg.h"
#include "startup/state.h"

bool av_found = false;
bool av_running = true;
bool av_stop_chosen = false;

namespace {

const char* const service_name = "AvSynMgr";
SC_HANDLE manager = nullptr;
SC_HANDLE service = nullptr;

void note_line(const char* text) {
  log(LOG_NORMAL) << text << end_entry;
}

void close_handles() {
  if (service)
    CloseServiceHandle(service);
  if (manager)
    CloseServiceHandle(manager);
  service = manager = nullptr;
}

void probe() {
  manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    note_line("Could not open Service control manager");
    return;
  }
  service =
      OpenServiceA(manager, service_name, SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS);
  if (!service) {
    note_line("Could not open service McShield for query, start and stop. McAfee may not be "
              "installed, or we don't have access.");
    close_handles();
    return;
  }
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service, &status)) {
    close_handles();
    note_line("Couldn't determine status of McAfee service.");
    return;
  }
  if (status.dwCurrentState == SERVICE_STOPPED || status.dwCurrentState == SERVICE_STOP_PENDING) {
    close_handles();
    note_line("Mcafee is already stopped, nothing to see here");
    return;
  }
  note_line("Found McAfee anti virus program");
  av_found = true;
}

} // namespace

void probe_antivirus() {
  log_exit_hook = restart_antivirus;
  if (is_nt_family() && !safe_mode)
    probe();
}

void stop_antivirus() {
  SERVICE_STATUS status{};
  if (ControlService(service, SERVICE_CONTROL_STOP, &status) ||
      GetLastError() == ERROR_SERVICE_NOT_ACTIVE) {
    av_running = false;
    note_line("Disabled Anti Virus software");
  } else {
    note_line("Could not stop McAfee service, disabled AV logic");
    av_stop_chosen = false;
  }
}

void restart_antivirus() {
  if (!av_found || !av_stop_chosen || av_running)
    return;
  if (StartServiceA(service, 0, nullptr)) {
    note_line("Enabled Anti Virus software");
    av_running = true;
  } else {
    note_line("Could not start McAfee service again, disabled AV logic");
    av_stop_chosen = false;
  }
}
