/*
 * Checks the two uses of dependencies between chosen or installed packages. The first half has
 * dependencies_met collect unmet requirements in the shared missing_dependencies, which
 * select_missing_dependencies then resolves at the level in current_trust, so the check comes
 * before the selection. The second half reads get_dependency_order, which lists installed packages
 * with their dependencies first and keeps its result, so the graph must be complete before the
 * first call.
 */
#include "catalogue/catalogue_helpers.h"

#include "selection/dependency_check.h"
#include "selection/dependency_order.h"

namespace {

class DependencyCheckTest : public DatabaseTest {
protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Both variables are global and would carry one test's result into the next. A current_trust
    // of 0 means that no level was chosen yet.
    missing_dependencies.clear();
    current_trust = 0;
  }
  // Sets the choice without picking anything for download; the dependency check is content with
  // that.
  static void choose_curr(const std::string& name) { package(name).chosen = package(name).curr; }
  static std::vector<std::string> missing_names() {
    std::vector<std::string> names;
    for (const auto& entry : missing_dependencies)
      names.push_back(entry.first->name);
    return names;
  }
};

TEST_F(DependencyCheckTest, OnlyTheFirstAlternativeCounts) {
  build({"setup-timestamp: 1\n\n@ app\nversion: 1\nrequires: a | b\n\n"
         "@ a\nversion: 1\ninstall: a-1.tar.bz2 1\n\n@ b\nversion: 1\ninstall: b-1.tar.bz2 1\n"});
  choose_curr("app");
  choose_curr("b");
  // For "a | b" the chosen b does not help: a is reported until it is chosen itself.
  EXPECT_FALSE(dependencies_met());
  EXPECT_EQ((std::vector<std::string>{"a"}), missing_names());
  choose_curr("a");
  EXPECT_TRUE(dependencies_met());
  // A successful check also empties what the failed one before it had collected.
  EXPECT_TRUE(missing_dependencies.empty());
}

TEST_F(DependencyCheckTest, UnknownOrUnmeetableRequirementsAreIgnored) {
  build({"setup-timestamp: 1\n\n@ app\nversion: 1\nDepends: ghost, lib (>= 5)\n\n"
         "@ lib\nversion: 1\n"});
  choose_curr("app");
  // No package is called ghost, and lib has only version 1, which can't satisfy >= 5. Nothing
  // could be selected for either, so neither is reported.
  EXPECT_TRUE(dependencies_met());
}

TEST_F(DependencyCheckTest, EntriesInNameOrderWithRequirersInOrderMet) {
  build({"setup-timestamp: 1\n\n@ zapp\nversion: 1\nrequires: Zlib alpha\n\n"
         "@ app\nversion: 1\nrequires: Zlib\n\n@ alpha\nversion: 1\n\n@ zlib\nversion: 1\n"});
  choose_curr("zapp");
  choose_curr("app");
  EXPECT_FALSE(dependencies_met());
  // The requirement "Zlib" finds the package zlib, so case does not count. In the text app stands
  // before zapp although zapp comes first in the catalogue and was chosen first.
  EXPECT_EQ((std::vector<std::string>{"alpha", "zlib"}), missing_names());
  EXPECT_EQ("Package: alpha\r\n\tRequired by: zapp\r\n\r\n"
            "Package: zlib\r\n\tRequired by: app, zapp\r\n\r\n",
            missing_dependencies_text());
}

TEST_F(DependencyCheckTest, SelectingMissingPackagesUnderExp) {
  installed("lib", "1.0");
  build({"setup-timestamp: 1\n\n@ app\nversion: 1\nrequires: lib new\n\n"
         "@ lib\nversion: 1.0\ninstall: lib-1.0.tar.bz2 1\n\n"
         "@ new\nversion: 1\ninstall: new-1.tar.bz2 1\n[test]\nversion: 2\n"
         "install: new-2.tar.bz2 1\n"});
  choose_curr("app");
  package("lib").chosen = VersionRef(); // the user chose to remove it
  ASSERT_FALSE(dependencies_met());
  // Set between check and selection: the level matters only when versions are selected, here 2
  // from [test] for new instead of 1.
  current_trust = TRUST_TEST;
  size_t mark = log_mark();
  select_missing_dependencies();

  PackageRecord& lib = package("lib");
  // The removed lib gets its installed version back, the same object and unpicked, so nothing is
  // fetched for it, while new has to be picked.
  EXPECT_TRUE(lib.chosen == lib.installed);
  EXPECT_FALSE(lib.chosen->picked);
  EXPECT_EQ("2", package("new").chosen->version_text());
  EXPECT_TRUE(package("new").chosen->picked);
  std::vector<std::string> lines = log_since(mark);
  EXPECT_TRUE(has_line(lines, "Adding required dependency lib: Selecting already-installed "
                              "version 1.0."));
  EXPECT_TRUE(has_line(lines, "Adding required dependency new: Selecting version 2 for "
                              "installation."));
  EXPECT_TRUE(dependencies_met());
}

TEST_F(DependencyCheckTest, NoTrustChosenMeansCurrent) {
  build({"setup-timestamp: 1\n\n@ app\nversion: 1\nrequires: lib\n\n"
         "@ lib\nversion: 1\ninstall: lib-1.tar.bz2 1\n[test]\nversion: 2\n"});
  choose_curr("app");
  ASSERT_FALSE(dependencies_met());
  // With current_trust still 0 the selection sets it to TRUST_CURR itself and therefore takes 1,
  // not the [test] version 2.
  select_missing_dependencies();
  EXPECT_EQ(TRUST_CURR, current_trust);
  EXPECT_EQ("1", package("lib").chosen->version_text());
}

class DependencyOrderTest : public DatabaseTest {
protected:
  static std::vector<std::string> order_names() {
    std::vector<std::string> names;
    for (PackageRecord* pkg : get_dependency_order())
      names.push_back(pkg->name);
    return names;
  }
  // Installs every package of `lines` ("name dep dep ...") with those depends.
  static void install_graph(const std::vector<std::string>& lines) {
    std::string text = "setup-timestamp: 1\n\n";
    for (const std::string& line : lines) {
      // Without a space find gives npos and substr takes the whole line, so "c" is a package
      // without dependencies.
      std::string name = line.substr(0, line.find(' '));
      installed(name, "1.0");
      text += "@ " + name + "\nversion: 1.0\n";
      // The rest keeps its leading space: "a b ghost" becomes "requires: b ghost".
      if (line.find(' ') != std::string::npos)
        text += "requires:" + line.substr(line.find(' ')) + "\n";
      text += "\n";
    }
    build({text});
  }
};

TEST_F(DependencyOrderTest, ChainComesDependenciesFirst) {
  install_graph({"a b", "b c", "c"});
  size_t mark = log_mark();
  EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), order_names());
  std::vector<std::string> lines = log_since(mark);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("Visited: 3 nodes out of 3 while creating dependency order.", lines[0]);
  EXPECT_EQ("Dependency order of packages: c b a ", lines[1]);
  // Computed once: same list, nothing logged.
  PackageDatabase().packages.front()->installed = VersionRef();
  EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), order_names());
  EXPECT_EQ(2u, log_since(mark).size());
}

TEST_F(DependencyOrderTest, CycleMembersStayTogetherLaterVisitedFirst) {
  install_graph({"a b", "b a", "c a", "d"});
  // From a the walk reaches b, which leads back to a, so neither can come strictly first; b,
  // reached later, is put before a. Outside the cycle the usual rule holds: c needs a and follows
  // it.
  EXPECT_EQ((std::vector<std::string>{"b", "a", "c", "d"}), order_names());
}

TEST_F(DependencyOrderTest, OnlyMetInstalledDependenciesGiveEdges) {
  install_graph({"a b ghost", "b", "c a"});
  // Installed but in no catalogue: it has no edges and still belongs in the order.
  installed("loose", "1.0");
  PackageRecord& b = package("b");
  b.chosen = VersionRef(); // b is being removed: no edge from a
  // Known but not installed, so z is the one of 5 nodes that is not visited.
  PackageRecord* not_installed = PackageDatabase().add_package(new PackageRecord("z"));
  not_installed->add_version(make_version("z", "1"));
  size_t mark = log_mark();
  // With an edge from a, b would come first. Without it the two stay in name order.
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "loose"}), order_names());
  std::vector<std::string> lines = log_since(mark);
  ASSERT_EQ(2u, lines.size()); // no "Search for package" line for the ghost
  EXPECT_EQ("Visited: 4 nodes out of 5 while creating dependency order.", lines[0]);
}

} // namespace
