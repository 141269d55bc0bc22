// What the download and install steps will do with the choice as it
// stands: each package that changes, with its versions and what it costs.
// Read from the package database as those steps read it, so that a dry
// run's plan is the list the real run then works through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PlanEntry {
  std::string name;
  std::string action;      // "install", "upgrade", "downgrade", "reinstall", "remove", "source"
  std::string old_version; // installed; empty when none
  std::string new_version; // to be installed; empty for "remove"
  std::vector<std::string> archives; // the archives it needs (catalogue paths)
  uint64_t download_bytes = 0;       // of those, what the cache lacks
  uint64_t install_bytes = 0;        // space in the root (archive sizes where no installed size)
};

struct Plan {
  std::vector<PlanEntry> entries; // in package list order
  std::vector<PlanEntry> kept;    // installed packages that stay as they are ("keep")
  uint64_t download_bytes = 0;
  uint64_t install_bytes = 0;
  bool download_only = false;
};

// The plan of the current choice; `download_only` for -D (nothing is
// installed or removed: each entry's action is then "download").
Plan make_plan(bool download_only);

// The plan for people and scripts: one line per entry, then the totals.
//   install zeta-lib - 1.0-1 download 1234 root 1234
std::string plan_text(const Plan& plan);

// The plan into the log as the work starts ("Plan of the run:", then
// plan_text): what the summary page showed, or what an unattended run that
// passes it by does.
void log_plan(const Plan& plan);

// The end of a dry run once the choice is made: the plan into the log and
// onto standard output (when the process has one), then the process ends
// with 0 before anything is fetched or changed.
[[noreturn]] void end_dry_run(bool download_only);
