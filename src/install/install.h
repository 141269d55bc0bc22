// The install engine: verifies the chosen archives, removes the versions
// that go, unpacks the chosen ones into the root and records them.
//
// Layer: install/ is the engine's top module; it includes startup/,
// streams/, catalogue/, selection/ and net/ (the download's fetch), never
// ui/. Its steps (download, install, post-install scripts) are plain
// functions that run on the calling thread with the RunContext given.
#pragma once

#include <string>
#include <vector>

#include "catalogue/package_db.h"
#include "startup/run_state.h"

class archive;

// Checks a cached archive against its catalogue digests, the MD5 and the
// SHA-256 (each one the catalogue gives; both must match), in one read;
// raises Exception* (code 1 corrupt, 2 unreadable). Nothing to check
// without a digest or a cached location. With `failed`, the digests that
// did not match are told there.
struct DigestFailure {
  bool md5 = false, sha256 = false;
};
void check_digests(Progress& progress, packagesource& archive, DigestFailure* failed = nullptr);
// The same for a copy of the archive at `location` (a URL) that is not yet
// its cached one.
void check_digests_at(Progress& progress, packagesource& archive, const std::string& location,
                      DigestFailure* failed = nullptr);

// Unpacks one archive below prefix_url + prefix_path ("frxfile://" and "/"
// for binaries, "/usr/src/" for sources).
void install_one(RunContext& run, PackageRecord& package, const VersionRef& version,
                 packagesource& archive, const std::string& prefix_url,
                 const std::string& prefix_path);

// The final status text (string id) of a run after its install step;
// `current` is kept where the run has nothing to report.
int final_exit_msg(const RunState& run, int current, bool unattended);

// The install step: the whole install run, counted in the run's install_*
// fields (reset when it starts).
void install_packages(RunContext& run);

// Pre-remove scripts and removal of a package's installed version.
void run_preremove(Progress& progress, PackageRecord& package);
void uninstall_package(RunContext& run, PackageRecord& package);

// A package with no installed version whose file list is in /etc/setup was
// being installed by a run that ended part way: removes the files listed.
void remove_unrecorded_files(PackageRecord& package);

// An install given up part way: deletes the members put in place so far
// (names below `prefix_path`) and the package's file list.
void remove_partial_install(const std::string& package_name, const std::string& prefix_path,
                            const std::vector<std::string>& names);

// Per-archive state of the in-use handling.
struct InUseState {
  bool in_use_continue;          // no more questions for this archive
  bool left_uninstalled = false; // some member could not be put in place
  bool disk_full = false;        // a member could not be written: no space
};

// The current member of `source` could not be extracted: ask, retry, or
// extract it under ".new" and schedule the replacement at restart.
void handle_in_use(RunContext& run, archive* source, const std::string& prefix_url,
                   const std::string& prefix_path, const std::string& name, InUseState& state);

// Asks Windows to replace `destination` with `source` at the next restart.
bool schedule_replacement(const std::string& source, const std::string& destination);
