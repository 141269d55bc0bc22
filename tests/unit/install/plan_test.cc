#include "catalogue/catalogue_helpers.h"

#include "install/plan.h"
#include "install/report.h"

namespace {

class PlanTest : public DatabaseTest {
protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    for (const char* name : {"up", "down", "again", "gone", "same", "src"})
      installed(name, "2.0");
    std::string text = "setup-timestamp: 1\n\n";
    for (const char* name : {"new", "up", "down", "again", "gone", "same", "src"})
      text += std::string("@ ") + name + "\nversion: 2.0\ninstall: " + name +
              "-2.0.tar.bz2 200\nsource: " + name +
              "-2.0-src.tar.bz2 50\n[prev]\nversion: 1.0\n"
              "install: " +
              name + "-1.0.tar.bz2 100\n[test]\nversion: 3.0\ninstall: " + name +
              "-3.0.tar.bz2 300\nInstalled-Size: 1000\n\n";
    build({text});
  }
  static void choose(const std::string& name, const std::string& version, bool binary,
                     bool source = false) {
    PackageRecord& p = package(name);
    p.chosen = version.empty() ? VersionRef() : version_of(name, version);
    if (!p.chosen)
      return;
    p.chosen->set_picked(binary);
    p.chosen->source_version()->set_picked(source);
  }
};

TEST_F(PlanTest, EachPackageAsTheStepsWillTakeIt) {
  choose("new", "2.0", true);
  choose("up", "3.0", true);
  choose("down", "1.0", true);
  choose("again", "2.0", true);
  choose("gone", "", false);
  choose("same", "2.0", false);
  choose("src", "2.0", false, true);
  // One archive is in the package directory already.
  version_of("down", "1.0")->archive().set_cached("file:///cache/down-1.0.tar.bz2");

  Plan plan = make_plan(false);
  struct Row {
    std::string name, action, old_version, new_version;
    uint64_t download, root;
  };
  const Row expected[] = {
      {"again", "reinstall", "2.0", "2.0", 200, 200},
      {"down", "downgrade", "2.0", "1.0", 0, 100},
      {"gone", "remove", "2.0", "", 0, 0},
      {"new", "install", "", "2.0", 200, 200},
      {"src", "source", "2.0", "2.0", 50, 50},
      {"up", "upgrade", "2.0", "3.0", 300, 1000},
  };
  ASSERT_EQ(std::size(expected), plan.entries.size());
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    const PlanEntry& e = plan.entries[i];
    const Row& row = expected[i];
    EXPECT_EQ(row.name, e.name);
    EXPECT_EQ(row.action, e.action) << e.name;
    EXPECT_EQ(row.old_version, e.old_version) << e.name;
    EXPECT_EQ(row.new_version, e.new_version) << e.name;
    EXPECT_EQ(row.download, e.download_bytes) << e.name;
    EXPECT_EQ(row.root, e.install_bytes) << e.name;
  }
  ASSERT_EQ(1u, plan.kept.size());
  EXPECT_EQ("same", plan.kept[0].name);
  EXPECT_EQ("keep", plan.kept[0].action);
  EXPECT_EQ(750u, plan.download_bytes);
  EXPECT_EQ(1550u, plan.install_bytes);
  EXPECT_EQ("reinstall again 2.0 2.0 download 200 root 200\n", plan_text(plan).substr(0, 46));
  EXPECT_NE(std::string::npos, plan_text(plan).find("remove gone 2.0 - download 0 root 0\n"));
  EXPECT_NE(std::string::npos,
            plan_text(plan).find("Plan: 6 to change, 1 kept, 750 bytes to download, "
                                 "1550 bytes in the root\n"));
}

TEST_F(PlanTest, DownloadOnlyFetchesAndChangesNothingInTheRoot) {
  choose("new", "2.0", true);
  choose("gone", "", false);
  choose("src", "2.0", false, true);
  Plan plan = make_plan(true);
  ASSERT_EQ(2u, plan.entries.size());
  EXPECT_EQ("new", plan.entries[0].name);
  EXPECT_EQ("download", plan.entries[0].action);
  EXPECT_EQ("src", plan.entries[1].name);
  EXPECT_EQ(250u, plan.download_bytes);
  EXPECT_EQ(0u, plan.install_bytes);
}

} // namespace

namespace {

TEST(RunReport, EachEntryGetsTheOutcomeItsStepsRecorded) {
  StepRecords steps;
  steps.archive_failures["release/a/a-1.tar.bz2"] = "not delivered by http://m/: the fetch failed";
  steps.package_failures["b"] = "MD5 failure for file://C:\\c/b-1.tar.bz2";
  steps.installed = {"b", "new", "up", "down", "again", "src"};
  steps.uninstalled = {"gone", "up"};
  struct Case {
    const char* name;
    const char* action;
    const char* outcome;
    const char* reason;
  };
  const Case cases[] = {
      {"a", "install", "failed", "not delivered by http://m/: the fetch failed"},
      {"b", "upgrade", "failed", "MD5 failure for file://C:\\c/b-1.tar.bz2"},
      {"new", "install", "installed", ""},
      {"up", "upgrade", "upgraded", ""},
      {"down", "downgrade", "downgraded", ""},
      {"again", "reinstall", "reinstalled", ""},
      {"src", "source", "installed", ""},
      {"gone", "remove", "removed", ""},
      {"same", "keep", "kept", ""},
      // The run ended before their steps.
      {"late", "install", "", ""},
      {"stays", "remove", "", ""},
      {"fetch", "download", "", ""},
  };
  for (const Case& c : cases) {
    PlanEntry entry;
    entry.name = c.name;
    entry.action = c.action;
    entry.archives = {std::string("release/") + c.name + "/" + c.name + "-1.tar.bz2"};
    std::string reason;
    EXPECT_EQ(c.outcome, package_outcome(steps, entry, reason)) << c.name;
    EXPECT_EQ(c.reason, reason) << c.name;
  }
  PlanEntry fetch;
  fetch.name = "fetch";
  fetch.action = "download";
  std::string reason;
  steps.downloads_done = true;
  EXPECT_EQ("downloaded", package_outcome(steps, fetch, reason));
  steps.dry_run = true;
  fetch.action = "install";
  EXPECT_EQ("planned", package_outcome(steps, fetch, reason));
}

} // namespace
