// The state of one run and what each step of the engine is given to work
// with. The entry makes the one RunState of the run (entry/) and
// hands it to the wizard; its workers pass it to each step in a RunContext,
// and the exit code is read from it at the end.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "startup/feedback.h"

// The counters and flags the steps keep and the wizard and the exit code
// read. Written by the one running step, or by the window thread while no
// step runs; download_done also by the download's parallel fetches.
struct RunState {
  // Catalogue step.
  bool catalogue_failed = false;       // the last catalogue step read nothing
  uint32_t newest_setup_timestamp = 0; // largest catalogue timestamp seen
  std::string newest_setup_version;    // the setup version that came with it
  // The root's /etc/setup/timestamp as the run's first catalogue step found
  // it (0: none), before the run wrote its own catalogues' there: a keyed
  // build holds every pass's catalogues to the same date.
  std::optional<uint32_t> root_timestamp_at_start;

  // Download step (reset when it starts; 0 before the first).
  int64_t download_total = 0;            // bytes of the archives the download fetches
  int download_archives = 0;             // how many archives it fetches
  std::atomic<int64_t> download_done{0}; // bytes fetched so far
  int download_errors = 0;               // archives that no site delivered

  // Install step (reset when it starts).
  int install_errors = 0;       // archives not installed, files not put in place
  int files_installed = 0;      // archive members processed
  int packages_uninstalled = 0; // packages removed by their file lists
  bool reboot_needed = false;   // a replacement waits for the next restart
  long long total_bytes = 0;    // sizes of the archives to install
  long long done_bytes = 0;     // sizes of the archives installed so far
  long long package_bytes = 0;  // size of the archive being installed

  // Install steps finished in this run: the pages that choose packages start
  // again from what is installed once it changes.
  int installs_finished = 0;
};

// The exit code of a run that reaches the end of the wizard: 2 when it ended
// unattended with a chosen package left out (an archive that no site
// delivered, one left out for its digest, one that could not be wholly
// installed), so that a script can tell a partial install from a full one;
// otherwise 0. An interactive run ends with 0: its user saw each problem.
int run_exit_code(const RunState& run);

// What a step runs with: where it reports, whom it asks, and the run's
// state.
struct RunContext {
  Progress& progress;
  Questions& questions;
  RunState& state;
};
