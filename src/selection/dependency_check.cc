#include "selection/dependency_check.h"

#include "catalogue/package_db.h"
#include "startup/log.h"

MissingMap missing_dependencies;
int current_trust = 0;

// Names that differ only in case are one key in the map.
bool PackageNameOrder::operator()(const PackageRecord* a, const PackageRecord* b) const {
  return casecompare(a->name, b->name) < 0;
}

bool dependencies_met() {
  missing_dependencies.clear();
  bool missing = false;
  PackageDatabase db;
  for (PackageRecord* pkg : db.packages) {
    if (!pkg->chosen)
      continue;
    for (const DependencyClause& clause : pkg->chosen->depends) {
      if (clause.empty())
        continue;
      const DependencySpec& first = clause.front();
      // Only the first alternative is looked up, and one that find_binary cannot resolve is passed
      // over, not reported.
      PackageRecord* required = db.find_binary(first);
      if (!required)
        continue;
      if (required->chosen && accepts(first, required->chosen))
        continue;
      missing = true;
      missing_dependencies[required].push_back(pkg);
    }
  }
  return !missing;
}

std::string missing_dependencies_text(const std::string& package_label,
                                      const std::string& required_label) {
  std::string text;
  for (const auto& entry : missing_dependencies) {
    text += package_label + entry.first->name + "\r\n\t" + required_label;
    for (size_t i = 0; i < entry.second.size(); ++i)
      text += (i ? ", " : "") + entry.second[i]->name;
    text += "\r\n\r\n";
  }
  return text;
}

void select_missing_dependencies() {
  if (current_trust == 0)
    current_trust = TRUST_CURR;
  for (const auto& entry : missing_dependencies) {
    PackageRecord* pkg = entry.first;
    VersionRef v = pkg->default_version(current_trust);
    pkg->chosen = v;
    v->source_version()->set_picked(false);
    // An installed version is kept as it is; marked as picked, it would be reinstalled.
    if (v == pkg->installed) {
      v->set_picked(false);
      log(LOG_NORMAL) << "Adding required dependency " << pkg->name
                      << ": Selecting already-installed version " << pkg->installed->version_text()
                      << "." << end_entry;
    } else {
      v->set_picked(v->accessible());
      log(LOG_NORMAL) << "Adding required dependency " << pkg->name << ": Selecting version "
                      << v->version_text() << " for installation." << end_entry;
    }
  }
}
