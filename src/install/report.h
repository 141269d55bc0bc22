// The run report (--report=FILE): what was asked, what the download and
// install steps did with each package, and the exit code, written as JSON
// when the process ends, however it ends.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "install/plan.h"

// Starts recording when `file` is not empty; the log's exit then writes it.
void start_run_report(const std::string& file);

// The plan the steps work through (kept: a later call replaces it only
// when `replace`).
void report_plan(const Plan& plan, bool replace);
// What the steps decided, each where it decides it.
// `reason` is for the log and the report; `shown`, when not empty, is the
// same in the pages' language.
void report_archive_failed(const std::string& archive, const std::string& reason,
                           const std::string& shown = "");
void report_package_failed(const std::string& package, const std::string& reason,
                           const std::string& shown = "");
void report_installed(const std::string& package);
void report_uninstalled(const std::string& package);
void report_downloads_done();

// What the steps recorded, and the outcome they give a plan entry:
// "installed", "upgraded", "downgraded", "reinstalled", "removed", "kept",
// "downloaded", "planned" (a dry run) or "failed" (with `reason`); "" when
// the run ended before the entry's step.
struct StepRecords {
  std::map<std::string, std::string> archive_failures; // catalogue path -> reason
  std::map<std::string, std::string> package_failures; // name -> reason
  std::map<std::string, std::string> shown_failures;   // the same keys -> what a page shows
  std::set<std::string> installed, uninstalled;
  bool downloads_done = false;
  bool dry_run = false;
};
std::string package_outcome(const StepRecords& records, const PlanEntry& entry,
                            std::string& reason);

// Each entry of the plan (the kept ones last) with its outcome and reason
// as the report gives them; outcome "not done" for an entry whose step the
// run did not reach.
struct PlannedOutcome {
  PlanEntry entry;
  std::string outcome, reason;
  std::string shown_reason; // the reason in the pages' language (else `reason`)
};
std::vector<PlannedOutcome> run_outcomes();

// The report's JSON for a process ending with `exit_code`.
std::string run_report_json(int exit_code);
