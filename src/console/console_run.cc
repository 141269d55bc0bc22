// The run of setup-cli.exe: the engine's steps in the order of an unattended
// wizard run, with the same log lines; where the wizard's pages decide, the
// same rules (install/run_rules) decide here.
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "catalogue/ini_acquire.h"
#include "catalogue/local_scan.h"
#include "catalogue/package_db.h"
#include "catalogue/version_spec.h"
#include "console/console.h"
#include "console/console_progress.h"
#include "console/console_questions.h"
#include "install/antivirus_service.h"
#include "install/download.h"
#include "install/plan.h"
#include "install/report.h"
#include "install/install.h"
#include "install/run_rules.h"
#include "install/script_runner.h"
#include "install/shortcuts.h"
#include "net/connection.h"
#include "net/geturl.h"
#include "net/netio_ftp.h"
#include "net/settings.h"
#include "net/site.h"
#include "selection/dependency_check.h"
#include "selection/package_request.h"
#include "selection/pick_view.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/options.h"
#include "startup/state.h"
#include "startup/text.h"
#include "streams/mount.h"
#include "dialog_ids.h"
#include "string_ids.h"

namespace {

// Both live until the process ends: the log's exit ends it from any thread,
// while the redraw ticker may still run.
ConsoleProgress& progress = *new ConsoleProgress;
ConsoleQuestions& questions = *new ConsoleQuestions(progress);

// The run cannot go on: logged, shown, and the end with exit code 1.
void give_up(const std::string& text) {
  log(LOG_NORMAL) << text << end_entry;
  progress.error(text);
  LogSingleton::get_instance().exit(1);
}

// A step of the engine, as a wizard worker runs it: the FTP control
// connections it kept end with it.
template <typename Step> auto step(Step body) {
  auto result = body();
  ftp_drop_control_connection();
  return result;
}

// The anti-virus page's work in an unattended run: the service is stopped
// for the run when -A asks for it.
void choose_antivirus() {
  probe_antivirus();
  av_stop_chosen = DisableAntivirusOption.value();
  if (av_found && av_stop_chosen)
    stop_antivirus();
}

void choose_source() {
  express_mode = false;
  test_mode = TestOption;
  safe_mode = SafeModeOption;
  source = initial_source(DownloadOption, LocalInstallOption, NetworkInstallOption, source);
  PackageDatabase::task =
      source == SOURCE_DOWNLOAD ? PackageDatabase::TASK_DOWNLOAD : PackageDatabase::TASK_INSTALL;
  // No "source:" line: the wizard's source page writes it only when it is
  // left, never when an unattended run passes it over.
}

// The root page's work: the option's root is taken also in a download-only
// run (the page is made, and takes it, though it is never shown); its
// checks and its log line only when the page would be passed.
void choose_root() {
  std::string option = RootOption;
  if (!option.empty()) {
    set_root_dir(option);
    PackageDatabase::reset();
  }
  if (get_root_dir().empty())
    load_mounts();
  if (source == SOURCE_DOWNLOAD)
    return;
  PackageDatabase::reset();
  const std::string root = get_root_dir();
  if (!root_is_absolute(root)) {
    note(questions, BoxOwner::wizard, IDS_ROOT_ABSOLUTE); // the page's box, logged
    give_up("Unattended setup failed: the root " + root +
            " is not an absolute path with a drive letter");
  }
  if (root_is_drive_top(root))
    yesno(questions, BoxOwner::wizard, IDS_ROOT_SLASH);
  if (root.find(' ') != std::string::npos)
    yesno(questions, BoxOwner::wizard, IDS_ROOT_SPACE);
  log(LOG_NORMAL) << "root: " << root << (root_text == ROOT_TEXT ? " text" : " binary")
                  << (root_scope == ROOT_JUST_ME ? " user" : " system") << end_entry;
}

// The local package directory: saved (the log files follow it) and made the
// working directory.
void choose_local_dir() {
  local_dir_setting.save();
  log(LOG_NORMAL) << "Selected local directory: " << local_dir << end_entry;
  if (!SetCurrentDirectoryA(local_dir.c_str())) {
    DWORD error = GetLastError();
    give_up("Unattended setup failed: cannot change to the local package directory " + local_dir +
            " (" + system_error_text(error) + ")");
  }
}

void choose_connection() {
  if (connection_type == 0)
    connection_type = CONNECTION_DIRECT;
  if (parse_proxy_option(ProxyOption.value(), proxy_host, proxy_port))
    connection_type = CONNECTION_PROXY;
  if (proxy_port == 0)
    proxy_port = 80;
  log(LOG_NORMAL) << "net: " << connection_log_name(connection_type) << end_entry;
}

void choose_sites(RunContext& run) {
  progress.phase("mirror list");
  step([&] { return prepare_site_list(run); });
  if (selected_sites.empty())
    give_up("Unattended setup failed: no download site chosen (give one with -s URL)");
  int answer = 2;
  if (cache_loaded && find_dropped_sites())
    answer = 1; // unattended: the dropped sites stay chosen
  if (write_cache)
    write_mirror_cache(answer == 1);
  site_setting.save();
  for (const MirrorSite& site : selected_sites)
    log(LOG_NORMAL) << "site: " << site.url << end_entry;
}

void read_catalogues(RunContext& run) {
  progress.phase("catalogues");
  if (step([&] { return acquire_catalogues(run, get_url_to_membuf); }))
    return;
  const std::string where = source == SOURCE_LOCALDIR
                                ? std::string(" in the local package directory ") + local_dir
                                : std::string(" from the selected sites");
  give_up(std::string("Unattended setup failed: no usable ") + plain_catalogue_name() + where);
}

// The chooser's choice as an unattended run leaves it: the default versions
// under the current trust level, then the missing dependencies (the
// dependency page's answer). A choice given on the command line is made
// between the two, so that its packages' dependencies are completed too.
void choose_packages() {
  progress.phase("package choice");
  PickView view;
  view.set_default_trust(TRUST_CURR);
  PackageDatabase db;
  for (PackageRecord* pkg : db.packages)
    pkg->set_requirements(TRUST_CURR, 0);
  const PackageRequest request = command_line_request();
  if (!request.empty()) {
    // Each refusal is logged by the choice; the run ends before anything
    // is fetched or changed.
    const ChoiceResult result = make_unattended_choice(request, TRUST_CURR);
    for (const std::string& error : result.errors)
      progress.error(error);
    if (!result.ok())
      LogSingleton::get_instance().exit(1);
  }
  if (!dependencies_met())
    select_missing_dependencies();
  if (DryRunOption)
    end_dry_run(source == SOURCE_DOWNLOAD);
}

// The download: true when the install goes on.
bool download(RunContext& run) {
  if (source == SOURCE_LOCALDIR)
    return true;
  progress.phase("download");
  // The retry question gets No unattended: the run never goes back to the
  // mirror choice.
  return step([&] { return download_chosen_archives(run); }) == IDD_INSTALL;
}

void install(RunContext& run) {
  progress.phase("install");
  step([&] {
    install_packages(run);
    return 0;
  });
  ++run.state.installs_finished;
  progress.phase("post-install scripts");
  step([&] {
    run_postinstall(run);
    return 0;
  });
}

// The last page's work: the launcher, its icon and the shortcuts that are
// not there yet, unless the options leave them out.
void make_shortcuts() {
  if (source == SOURCE_DOWNLOAD || nothing_installed())
    return;
  progress.phase("shortcuts");
  const bool no_shortcuts = NoShortcutsOption.value();
  const bool start_menu = !no_shortcuts && !NoStartMenuOption.value() &&
                          shortcut_absent(start_menu_dir(), "Kartova Shell", 1);
  const bool desktop =
      !no_shortcuts && !NoDesktopOption.value() && shortcut_absent(desktop_dir(), "Kartova", 1);
  const std::string icon = icon_path();
  write_icon_file(icon);
  const std::string launcher = launcher_path();
  write_launcher_file(launcher);
  if (start_menu)
    make_link(start_menu_dir() + "/Kartova", "Kartova Shell", launcher, icon);
  if (desktop)
    make_link(desktop_dir(), "Kartova", launcher, icon);
}

// The native path of the log file of `level`.
std::string log_path(int level) {
  return replace_all(LogSingleton::get_instance().file_name(level), "/", "\\");
}

} // namespace

Questions& console_questions() {
  return questions;
}

BOOL WINAPI on_console_event(DWORD event);

void start_console(RunState&) {
  progress.set_mode(console_mode_for(QuietOption));
  SetConsoleCtrlHandler(on_console_event, TRUE);
  if (HelpOption) {
    std::ostringstream usage;
    GetOption::get_instance().print_usage(usage);
    progress.print("Command Line Options:\n" + usage.str());
  }
}

void run_console(RunState& state) {
  RunContext run{progress, questions, state};
  choose_antivirus();
  choose_source();
  choose_root();
  choose_local_dir();
  bool scan = false;
  if (source == SOURCE_LOCALDIR) {
    scan = scan_local_directory() != 0;
  } else {
    choose_connection();
    choose_sites(run);
  }
  if (source != SOURCE_LOCALDIR || scan)
    read_catalogues(run);
  choose_packages();
  if (download(run) && source != SOURCE_DOWNLOAD)
    install(run);
  make_shortcuts();
}

void print_console_summary(const RunState& state) {
  const bool download_only = source == SOURCE_DOWNLOAD;
  int installed = 0, upgraded = 0, reinstalled = 0, removed = 0, downloaded = 0, failed = 0;
  std::vector<std::string> failures;
  for (const PlannedOutcome& done : run_outcomes()) {
    const std::string& outcome = done.outcome;
    if (outcome == "installed")
      ++installed;
    else if (outcome == "upgraded" || outcome == "downgraded")
      ++upgraded;
    else if (outcome == "reinstalled")
      ++reinstalled;
    else if (outcome == "removed")
      ++removed;
    else if (outcome == "downloaded")
      ++downloaded;
    else if (outcome != "kept") {
      ++failed;
      const PlanEntry& entry = done.entry;
      const std::string& version =
          entry.new_version.empty() ? entry.old_version : entry.new_version;
      failures.push_back("  " + entry.name + " " + version + ": " +
                         (done.reason.empty() ? "not wholly done (see the log)" : done.reason));
    }
  }
  char line[300];
  if (download_only)
    snprintf(line, sizeof line, "Summary: %d downloaded, %d failed", downloaded, failed);
  else
    snprintf(line, sizeof line,
             "Summary: %d installed, %d upgraded, %d reinstalled, %d removed, %d failed", installed,
             upgraded, reinstalled, removed, failed);
  progress.print(line);
  if (!failures.empty()) {
    progress.print("Failed:");
    for (const std::string& text : failures)
      progress.print(text);
  }
  if (state.reboot_needed)
    progress.print("Some files are replaced at the next restart.");
  progress.print("Log: " + log_path(0) + " (all details: " + log_path(LOG_DETAIL) + ")");
}

// Ctrl+C, Ctrl+Break and the console's closing stop the run as the Cancel
// question's Yes does: every report waits where it is (the download's
// streams stop at their next one; their partial archives stay as .tmp for
// the next run), the log gets its lines and the settings are saved.
BOOL WINAPI on_console_event(DWORD event) {
  const char* name = event == CTRL_C_EVENT       ? "Ctrl+C"
                     : event == CTRL_BREAK_EVENT ? "Ctrl+Break"
                     : event == CTRL_CLOSE_EVENT ? "console close"
                                                 : nullptr;
  if (!name)
    return FALSE;
  progress.stop();
  // A report that is under way is waited for, a second at most.
  WaitForSingleObject(progress.stopped_event(), 1000);
  const std::string phase = progress.current_phase().empty() ? "start" : progress.current_phase();
  log(LOG_NORMAL) << "Console event " << name << ": stopping setup" << end_entry;
  log(LOG_NORMAL) << "User cancelled setup during the " << phase << end_entry;
  UserSettings::instance().save_all();
  progress.print(std::string("Stopped by ") + name + " during the " + phase +
                 "; partial downloads are kept for the next run");
  progress.print("Log: " + log_path(0));
  LogSingleton::get_instance().exit(console_stopped_exit_code);
  return TRUE; // not reached
}
