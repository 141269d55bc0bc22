#include "install/report.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "install/json_writer.h"
#include "net/site.h"
#include "selection/package_request.h"
#include "startup/log.h"
#include "startup/options.h"
#include "startup/state.h"

namespace {

struct Report {
  std::mutex lock;
  std::string file;
  bool has_plan = false;
  Plan plan;
  StepRecords steps;
};

Report& report() {
  static Report* one = new Report; // used by the log's exit, after static destructors may run
  return *one;
}

const char* source_name() {
  switch (source) {
  case SOURCE_DOWNLOAD:
    return "download";
  case SOURCE_NETINST:
    return "network install";
  case SOURCE_LOCALDIR:
    return "local install";
  default:
    return "";
  }
}

void write_options(JsonWriter& json) {
  json.key("options").begin_object();
  json.key("packages").strings(split_list(PackagesOption));
  json.key("remove_packages").strings(split_list(RemovePackagesOption));
  json.key("categories").strings(split_list(CategoriesOption));
  json.key("network_install").value(NetworkInstallOption.value());
  json.key("download").value(DownloadOption.value());
  json.key("local_install").value(LocalInstallOption.value());
  json.key("dry_run").value(DryRunOption.value());
  json.key("quiet_mode").value(UnattendedOption.value());
  json.key("root").value(RootOption.value());
  json.key("local_package_dir").value(LocalPackageDirOption.value());
  json.key("site").value(SiteOption.value());
  json.key("report").value(ReportOption.value());
  json.end_object();
}

// What a page shows of a failure: the text kept for the archive or the
// package that failed, else the reason itself.
std::string shown_reason(const StepRecords& steps, const PlanEntry& e, const std::string& reason) {
  for (const std::string& archive : e.archives)
    if (steps.archive_failures.count(archive))
      return steps.shown_failures.count(archive) ? steps.shown_failures.at(archive) : reason;
  auto shown = steps.shown_failures.find(e.name);
  return shown != steps.shown_failures.end() ? shown->second : reason;
}

PlannedOutcome outcome_of(const Report& r, const PlanEntry& e) {
  PlannedOutcome done{e, "", "", ""};
  done.outcome = package_outcome(r.steps, e, done.reason);
  if (done.outcome.empty())
    done.outcome = "not done";
  if (done.outcome == "failed")
    done.shown_reason = shown_reason(r.steps, e, done.reason);
  return done;
}

void write_entry(JsonWriter& json, const Report& r, const PlanEntry& e) {
  const PlannedOutcome done = outcome_of(r, e);
  json.begin_object();
  json.key("name").value(e.name);
  json.key("action").value(e.action);
  json.key("old_version").value(e.old_version);
  json.key("new_version").value(e.new_version);
  json.key("download_bytes").value(e.download_bytes);
  json.key("install_bytes").value(e.install_bytes);
  json.key("outcome").value(done.outcome);
  json.key("reason").value(done.reason);
  json.end_object();
}

void write_report(int exit_code) {
  Report& r = report();
  std::string text = run_report_json(exit_code) + "\n";
  FILE* out = fopen(r.file.c_str(), "wb");
  if (out && fwrite(text.data(), 1, text.size(), out) == text.size() && fclose(out) == 0) {
    log(LOG_NORMAL) << "Report written to " << r.file << end_entry;
    return;
  }
  if (out)
    fclose(out);
  log(LOG_NORMAL) << "Unable to write the report " << r.file << end_entry;
}

} // namespace

void start_run_report(const std::string& file) {
  if (file.empty())
    return;
  // The run changes its working directory: a relative name means the one
  // it started in.
  char full[4096];
  report().file = _fullpath(full, file.c_str(), sizeof full) ? full : file;
  log_exit_report_hook = write_report;
}

void report_plan(const Plan& plan, bool replace) {
  Report& r = report();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.has_plan && !replace)
    return;
  r.plan = plan;
  r.has_plan = true;
}

void report_archive_failed(const std::string& archive, const std::string& reason,
                           const std::string& shown) {
  Report& r = report();
  std::lock_guard<std::mutex> guard(r.lock);
  r.steps.archive_failures.emplace(archive, reason);
  if (!shown.empty())
    r.steps.shown_failures.emplace(archive, shown);
}

void report_package_failed(const std::string& package, const std::string& reason,
                           const std::string& shown) {
  Report& r = report();
  std::lock_guard<std::mutex> guard(r.lock);
  r.steps.package_failures.emplace(package, reason);
  if (!shown.empty())
    r.steps.shown_failures.emplace(package, shown);
}

void report_installed(const std::string& package) {
  Report& r = report();
  std::lock_guard<std::mutex> guard(r.lock);
  r.steps.installed.insert(package);
}

void report_uninstalled(const std::string& package) {
  Report& r = report();
  std::lock_guard<std::mutex> guard(r.lock);
  r.steps.uninstalled.insert(package);
}

void report_downloads_done() {
  Report& r = report();
  std::lock_guard<std::mutex> guard(r.lock);
  r.steps.downloads_done = true;
}

std::string package_outcome(const StepRecords& steps, const PlanEntry& e, std::string& reason) {
  for (const std::string& archive : e.archives) {
    auto failed = steps.archive_failures.find(archive);
    if (failed != steps.archive_failures.end()) {
      reason = failed->second;
      return "failed";
    }
  }
  auto failed = steps.package_failures.find(e.name);
  if (failed != steps.package_failures.end()) {
    reason = failed->second;
    return "failed";
  }
  if (e.action == "keep")
    return "kept";
  if (steps.dry_run)
    return "planned";
  if (e.action == "download")
    return steps.downloads_done ? "downloaded" : "";
  if (e.action == "remove")
    return steps.uninstalled.count(e.name) ? "removed" : "";
  if (!steps.installed.count(e.name))
    return "";
  if (e.action == "install" || e.action == "source")
    return "installed";
  if (e.action == "reinstall")
    return "reinstalled";
  return e.action == "downgrade" ? "downgraded" : "upgraded";
}

std::vector<PlannedOutcome> run_outcomes() {
  Report& r = report();
  std::lock_guard<std::mutex> guard(r.lock);
  r.steps.dry_run = DryRunOption;
  std::vector<PlannedOutcome> all;
  for (const std::vector<PlanEntry>* entries : {&r.plan.entries, &r.plan.kept})
    for (const PlanEntry& e : *entries)
      all.push_back(outcome_of(r, e));
  return all;
}

std::string run_report_json(int exit_code) {
  Report& r = report();
  std::lock_guard<std::mutex> guard(r.lock);
  r.steps.dry_run = DryRunOption;
  JsonWriter json;
  json.begin_object();
  json.key("program").value("Kartova Setup");
  json.key("version").value(setup_version);
  write_options(json);
  json.key("source").value(source_name());
  json.key("sites").begin_array();
  for (const MirrorSite& site : selected_sites)
    json.value(site.url);
  json.end_array();
  json.key("planned").value(r.has_plan);
  json.key("packages").begin_array();
  for (const PlanEntry& e : r.plan.entries)
    write_entry(json, r, e);
  for (const PlanEntry& e : r.plan.kept)
    write_entry(json, r, e);
  json.end_array();
  json.key("download_bytes").value(r.plan.download_bytes);
  json.key("install_bytes").value(r.plan.install_bytes);
  json.key("exit_code").value(exit_code);
  json.end_object();
  return json.text();
}
