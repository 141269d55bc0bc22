/*
 * Keeps the process-wide lists of binary and source package records, the name indexes over them,
 * and the clean-ups that run before packages are offered for choosing. add_package and
 * add_source_package hand each record to one owning storage list, while the package lists, the
 * categories and the indexes hold plain pointers into it. Look-ups pick up appended records by
 * themselves, but code that reorders or removes records has to rebuild the index. prepare_choices
 * runs the clean-ups in turn: versions, then packages, then default categories.
 */
#include "catalogue/package_db.h"

#include "startup/state.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

std::vector<PackageRecord*> PackageDatabase::packages;
std::vector<PackageRecord*> PackageDatabase::source_packages;
PackageDatabase::CategoryMap PackageDatabase::categories;
bool PackageDatabase::installed_db_read = false;
std::atomic<unsigned> PackageDatabase::generation_{0};
std::vector<PackageRecord*> PackageDatabase::dependency_order;
bool PackageDatabase::dependency_order_computed = false;
int PackageDatabase::task = PackageDatabase::TASK_INSTALL;

namespace {

std::string upper(const std::string& text) {
  std::string out(text);
  // The cast keeps bytes above 127 from reaching upper_byte as negative values where char is
  // signed.
  for (char& c : out)
    c = static_cast<char>(upper_byte(static_cast<unsigned char>(c)));
  return out;
}

// Records of one list by upper-case name, each bucket in list order, so
// "the first record in list order that ..." only looks at records that
// can match. Appends are picked up lazily; reorders call rebuild().
class NameIndex {
public:
  explicit NameIndex(const std::vector<PackageRecord*>& list) : list_(list) {}

  // Returns null when no record has the name; a bucket that exists holds at least one record. The
  // bucket belongs to the index: rebuild() destroys it and a later look-up may append to it.
  const std::vector<PackageRecord*>* lookup(const std::string& name) {
    sync();
    // The key is folded into a string kept from one look-up to the next.
    key_.assign(name);
    for (char& c : key_)
      c = static_cast<char>(upper_byte(static_cast<unsigned char>(c)));
    auto it = buckets_.find(key_);
    return it == buckets_.end() ? nullptr : &it->second;
  }
  void rebuild() {
    buckets_.clear();
    indexed_ = 0;
  }

private:
  void sync() {
    // A list shorter than the indexed part has lost records, so indexing starts over. This check
    // cannot see a removal made up for by appends: with 5 indexed, taking out 2 and adding 2
    // leaves 5 again. Hence the explicit rebuild() calls.
    if (indexed_ > list_.size())
      rebuild();
    for (; indexed_ < list_.size(); ++indexed_)
      buckets_[upper(list_[indexed_]->name)].push_back(list_[indexed_]);
  }

  const std::vector<PackageRecord*>& list_;
  std::unordered_map<std::string, std::vector<PackageRecord*>> buckets_;
  // Number of leading list entries already filed in buckets_.
  size_t indexed_ = 0;
  std::string key_;
};

// Defined below the lists they refer to, so that the lists are constructed first.
NameIndex binary_index(PackageDatabase::packages);
NameIndex source_index(PackageDatabase::source_packages);

// Every record ever created; records are deleted only by clear_all. The
// records prune_packages takes out stay here, like the versions that
// drop_inaccessible_versions takes out stay in dropped_versions(): a local
// install drops nearly all of a large catalogue, and deleting it piece by
// piece (several frees for each version) would cost the chooser's start a
// good part of the parse's time.
std::vector<std::unique_ptr<PackageRecord>>& storage() {
  static auto* records = new std::vector<std::unique_ptr<PackageRecord>>;
  return *records;
}

std::vector<VersionRef>& dropped_versions() {
  static auto* versions = new std::vector<VersionRef>;
  return *versions;
}

// The name selects the bucket and accepts() then judges the versions, so a record without versions
// is not found here, though find_by_name does return it.
PackageRecord* find_in(NameIndex& index, const DependencySpec& spec) {
  const std::vector<PackageRecord*>* bucket = index.lookup(spec.name());
  if (!bucket)
    return nullptr;
  for (PackageRecord* record : *bucket) {
    for (const VersionRef& v : record->versions) {
      if (accepts(spec, v))
        return record;
    }
  }
  return nullptr;
}

} // namespace

const char* action_name(int action) {
  switch (action) {
  case ACTION_DEFAULT:
    return "Default";
  case ACTION_INSTALL:
    return "Install";
  case ACTION_REINSTALL:
    return "Reinstall";
  case ACTION_UNINSTALL:
    return "Uninstall";
  default:
    return "";
  }
}

PackageRecord::PackageRecord(const PackageRecord& other)
    : name(other.name), key(other.key), categories(other.categories), versions(other.versions),
      installed(other.installed), prev(other.prev), prev_timestamp(other.prev_timestamp),
      curr(other.curr), curr_timestamp(other.curr_timestamp), exp(other.exp),
      exp_timestamp(other.exp_timestamp), chosen(other.chosen), architecture(other.architecture),
      priority(other.priority), visited(other.visited) {}

// The caller owns the result until add_source_package takes it. Category names are copied without
// filing the record, so the database's category lists gain no source records.
PackageRecord* PackageRecord::new_source_record() const {
  auto* copy = new PackageRecord(name);
  copy->key = key;
  copy->categories = categories;
  copy->prev_timestamp = prev_timestamp;
  copy->curr_timestamp = curr_timestamp;
  copy->exp_timestamp = exp_timestamp;
  copy->architecture = architecture;
  copy->priority = priority;
  copy->visited = visited;
  return copy;
}

void PackageRecord::add_version(const VersionRef& v) {
  versions.insert(v);
}

void PackageRecord::set_installed(const VersionRef& v) {
  auto it = versions.find(v);
  // find() goes by the set's order and == by the exact name and version text; both must agree,
  // otherwise `installed` keeps its former value.
  if (it != versions.end() && *it == v)
    installed = v;
}

void PackageRecord::add_category(const std::string& category) {
  // Returning early keeps the record from being listed twice under one category.
  if (has_category(category))
    return;
  PackageDatabase::categories[category].push_back(this);
  categories.insert(category);
}

const std::string& PackageRecord::short_description() const {
  for (const VersionRef& v : versions) {
    const std::string& text = v->short_description();
    if (!text.empty())
      return text;
  }
  // The empty version's text: empty, and there as long as the program.
  return VersionRef()->short_description();
}

// An unreleased exp is no fallback for the lower levels: with prev and curr empty, TRUST_PREV
// yields the installed version even if exp is set. Any level other than TRUST_PREV and TRUST_CURR
// starts from exp.
VersionRef PackageRecord::default_version(int trust) const {
  if (trust == TRUST_PREV) {
    if (prev)
      return prev;
    if (curr)
      return curr;
    return installed;
  }
  if (trust == TRUST_CURR)
    return curr ? curr : installed;
  return exp ? exp : installed;
}

PackageDatabase::PackageDatabase() {
  if (!installed_db_read)
    read_installed();
}

// The record must come from new and be added once only, because storage() will delete it.
PackageRecord* PackageDatabase::add_package(PackageRecord* record) {
  storage().emplace_back(record);
  packages.push_back(record);
  return record;
}

PackageRecord* PackageDatabase::add_source_package(PackageRecord* record) {
  storage().emplace_back(record);
  source_packages.push_back(record);
  return record;
}

void PackageDatabase::sort_packages() {
  auto by_name = [](const PackageRecord* a, const PackageRecord* b) {
    return casecompare(a->name, b->name) < 0;
  };
  // A catalogue lists its packages in order: then the order stands, and so
  // does the index of it.
  if (std::is_sorted(packages.begin(), packages.end(), by_name))
    return;
  std::stable_sort(packages.begin(), packages.end(), by_name);
  // The index counts a leading part of the list, which sorting reshuffles. With "b" indexed and
  // "a" appended, the sorted list is a, b; without a rebuild the next look-up would file "b" again
  // and miss "a".
  binary_index.rebuild();
}

PackageRecord* PackageDatabase::find_binary(const DependencySpec& spec) {
  return find_in(binary_index, spec);
}

PackageRecord* PackageDatabase::find_source(const DependencySpec& spec) {
  return find_in(source_index, spec);
}

PackageRecord* PackageDatabase::find_by_name(const std::string& name) {
  const std::vector<PackageRecord*>* bucket = binary_index.lookup(name);
  return bucket ? bucket->front() : nullptr;
}

void PackageDatabase::fill_default_categories() {
  const std::string all("All");
  std::vector<PackageRecord*>* all_list = nullptr; // categories["All"], once made
  for (PackageRecord* record : packages) {
    // Has to precede the "All" step, after which no record's category set is empty.
    if (record->categories.empty())
      record->add_category("Misc");
    if (record->has_category(all))
      continue;
    if (!all_list)
      all_list = &categories[all];
    // Does both halves of add_category by hand, reusing the list pointer. The pointer stays good
    // when "Misc" is added, since std::map does not move its elements.
    all_list->push_back(record);
    record->categories.insert(all);
  }
}

namespace {

bool worth_keeping(PackageRecord& record) {
  if (record.installed)
    return true;
  for (const VersionRef& v : record.versions) {
    // A reachable source is enough to keep a package whose own archives cannot be had.
    if (v->accessible() || v->source_version()->accessible())
      return true;
  }
  return false;
}

} // namespace

void PackageDatabase::prune_packages() {
  std::vector<PackageRecord*> doomed;
  for (PackageRecord* record : packages) {
    if (!worth_keeping(*record))
      doomed.push_back(record);
  }
  if (doomed.empty())
    return;
  // Sorted by address just so that is_doomed can use a binary search for every list entry.
  std::sort(doomed.begin(), doomed.end());
  auto is_doomed = [&doomed](PackageRecord* r) {
    return std::binary_search(doomed.begin(), doomed.end(), r);
  };
  packages.erase(std::remove_if(packages.begin(), packages.end(), is_doomed), packages.end());
  // The category lists hold the same pointers and must lose them too. A category emptied this way
  // stays in the map.
  for (auto& entry : categories) {
    std::vector<PackageRecord*>& list = entry.second;
    list.erase(std::remove_if(list.begin(), list.end(), is_doomed), list.end());
  }
  binary_index.rebuild();
}

void PackageDatabase::drop_inaccessible_versions() {
  for (PackageRecord* record : packages) {
    for (auto it = record->versions.begin(); it != record->versions.end();) {
      // A copy, so the version stays alive while the slots are cleared and the set entry is
      // erased.
      VersionRef v = *it;
      if (v->accessible() || v->source_version()->accessible() || v == record->installed) {
        ++it;
        continue;
      }
      // Emptied slots make default_version fall back. If 1.0 is installed and an unreachable 2.0
      // was curr, TRUST_CURR now gives 1.0.
      for (VersionRef* slot : {&record->prev, &record->curr, &record->exp}) {
        if (*slot == v)
          *slot = VersionRef();
      }
      dropped_versions().push_back(std::move(v));
      it = record->versions.erase(it);
    }
  }
}

void PackageDatabase::prepare_choices() {
  if (source == SOURCE_DOWNLOAD || source == SOURCE_LOCALDIR)
    drop_inaccessible_versions();
  prune_packages();
  fill_default_categories();
  // Counted after the clean-ups, so a reader that looks again finds the finished lists.
  changed();
}

void PackageDatabase::clear_visited() {
  for (PackageRecord* record : packages)
    record->visited = false;
}

void PackageDatabase::reset() {
  changed();
  installed_db_read = false;
  packages.clear();
  // The forgotten records must not linger in the category lists or
  // among the source packages of the next catalogue run.
  source_packages.clear();
  categories.clear();
  // Needed although the lists are empty: they could grow past the old indexed count before the
  // next look-up, which would then skip the new records.
  binary_index.rebuild();
  source_index.rebuild();
}

void PackageDatabase::clear_all() {
  changed();
  packages.clear();
  source_packages.clear();
  categories.clear();
  dependency_order.clear();
  dependency_order_computed = false;
  installed_db_read = false;
  task = TASK_INSTALL;
  binary_index.rebuild();
  source_index.rebuild();
  // The records go after the lists and indexes that point to them. Any PackageRecord pointer held
  // elsewhere is invalid from here on.
  storage().clear();
  dropped_versions().clear();
}
