// The install engine: verifies the chosen archives, removes the versions
// that go, unpacks the chosen ones into the root and records them.
#pragma once

#include <string>

#include "catalogue/package_db.h"

struct HWND__;
typedef HWND__* HWND;
class archive;

// State of one install run (reset when the install starts).
extern int install_errors;       // archives not installed, files not put in place
extern int files_installed;      // archive members processed
extern int packages_uninstalled; // packages removed by their file lists
extern bool reboot_needed;       // a replacement waits for the next restart
extern long long total_bytes;    // sizes of the archives to install
extern long long done_bytes;     // sizes of the archives installed so far
extern long long package_bytes;  // size of the archive being installed

// Checks a cached archive against its catalogue digest; raises Exception*
// (code 1 corrupt, 2 unreadable). Nothing to check without a digest or a
// cached location.
void check_md5(packagesource& archive);

// Unpacks one archive below prefix_url + prefix_path ("frxfile://" and "/"
// for binaries, "/usr/src/" for sources).
void install_one(PackageRecord& package, const VersionRef& version, packagesource& archive,
                 const std::string& prefix_url, const std::string& prefix_path);

// The final status text (string id) of a run; `current` is kept where the
// run has nothing to report.
int final_exit_msg(int current, bool unattended);

// The install step: the whole install run.
void install_packages(HWND owner);

// Pre-remove scripts and removal of a package's installed version.
void run_preremove(PackageRecord& package);
void uninstall_package(PackageRecord& package);

// A package with no installed version whose file list is in /etc/setup was
// being installed by a run that ended part way: removes the files listed.
void remove_unrecorded_files(PackageRecord& package);

// Per-archive state of the in-use handling.
struct InUseState {
  bool in_use_continue;          // no more questions for this archive
  bool left_uninstalled = false; // some member could not be put in place
};

// The current member of `source` could not be extracted: ask, retry, or
// extract it under ".new" and schedule the replacement at restart.
void handle_in_use(archive* source, const std::string& prefix_url, const std::string& prefix_path,
                   const std::string& name, InUseState& state);

// Asks Windows to replace `destination` with `source` at the next restart.
bool schedule_replacement(const std::string& source, const std::string& destination);
