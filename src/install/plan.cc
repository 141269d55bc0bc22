#include "install/plan.h"

#include <cstdio>
#include <cstdlib>

#include "install/report.h"
#include "startup/log.h"

#include "catalogue/cache.h"
#include "catalogue/package_db.h"
#include "startup/exception.h"
#include "streams/version_compare.h"

namespace {

// What the install step does with the package (its select step's rule):
// the chosen version goes in when it is picked, and the installed one goes
// out when it is not the one chosen or is reinstalled.
std::string action_of(PackageRecord& pkg, bool download_only) {
  const VersionRef& chosen = pkg.chosen;
  const bool binary = chosen && chosen->picked;
  const bool source = chosen && chosen->source_version()->picked;
  if (download_only)
    return binary || source ? "download" : "";
  if (binary) {
    if (!pkg.installed)
      return "install";
    if (pkg.installed == chosen)
      return "reinstall";
    return version_compare(chosen->version_text(), pkg.installed->version_text()) < 0 ? "downgrade"
                                                                                      : "upgrade";
  }
  if (pkg.installed && (pkg.installed != chosen || pkg.installed->picked))
    return "remove";
  return source ? "source" : "";
}

bool in_cache(packagesource& archive) {
  try {
    return find_in_cache(archive);
  } catch (Exception* e) {
    delete e; // a corrupt copy is fetched again
    return false;
  }
}

void add_archive(PlanEntry& entry, packagesource& archive) {
  entry.archives.push_back(archive.canonical());
  if (!in_cache(archive))
    entry.download_bytes += archive.size;
  entry.install_bytes +=
      archive.installed_size() > 0 ? static_cast<uint64_t>(archive.installed_size()) : archive.size;
}

} // namespace

Plan make_plan(bool download_only) {
  Plan plan;
  plan.download_only = download_only;
  PackageDatabase db;
  for (PackageRecord* pkg : db.packages) {
    PlanEntry entry;
    entry.name = pkg->name;
    entry.action = action_of(*pkg, download_only);
    if (pkg->installed)
      entry.old_version = pkg->installed->version_text();
    if (entry.action.empty()) {
      if (pkg->installed) {
        entry.action = "keep";
        entry.new_version = entry.old_version;
        plan.kept.push_back(std::move(entry));
      }
      continue;
    }
    const VersionRef& chosen = pkg->chosen;
    if (chosen && entry.action != "remove")
      entry.new_version = chosen->version_text();
    if (chosen && chosen->picked)
      add_archive(entry, chosen->archive());
    if (chosen && chosen->source_version()->picked)
      add_archive(entry, chosen->source_version()->archive());
    if (download_only)
      entry.install_bytes = 0;
    plan.download_bytes += entry.download_bytes;
    plan.install_bytes += entry.install_bytes;
    plan.entries.push_back(std::move(entry));
  }
  return plan;
}

std::string plan_text(const Plan& plan) {
  std::string text;
  auto or_dash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
  for (const PlanEntry& e : plan.entries)
    text += e.action + " " + e.name + " " + or_dash(e.old_version) + " " + or_dash(e.new_version) +
            " download " + std::to_string(e.download_bytes) + " root " +
            std::to_string(e.install_bytes) + "\n";
  text += "Plan: " + std::to_string(plan.entries.size()) + " to change, " +
          std::to_string(plan.kept.size()) + " kept, " + std::to_string(plan.download_bytes) +
          " bytes to download, " + std::to_string(plan.install_bytes) + " bytes in the root\n";
  return text;
}

void log_plan(const Plan& plan) {
  log(LOG_NORMAL) << "Plan of the run:\n" << plan_text(plan) << end_entry;
}

void end_dry_run(bool download_only) {
  Plan plan = make_plan(download_only);
  report_plan(plan, true);
  std::string text = plan_text(plan);
  log(LOG_NORMAL) << "Dry run, nothing is fetched or changed:\n" << text << end_entry;
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
  LogSingleton::get_instance().exit(0);
  std::exit(0); // not reached: the log's exit never returns
}
