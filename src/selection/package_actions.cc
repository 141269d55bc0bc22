// What happens to each package: captions, category actions, the click
// cycle of a package's choice, and the selection of required packages.
#include "catalogue/package_db.h"
#include "startup/log.h"

namespace {

const int max_requirement_depth = 5;

VersionRef source_of(const VersionRef& v) {
  return v->source_version();
}

// A version that has left the package's set (for instance through
// drop_inaccessible_versions) is no choice the cycle can continue from.
bool in_version_set(const PackageRecord& pkg, const VersionRef& v) {
  auto it = pkg.versions.find(v);
  return it != pkg.versions.end() && *it == v;
}

// First version of the set that is not `d`, or the empty version.
VersionRef first_other_than(const PackageRecord& pkg, const VersionRef& d) {
  for (const VersionRef& v : pkg.versions) {
    if (v != d)
      return v;
  }
  return VersionRef();
}

// The version after `c` in the set, skipping `d`, or the empty version.
VersionRef next_after(const PackageRecord& pkg, const VersionRef& c, const VersionRef& d) {
  auto it = pkg.versions.find(c);
  if (it == pkg.versions.end())
    return VersionRef();
  ++it;
  if (it != pkg.versions.end() && *it == d)
    ++it;
  return it == pkg.versions.end() ? VersionRef() : *it;
}

bool is_met(PackageDatabase& db, const DependencySpec& a) {
  PackageRecord* q = db.find_binary(a);
  return q && accepts(a, q->installed) && q->chosen == q->installed;
}

// The alternative to select for a clause: the first one whose package is
// installed, else the first one that names a known version; null when none.
// (find_binary only finds packages with a version the alternative accepts.)
const DependencySpec* alternative_to_select(PackageDatabase& db, const DependencyClause& clause) {
  const DependencySpec* candidate = nullptr;
  for (const DependencySpec& a : clause) {
    PackageRecord* q = db.find_binary(a);
    if (!q)
      continue;
    if (q->installed)
      return &a;
    if (!candidate)
      candidate = &a;
  }
  return candidate;
}

int select_alternative(PackageDatabase& db, int trust, int depth, const DependencySpec& a) {
  PackageRecord* q = db.find_binary(a);
  VersionRef w = q->default_version(trust);
  if (!accepts(a, w)) {
    // The package's name: w is the empty version when the trust level has none.
    log(LOG_NORMAL) << "Warning, the default trust level for package " << q->name
                    << " does not meet this specification " << a.text() << end_entry;
    w = VersionRef();
    for (const VersionRef& v : q->versions) {
      if (accepts(a, v)) {
        w = v;
        break;
      }
    }
    if (!w)
      return 0;
  }
  bool source_picked = source_of(q->chosen)->picked;
  q->chosen = w;
  w->set_picked(w != q->installed);
  source_of(w)->set_picked(source_picked);
  return q->set_requirements(trust, depth + 1);
}

int version_requirements(const VersionRef& v, int trust, int depth) {
  if (depth > max_requirement_depth)
    return 0;
  PackageDatabase db;
  int count = 0;
  for (const DependencyClause& clause : v->depends) {
    bool met = false;
    for (const DependencySpec& a : clause)
      met = met || is_met(db, a);
    if (met)
      continue;
    const DependencySpec* a = alternative_to_select(db, clause);
    if (a)
      count += select_alternative(db, trust, depth, *a) + 1;
  }
  return count;
}

} // namespace

std::string PackageRecord::action_caption() const {
  if (!chosen)
    return installed ? "Uninstall" : "Skip";
  if (chosen == installed) {
    if (chosen->picked)
      return PackageDatabase::task == PackageDatabase::TASK_DOWNLOAD ? "Retrieve" : "Reinstall";
    VersionRef src = source_of(chosen);
    if (src && src->picked)
      return "Source";
    return "Keep";
  }
  return chosen->version_text();
}

void PackageRecord::set_action(int action, const VersionRef& d) {
  switch (action) {
  case ACTION_DEFAULT:
    if (installed || has_category("Base") || has_category("Misc")) {
      chosen = d;
      if (d) {
        d->set_picked(d != installed);
        source_of(d)->set_picked(false);
      }
    } else {
      chosen = VersionRef();
    }
    break;
  case ACTION_INSTALL:
    chosen = d;
    if (!d)
      break;
    if (d == installed) {
      d->set_picked(false);
      source_of(d)->set_picked(false);
    } else if (d->accessible()) {
      d->set_picked(true);
      source_of(d)->set_picked(false);
    } else {
      d->set_picked(false);
      source_of(d)->set_picked(true);
    }
    break;
  case ACTION_REINSTALL:
    chosen = installed;
    if (installed) {
      installed->set_picked(true);
      source_of(installed)->set_picked(false);
    }
    break;
  case ACTION_UNINSTALL:
    chosen = VersionRef();
    break;
  default:
    break;
  }
}

void PackageRecord::cycle_action(const VersionRef& d) {
  const VersionRef c = chosen && in_version_set(*this, chosen) ? chosen : VersionRef();
  const VersionRef i = installed;

  // 1: from "Uninstall" to "Keep".
  if (!c && i) {
    chosen = i;
    i->set_picked(false);
    source_of(i)->set_picked(false);
    return;
  }
  // 2: from "Keep" (or "Skip") to the default version.
  if (c == i && (!i || (!i->picked && !source_of(i)->picked &&
                        (i->accessible() || source_of(i)->accessible())))) {
    chosen = d;
    if (d) {
      if (d->accessible())
        d->set_picked(true);
      else
        source_of(d)->set_picked(true);
      return;
    }
  }
  // 3: from "Reinstall" to "Source".
  if (c == d && i && c && c->picked && source_of(c)->accessible()) {
    chosen = i;
    i->set_picked(false);
    source_of(i)->set_picked(true);
    return;
  }
  // 4: on to the first other version.
  if ((c == i && source_of(i)->picked) || c == d) {
    VersionRef v = first_other_than(*this, d);
    chosen = v;
    if (v) {
      v->set_picked(v->accessible());
      source_of(v)->set_picked(false);
    }
    return;
  }
  // 5: on to the next version, keeping the source mark where it applies.
  // A version the user moves to is to be installed, as in the steps above:
  // left with an old unpicked mark, it would remove the package instead.
  bool source_picked = source_of(c)->picked;
  VersionRef v = next_after(*this, c, d);
  chosen = v;
  if (v) {
    v->set_picked(v->accessible());
    VersionRef src = source_of(v);
    src->set_picked(src->accessible() ? source_picked : false);
  }
}

int PackageRecord::set_requirements(int trust, int depth) {
  if (visited)
    return 0;
  if (depth != 0)
    visited = true;
  int count = 0;
  VersionRef src = source_of(chosen);
  if (depth == 0 && src->picked)
    count += version_requirements(src, trust, 1);
  if (!chosen || (chosen != installed && !chosen->picked))
    return count;
  return count + version_requirements(chosen, trust, depth);
}
