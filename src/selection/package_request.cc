#include "selection/package_request.h"

#include <set>

#include "catalogue/package_db.h"
#include "selection/dependency_check.h"
#include "selection/pick_view.h"
#include "startup/log.h"

namespace {

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
    return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The request's packages, looked up once: every name known, or errors.
struct Resolved {
  std::vector<PackageRecord*> install; // named and of the named categories
  std::vector<PackageRecord*> remove;
  std::vector<std::string> errors;
};

void refuse(Resolved& resolved, const std::string& line) {
  log(LOG_NORMAL) << line << end_entry;
  resolved.errors.push_back(line);
}

// Named ones first, then the categories' (a package once, the first time).
Resolved resolve(const PackageRequest& request, int trust) {
  Resolved resolved;
  PackageDatabase db;
  std::set<PackageRecord*> removed, taken;
  for (const std::string& name : request.remove) {
    PackageRecord* pkg = db.find_by_name(name);
    if (!pkg)
      refuse(resolved, "No package " + name +
                           " to remove (--remove-packages): it is neither "
                           "installed nor in a catalogue");
    else if (removed.insert(pkg).second)
      resolved.remove.push_back(pkg);
  }
  for (const std::string& name : request.install) {
    PackageRecord* pkg = db.find_by_name(name);
    if (!pkg)
      refuse(resolved, "No catalogue has package " + name + " (--packages)");
    else if (removed.count(pkg))
      refuse(resolved, "Package " + name + " is named both to install and to remove");
    else if (!pkg->default_version(trust))
      refuse(resolved, "Package " + name + " has no current version to install (--packages)");
    else if (taken.insert(pkg).second)
      resolved.install.push_back(pkg);
  }
  for (const std::string& category : request.categories) {
    auto it = db.categories.find(category);
    if (it == db.categories.end() || it->second.empty()) {
      refuse(resolved, "No catalogue has category " + category + " (--categories)");
      continue;
    }
    for (PackageRecord* pkg : it->second) {
      // A removal named beside its category wins; a package with nothing
      // to install is simply not part of what the category brings.
      if (removed.count(pkg) || !pkg->default_version(trust) || !taken.insert(pkg).second)
        continue;
      resolved.install.push_back(pkg);
    }
  }
  return resolved;
}

void choose_at(PackageRecord& pkg, const VersionRef& version) {
  pkg.chosen = version;
  version->set_picked(version != pkg.installed);
  version->source_version()->set_picked(false);
}

std::string names(const std::vector<PackageRecord*>& packages) {
  std::string text;
  for (PackageRecord* pkg : packages)
    text += (text.empty() ? "" : ", ") + pkg->name;
  return text;
}

// The missing dependencies added until none is missing (or none can be
// added any more); a removed package that is still required refuses the
// request instead of coming back.
void add_missing(const std::set<PackageRecord*>& removed, Resolved& resolved) {
  std::string missing_before;
  while (!dependencies_met()) {
    for (const auto& entry : missing_dependencies)
      if (removed.count(entry.first))
        refuse(resolved, "Package " + entry.first->name +
                             " cannot be removed (--remove-packages): required by " +
                             names(entry.second));
    if (!resolved.errors.empty())
      return;
    std::string missing = missing_dependencies_text();
    if (missing == missing_before)
      return;
    missing_before = missing;
    select_missing_dependencies();
  }
}

} // namespace

std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string item = trimmed(text.substr(start, comma - start));
    if (!item.empty())
      items.push_back(item);
    if (comma == std::string::npos)
      return items;
    start = comma + 1;
  }
}

namespace {

ChoiceResult apply_resolved(Resolved& resolved, int trust) {
  for (PackageRecord* pkg : resolved.install)
    choose_at(*pkg, pkg->default_version(trust));
  std::set<PackageRecord*> removed(resolved.remove.begin(), resolved.remove.end());
  for (PackageRecord* pkg : resolved.remove) {
    pkg->chosen = VersionRef();
    if (!pkg->installed)
      log(LOG_NORMAL) << "Package " << pkg->name << " is not installed: nothing to remove"
                      << end_entry;
  }
  PackageDatabase db;
  db.clear_visited();
  for (PackageRecord* pkg : resolved.install)
    pkg->set_requirements(trust, 0);
  // The requirement selection takes no notice of removals: the check below
  // names whoever still needs a removed package.
  for (PackageRecord* pkg : resolved.remove)
    pkg->chosen = VersionRef();
  add_missing(removed, resolved);
  return ChoiceResult{resolved.errors};
}

} // namespace

ChoiceResult apply_package_request(const PackageRequest& request, int trust) {
  Resolved resolved = resolve(request, trust);
  if (!resolved.errors.empty())
    return ChoiceResult{resolved.errors};
  return apply_resolved(resolved, trust);
}

ChoiceResult make_unattended_choice(const PackageRequest& request, int trust) {
  Resolved resolved = resolve(request, trust);
  if (!resolved.errors.empty())
    return ChoiceResult{resolved.errors};
  choose_default_versions(trust);
  // Out before the requirements are followed: what only a removed
  // package's new version needs is not chosen for it.
  for (PackageRecord* pkg : resolved.remove)
    pkg->chosen = VersionRef();
  PackageDatabase db;
  db.clear_visited();
  for (PackageRecord* pkg : db.packages)
    pkg->set_requirements(trust, 0);
  if (!request.empty())
    return apply_resolved(resolved, trust);
  // The dependency page's unattended Next: one selection, as it is today.
  if (!dependencies_met())
    select_missing_dependencies();
  return ChoiceResult{};
}
