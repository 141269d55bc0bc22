// The process-wide package database: package records, source packages,
// categories, and the lookups and clean-ups over them.
//
// Layer: catalogue/ is engine; it includes startup/, streams/ and net/ (the
// catalogue step's fetch). Never install/ or ui/: it reports and asks
// through the RunContext it is given.
#pragma once

#include "catalogue/package_version.h"
#include "startup/text.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Category actions, in the order the chooser cycles through them.
enum PackageAction {
  ACTION_DEFAULT = 0,
  ACTION_INSTALL = 1,
  ACTION_REINSTALL = 2,
  ACTION_UNINSTALL = 3,
};
// "Default", "Install", "Reinstall", "Uninstall"; empty for other values.
const char* action_name(int action);

class PackageRecord {
public:
  std::string name;
  std::string key;
  std::string installed_from;
  std::set<std::string, casecompare_less> categories;
  std::set<VersionRef, VersionOrder> versions;
  VersionRef installed;
  VersionRef prev;
  uint32_t prev_timestamp = 0;
  VersionRef curr;
  uint32_t curr_timestamp = 0;
  VersionRef exp;
  uint32_t exp_timestamp = 0;
  VersionRef chosen;
  std::string architecture;
  std::string priority;
  bool visited = false;

  explicit PackageRecord(const std::string& package_name) : name(package_name), key(package_name) {}
  // Copy for a source package: everything but `installed_from`.
  PackageRecord(const PackageRecord& other);
  PackageRecord& operator=(const PackageRecord&) = delete;
  // A new record for the package's source: the copy above without versions
  // (and so without installed, prev, curr, exp and chosen).
  PackageRecord* new_source_record() const;

  // Inserts `v` unless an equal version (in set order) is already there.
  void add_version(const VersionRef& v);
  // Takes `v` as the installed version when an equal one is in the set.
  void set_installed(const VersionRef& v);
  // Adds the category and files the record under it in the database.
  void add_category(const std::string& category);
  bool has_category(const std::string& category) const { return categories.count(category) != 0; }
  // The first non-empty short description in version order.
  const std::string& short_description() const;
  // Default version for a trust level: prev/curr/exp falling back as
  // the levels allow, finally the installed version (may be empty).
  VersionRef default_version(int trust) const;

  // Choice operations (selection/package_actions.cc).
  std::string action_caption() const;
  void set_action(int action, const VersionRef& default_version);
  void cycle_action(const VersionRef& default_version);
  int set_requirements(int trust, int depth);
};

// Accessor to the one database: constructing it makes sure the
// installed-package database has been read. All state is process-wide.
class PackageDatabase {
public:
  enum Task { TASK_INSTALL = 0, TASK_DOWNLOAD = 1 };
  typedef std::map<std::string, std::vector<PackageRecord*>, casecompare_less> CategoryMap;

  static std::vector<PackageRecord*> packages;
  static std::vector<PackageRecord*> source_packages;
  static CategoryMap categories;
  static bool installed_db_read;
  static std::vector<PackageRecord*> dependency_order;
  static bool dependency_order_computed;
  static int task;

  PackageDatabase();

  // Appends a new record to `packages` / `source_packages`; the database owns it.
  PackageRecord* add_package(PackageRecord* record);
  PackageRecord* add_source_package(PackageRecord* record);
  // Sorts `packages` by name (casecompare); the order stays stable for equal names.
  void sort_packages();

  // First record in list order with a version that `spec` accepts.
  PackageRecord* find_binary(const DependencySpec& spec);
  PackageRecord* find_source(const DependencySpec& spec);
  // First record in list order whose name equals `name` (casecompare).
  PackageRecord* find_by_name(const std::string& name);

  int write_installed();
  void fill_default_categories();
  void prune_packages();
  void drop_inaccessible_versions();
  // After every read of the catalogues: what the choice pages may offer. In
  // a download or an install from the local directory the versions that
  // cannot be had leave; then the packages left with nothing go, and each
  // package gets its default categories.
  void prepare_choices();
  void clear_visited();
  // Forgets the catalogue records and has the installed-package database
  // read again on next use (static: it reads nothing itself).
  static void reset();
  // Forgets everything, deleting every record (used between test runs).
  static void clear_all();

  // Counts the changes of what the chooser shows of the packages: which
  // records there are, their versions and categories, what is installed.
  // Whatever makes such a change calls changed(); a reader compares the
  // count with the one it saw to know whether to look again.
  static unsigned generation() { return generation_; }
  static void changed() { ++generation_; }

private:
  void read_installed();

  static std::atomic<unsigned> generation_;
};
