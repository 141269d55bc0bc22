#include "ui/antivirus.h"

#include "resource.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/options.h"
#include "startup/state.h"

int av_choice = IDC_LEAVE_AV;
bool av_found = false;
bool av_running = true;

namespace {

const char* const service_name = "AvSynMgr";
const int av_buttons[] = {IDC_DISABLE_AV, IDC_LEAVE_AV, 0};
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

void stop_service() {
  SERVICE_STATUS status{};
  if (ControlService(service, SERVICE_CONTROL_STOP, &status) ||
      GetLastError() == ERROR_SERVICE_NOT_ACTIVE) {
    av_running = false;
    note_line("Disabled Anti Virus software");
  } else {
    note_line("Could not stop McAfee service, disabled AV logic");
    av_choice = IDC_LEAVE_AV;
  }
}

void store_choice(HWND dialog) {
  av_choice = rb_get(dialog, av_buttons);
}

void antivirus_command(HWND dialog, int id, HWND, UINT) {
  if (id == IDC_DISABLE_AV || id == IDC_LEAVE_AV)
    store_choice(dialog);
}

} // namespace

void restart_antivirus() {
  if (!av_found || av_choice != IDC_DISABLE_AV || av_running)
    return;
  if (StartServiceA(service, 0, nullptr)) {
    note_line("Enabled Anti Virus software");
    av_running = true;
  } else {
    note_line("Could not start McAfee service again, disabled AV logic");
    av_choice = IDC_LEAVE_AV;
  }
}

bool AntiVirusPage::create() {
  log_exit_hook = restart_antivirus;
  if (is_nt_family() && !safe_mode)
    probe();
  return create_page(nullptr, antivirus_command, IDD_VIRUS);
}

void AntiVirusPage::on_activate() {
  rb_set(handle(), av_buttons, av_choice);
  if (!is_button_checked(IDC_DISABLE_AV) && !is_button_checked(IDC_LEAVE_AV))
    CheckDlgButton(handle(), IDC_LEAVE_AV, BST_CHECKED);
}

void AntiVirusPage::on_deactivate() {
  if (av_found && av_choice == IDC_DISABLE_AV)
    stop_service();
}

int AntiVirusPage::on_next() {
  store_choice(handle());
  return 0;
}

int AntiVirusPage::on_back() {
  store_choice(handle());
  return 0;
}

// Passed over in unattended mode. The leaving hook does not run for a page
// that is passed over, so the choice of option "disable-buggy-antivirus" is
// applied here.
int AntiVirusPage::on_unattended() {
  av_choice = DisableAntivirusOption.value() ? IDC_DISABLE_AV : IDC_LEAVE_AV;
  rb_set(handle(), av_buttons, av_choice);
  if (av_choice == IDC_DISABLE_AV)
    stop_service();
  return 0;
}
