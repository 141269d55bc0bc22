// Removal of installed versions by their file lists, and files in use.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "catalogue/frxpackage.h"
#include "install/install.h"
#include "install/report.h"
#include "install/script_runner.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/options.h"
#include "startup/state.h"
#include "streams/archive.h"
#include "streams/io_stream.h"
#include "streams/mount.h"
#include "streams/wide_path.h"

namespace {

// Deletes a file (not a directory) left by an installed version.
void unlink_file(const std::string& native) {
  DWORD attributes = native_attributes(native);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return;
  log(LOG_DETAIL) << "unlink " << native << end_entry;
  set_native_attributes(native, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  delete_native_file(native);
}

// Adds the directories above a list line, deepest first, stopping at one
// already known (its parents are known too).
void collect_parents(const std::string& line, std::set<std::string>& dirs) {
  size_t cut = line.size();
  while (cut > 0) {
    size_t slash = line.rfind('/', cut - 1);
    if (slash == std::string::npos || slash == 0)
      return;
    if (!dirs.insert(line.substr(0, slash)).second)
      return;
    cut = slash;
  }
}

// The in-use question: Retry, or Cancel relabelled "Continue".
int in_use_box(Questions& questions, const std::string& name, bool first) {
  Box box;
  box.text = std::string(first ? "U" : "Still u") + "nable to extract /" + name +
             " -- the file is in use.\r\nPlease stop " + (first ? "all" : "ALL") +
             " Ferrix processes and select \"Retry\", or\r\n"
             "select \"Continue\" to go on anyway (you will need to reboot).\r\n";
  box.caption = "In-use files detected";
  box.type = MB_RETRYCANCEL | MB_ICONWARNING | MB_TASKMODAL;
  box.owner = BoxOwner::none;
  box.cancel_label = "Continue";
  return questions.ask(box);
}

// Windows 9x: an entry in the [rename] section of WININIT.INI.
bool schedule_in_wininit(const std::string& source, const std::string& destination) {
  char short_source[260], short_destination[260];
  DWORD source_length = GetShortPathNameA(source.c_str(), short_source, sizeof short_source);
  DWORD destination_length =
      GetShortPathNameA(destination.c_str(), short_destination, sizeof short_destination);
  if (source_length < 1 || source_length > 260 || destination_length < 1 ||
      destination_length > 260)
    return false;
  // A short path of exactly 260 characters did not fit with its zero.
  if (source_length >= sizeof short_source || destination_length >= sizeof short_destination)
    return false;
  return WritePrivateProfileStringA("rename", short_destination, short_source, "WININIT.INI");
}

// Deletes the files of `lines` (member names below `prefix_path`) and
// collects the directories above them.
void unlink_members(const std::string& prefix_path, const std::vector<std::string>& lines,
                    std::set<std::string>& dirs) {
  for (const std::string& line : lines) {
    // The list repeats archive member names: one that leads out of the
    // root was never extracted and names nothing of ours.
    if (!member_path_is_safe(line))
      continue;
    collect_parents(line, dirs);
    std::string native = to_native_path(prefix_path + line);
    if (native.empty())
      continue;
    unlink_file(native);
    unlink_file(native + ".lnk");
  }
}

// Removes the directories that became empty, each before its parents.
void remove_empty_dirs(const std::string& prefix_path, const std::set<std::string>& dirs) {
  for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir) {
    std::string native = to_native_path(prefix_path + *dir);
    if (remove_native_directory(native))
      log(LOG_DETAIL) << "rmdir " << native << end_entry;
  }
}

// Deletes the files named by a version's file list and then the directories
// they leave empty; forgets the list once its files are gone (a run that
// ends part way leaves the list for the next one to finish).
void remove_listed_files(_packageversion& listed) {
  std::vector<std::string> lines;
  for (std::string line = listed.first_file(); !line.empty(); line = listed.next_file())
    lines.push_back(line);
  std::set<std::string> dirs;
  unlink_members("/", lines, dirs);
  listed.uninstall();
  remove_empty_dirs("/", dirs);
}

} // namespace

void run_preremove(Progress& progress, PackageRecord& package) {
  progress.set_text1("Running preremove script...");
  progress.set_text2(package.name);
  log(LOG_NORMAL) << "Running preremove script for  " << package.name << end_entry;
  try_run_script("/etc/preremove/", package.name, ".sh");
  try_run_script("/etc/preremove/", package.name, ".bat");
}

void uninstall_package(RunContext& run, PackageRecord& package) {
  run.progress.set_text1("Uninstalling...");
  run.progress.set_text2(package.name);
  log(LOG_NORMAL) << "Uninstalling " << package.name << end_entry;
  if (package.installed) {
    remove_listed_files(*package.installed);
    package.installed = VersionRef();
    PackageDatabase::changed();
  }
  ++run.state.packages_uninstalled;
  report_uninstalled(package.name);
}

void remove_partial_install(const std::string& package_name, const std::string& prefix_path,
                            const std::vector<std::string>& names) {
  std::set<std::string> dirs;
  unlink_members(prefix_path, names, dirs);
  io_stream::remove("frxfile:///etc/setup/" + package_name + ".lst.gz");
  remove_empty_dirs(prefix_path, dirs);
}

void remove_unrecorded_files(PackageRecord& package) {
  if (package.installed || !io_stream::exists("frxfile:///etc/setup/" + package.name + ".lst.gz"))
    return;
  log(LOG_NORMAL) << "Removing files of an unfinished install of " << package.name << end_entry;
  frxpackage listed(package.name, 0);
  remove_listed_files(listed);
}

bool schedule_replacement(const std::string& source, const std::string& destination) {
  if (is_nt_family())
    return move_native(source, destination,
                       MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
  return schedule_in_wininit(source, destination);
}

void handle_in_use(RunContext& run, archive* source, const std::string& prefix_url,
                   const std::string& prefix_path, const std::string& name, InUseState& state) {
  bool first = true;
  while (!state.in_use_continue) {
    if (in_use_box(run.questions, name, first) != IDRETRY) {
      state.in_use_continue = true;
      break;
    }
    first = false;
    if (extract_member(source, prefix_url, prefix_path, "") == 0)
      return;
  }
  std::string target = prefix_url + prefix_path + name;
  if (NoReplaceOnRebootOption) {
    state.left_uninstalled = true;
    ++run.state.install_errors;
    log(LOG_NORMAL) << "Not replacing in-use file " << target << end_entry;
    // The member's data is still unread; the next one follows it.
    source->skip_member();
    return;
  }
  if (extract_member(source, prefix_url, prefix_path, ".new")) {
    log(LOG_NORMAL) << "Unable to install file " << target << ".new" << end_entry;
    state.left_uninstalled = true;
    ++run.state.install_errors;
    source->skip_member();
    return;
  }
  std::string replacement = to_native_path(prefix_path + name + ".new");
  std::string destination = to_native_path(prefix_path + name);
  if (schedule_replacement(replacement, destination)) {
    log(LOG_NORMAL) << "Scheduled reboot replacement of file " << destination << " with "
                    << replacement << end_entry;
    run.state.reboot_needed = true;
  } else {
    DWORD error = GetLastError();
    log(LOG_NORMAL) << "Unable to schedule reboot replacement of file " << destination << " with "
                    << replacement << " (Win32 Error " << error << ")" << end_entry;
    ++run.state.install_errors;
  }
}
