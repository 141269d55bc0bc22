/*
 * Checks how a package's action moves on, by single clicks through cycle_action and by a direct
 * order through set_action. Every test starts from one small catalogue laid over two installed
 * packages and reads the outcome from action_caption and the picked flags. The caption comes from
 * the state at the moment it is asked for, so chosen, picked flags, source and task must be set
 * before it is read. Source and task belong to no single package.
 */
#include "catalogue/catalogue_helpers.h"

namespace {

class ActionsTest : public DatabaseTest {
protected:
  // foo: installed 1.0 with a source archive, also 0.5 and 2.0.
  // bar: installed 1.0 without source, also 2.0. baz: one version, not installed.
  void SetUp() override {
    DatabaseTest::SetUp();
    installed("foo", "1.0");
    installed("bar", "1.0");
    // Version 1.0 of foo and bar is both installed and current, so the cycle offers it as Keep and
    // Reinstall and not a second time by its number. The [prev] and [test] sections supply the
    // other versions.
    build({"setup-timestamp: 10\n\n"
           "@ foo\nversion: 1.0\ninstall: foo-1.0.tar.bz2 10\nsource: foo-1.0-src.tar.bz2 20\n"
           "[prev]\nversion: 0.5\ninstall: foo-0.5.tar.bz2 10\n"
           "[test]\nversion: 2.0\ninstall: foo-2.0.tar.bz2 10\n\n"
           "@ bar\nversion: 1.0\ninstall: bar-1.0.tar.bz2 10\n"
           "[test]\nversion: 2.0\ninstall: bar-2.0.tar.bz2 10\n\n"
           "@ baz\nversion: 1.0\ninstall: baz-1.0.tar.bz2 10\n\n"
           "@ based\ncategory: Base\nversion: 1.0\ninstall: based-1.0.tar.bz2 10\n\n"
           "@ srconly\nversion: 1.0\nsource: srconly-1.0-src.tar.bz2 10\n"});
  }

  static std::vector<std::string> cycle(PackageRecord& pkg, int clicks) {
    // The caption before the first click is recorded too, so n clicks give n + 1 captions: 7
    // clicks on foo give 8.
    std::vector<std::string> captions{pkg.action_caption()};
    for (int i = 0; i < clicks; ++i) {
      pkg.cycle_action(pkg.default_version(TRUST_CURR));
      captions.push_back(pkg.action_caption());
    }
    return captions;
  }
};

TEST_F(ActionsTest, CycleOfAnInstalledPackageWithSource) {
  EXPECT_EQ((std::vector<std::string>{"Keep", "Reinstall", "Source", "0.5", "2.0", "Uninstall",
                                      "Keep", "Reinstall"}),
            cycle(package("foo"), 7));
}

TEST_F(ActionsTest, EveryVersionTheCycleReachesIsPickedForInstall) {
  // A version shown in "New" without its binary picked would leave the
  // package uninstalled and nothing installed in its place.
  for (const char* name : {"foo", "bar"}) {
    PackageRecord& pkg = package(name);
    // Eight clicks pass through every state: foo has six and starts its second round, bar has four
    // and goes round twice.
    for (int click = 0; click < 8; ++click) {
      pkg.cycle_action(pkg.default_version(TRUST_CURR));
      // Uninstall leaves chosen empty, and Keep, Reinstall and Source leave it at the installed
      // version; neither case needs a new binary.
      if (pkg.chosen && pkg.chosen != pkg.installed) {
        EXPECT_TRUE(pkg.chosen->picked) << name << " " << pkg.action_caption();
      }
    }
  }
}

TEST_F(ActionsTest, CycleOfAnInstalledPackageWithoutSource) {
  EXPECT_EQ((std::vector<std::string>{"Keep", "Reinstall", "2.0", "Uninstall", "Keep"}),
            cycle(package("bar"), 4));
}

TEST_F(ActionsTest, CycleOfAPackageWithOneVersion) {
  PackageRecord& baz = package("baz");
  baz.chosen = VersionRef();
  // An odd number of clicks ends on 1.0, so chosen is not empty when its picked flag is read next.
  EXPECT_EQ((std::vector<std::string>{"Skip", "1.0", "Skip", "1.0"}), cycle(baz, 3));
  EXPECT_TRUE(baz.chosen->picked);
}

TEST_F(ActionsTest, CycleFromAChosenVersionThatLeftTheSet) {
  PackageRecord& baz = package("baz");
  VersionRef gone = make_version("baz", "0.1"); // inaccessible, dropped below
  baz.add_version(gone);
  baz.chosen = gone;
  PackageDatabase().drop_inaccessible_versions();
  // Only 1.0 is left in the set while chosen still refers to 0.1, so the click cannot find its
  // place in the list.
  ASSERT_EQ(1u, baz.versions.size());
  // Taken as if nothing were chosen: on to the default version.
  baz.cycle_action(baz.default_version(TRUST_CURR));
  EXPECT_EQ("1.0", baz.action_caption());
  EXPECT_TRUE(baz.chosen->picked);
}

TEST_F(ActionsTest, ReinstallIsRetrieveWhenOnlyDownloading) {
  PackageRecord& bar = package("bar");
  bar.set_action(ACTION_REINSTALL, bar.default_version(TRUST_CURR));
  EXPECT_EQ("Reinstall", bar.action_caption());
  PackageDatabase::task = PackageDatabase::TASK_DOWNLOAD;
  EXPECT_EQ("Retrieve", bar.action_caption());
}

TEST_F(ActionsTest, SetActionTable) {
  // Trust decides the default version: for foo TRUST_TEST gives 2.0, TRUST_CURR the installed 1.0
  // and so Keep. With SOURCE_LOCALDIR 2.0 is still chosen but not picked. As srconly has no
  // binary, its source is picked instead.
  struct Case {
    const char* pkg;
    int action;
    int trust;
    int source_kind;
    const char* caption;
    bool picked;     // of the chosen version
    bool src_picked; // of its source version
  } cases[] = {
      {"foo", ACTION_DEFAULT, TRUST_TEST, SOURCE_NETINST, "2.0", true, false},
      {"foo", ACTION_DEFAULT, TRUST_CURR, SOURCE_NETINST, "Keep", false, false},
      {"based", ACTION_DEFAULT, TRUST_CURR, SOURCE_NETINST, "1.0", true, false},
      {"baz", ACTION_DEFAULT, TRUST_CURR, SOURCE_NETINST, "Skip", false, false},
      {"foo", ACTION_INSTALL, TRUST_TEST, SOURCE_NETINST, "2.0", true, false},
      {"foo", ACTION_INSTALL, TRUST_TEST, SOURCE_LOCALDIR, "2.0", false, false},
      {"foo", ACTION_INSTALL, TRUST_CURR, SOURCE_NETINST, "Keep", false, false},
      {"baz", ACTION_INSTALL, TRUST_CURR, SOURCE_NETINST, "1.0", true, false},
      {"srconly", ACTION_INSTALL, TRUST_CURR, SOURCE_NETINST, "1.0", false, true},
      {"foo", ACTION_REINSTALL, TRUST_TEST, SOURCE_NETINST, "Reinstall", true, false},
      {"baz", ACTION_REINSTALL, TRUST_CURR, SOURCE_NETINST, "Skip", false, false},
      {"foo", ACTION_UNINSTALL, TRUST_CURR, SOURCE_NETINST, "Uninstall", false, false},
  };
  for (const Case& c : cases) {
    source = c.source_kind;
    PackageRecord& pkg = package(c.pkg);
    // Rows share packages, so picks of an earlier row must go first: the 2.0 picked for foo in the
    // first row would otherwise still be picked in later ones.
    for (const VersionRef& v : pkg.versions) {
      v->set_picked(false);
      v->source_version()->set_picked(false);
    }
    // Back to no change: Keep for foo, Skip for the packages that are not installed.
    pkg.chosen = pkg.installed;
    pkg.set_action(c.action, pkg.default_version(c.trust));
    SCOPED_TRACE(std::string(c.pkg) + " " + action_name(c.action));
    EXPECT_EQ(c.caption, pkg.action_caption());
    // Rows ending in Skip or Uninstall have an empty chosen; reading through it must give false
    // here and for the source below.
    EXPECT_EQ(c.picked, pkg.chosen->picked);
    EXPECT_EQ(c.src_picked, pkg.chosen->source_version()->picked);
  }
}

} // namespace
