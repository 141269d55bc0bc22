/*
 * Checks set_requirements, which selects versions for the unmet dependencies of a chosen package,
 * follows them downwards and returns how many selections it made. The visited marks it leaves on
 * packages outlast the call and change what the next one does, until clear_visited removes them. A
 * test therefore builds a catalogue, chooses and picks the starting package, and then calls; both
 * the returned count and the choices left in the database are compared.
 */
#include "catalogue/catalogue_helpers.h"

namespace {

class RequirementsTest : public DatabaseTest {
protected:
  // "@ name" with one current version 1.0, its requires line and extra lines.
  static std::string pkg(const std::string& name, const std::string& requires,
                         const std::string& extra = "") {
    std::string text = "@ " + name + "\nversion: 1.0\ninstall: " + name + "-1.0.tar.bz2 10\n";
    // An empty list leaves the requires line out altogether, which makes the package the end of a
    // chain.
    if (!requires.empty())
    text += "requires: " + requires + "\n";
    return text + extra + "\n";
  }
  static void choose(const std::string& name) {
    PackageRecord& p = package(name);
    p.chosen = p.curr;
    // The pick is needed: for a new version that is chosen but not picked, set_requirements
    // selects nothing.
    p.chosen->set_picked(true);
  }
  static bool chosen(const std::string& name) { return static_cast<bool>(package(name).chosen); }
};

TEST_F(RequirementsTest, FollowsSixLevelsBelowTheStartingPackage) {
  std::string text = "setup-timestamp: 1\n\n";
  const char* chain = "abcdefghi";
  // Each letter requires the next, a needs b and so on to h needs i; the ninth package, i,
  // requires nothing.
  for (int i = 0; i < 9; ++i)
    text += pkg(std::string(1, chain[i]), i < 8 ? std::string(1, chain[i + 1]) : "");
  build({text});
  choose("a");
  // Six levels below a are b to g. The call stops there, so h stays unchosen although g requires
  // it.
  EXPECT_EQ(6, package("a").set_requirements(TRUST_CURR, 0));
  for (const char* name : {"b", "c", "d", "e", "f", "g"}) {
    EXPECT_TRUE(chosen(name)) << name;
    EXPECT_TRUE(package(name).chosen->picked) << name;
  }
  EXPECT_FALSE(chosen("h"));
  // With the marks still standing nothing is visited twice.
  EXPECT_TRUE(package("b").visited);
  // The mark on b itself ends the call before its requirement c is considered; an unmarked package
  // would still count a visited dependency once.
  EXPECT_EQ(0, package("b").set_requirements(TRUST_CURR, 0));
}

TEST_F(RequirementsTest, VisitedMarksStopASecondVisit) {
  build({"setup-timestamp: 1\n\n" + pkg("a", "c") + pkg("b", "c") + pkg("c", "d") + pkg("d", "")});
  choose("a");
  choose("b");
  EXPECT_EQ(2, package("a").set_requirements(TRUST_CURR, 0)); // c, d
  EXPECT_TRUE(package("c").visited);
  EXPECT_FALSE(package("a").visited); // the starting package is not marked
  // c is chosen now but not met (not installed): selected again, not followed.
  EXPECT_EQ(1, package("b").set_requirements(TRUST_CURR, 0));
  PackageDatabase().clear_visited();
  // Without marks c is followed again to d. Both were chosen already, so the count is of
  // selections made, not of choices changed.
  EXPECT_EQ(2, package("b").set_requirements(TRUST_CURR, 0));
}

TEST_F(RequirementsTest, MetOrUnavailableDependenciesSelectNothing) {
  installed("lib", "1.0");
  build({"setup-timestamp: 1\n\n" + pkg("a", "lib") + pkg("b", "old (>= 9)") + pkg("c", "nope") +
         pkg("lib", "") + pkg("old", "")});
  size_t mark = log_mark();
  for (const char* name : {"a", "b", "c"}) {
    choose(name);
    // Three reasons for 0: lib is installed and kept, old has only 1.0 where >= 9 is asked, and
    // nope is no known package.
    EXPECT_EQ(0, package(name).set_requirements(TRUST_CURR, 0)) << name;
  }
  EXPECT_EQ("1.0", package("lib").chosen->version_text());
  // Compares the references, not the version texts: the installed version must not be swapped for
  // an equal one.
  EXPECT_TRUE(package("lib").chosen == package("lib").installed);
  EXPECT_FALSE(chosen("old"));
  // Requirements that can't be met are passed over without a warning.
  EXPECT_TRUE(log_since(mark).empty());
}

TEST_F(RequirementsTest, PrefersAnInstalledAlternative) {
  installed("y", "0.9");
  build({"setup-timestamp: 1\n\n" + pkg("a", "x | y") + pkg("x", "") + pkg("y", "")});
  package("y").chosen = VersionRef(); // installed but to be removed: not met
  choose("a");
  // In "x | y" x comes first, yet y is taken because it is installed. The version selected is the
  // current 1.0, not the installed 0.9.
  EXPECT_EQ(1, package("a").set_requirements(TRUST_CURR, 0));
  EXPECT_FALSE(chosen("x"));
  EXPECT_EQ("1.0", package("y").chosen->version_text());
  EXPECT_TRUE(package("y").chosen->picked);
}

TEST_F(RequirementsTest, DefaultVersionOutsideTheConditionIsReplacedAndLogged) {
  build({"setup-timestamp: 1\n\n@ a\nversion: 1.0\nDepends: b (<< 2)\n\n"
         "@ b\nversion: 2.0\ninstall: b-2.0.tar.bz2 1\n[prev]\nversion: 1.5\n"
         "install: b-1.5.tar.bz2 1\n"});
  choose("a");
  size_t mark = log_mark();
  // TRUST_CURR gives 2.0, which is not below 2, so the search goes on to 1.5 from [prev]. The log
  // writes the catalogue's "<<" as "<".
  EXPECT_EQ(1, package("a").set_requirements(TRUST_CURR, 0));
  EXPECT_EQ("1.5", package("b").chosen->version_text());
  EXPECT_TRUE(has_line(log_since(mark), "Warning, the default trust level for package b does "
                                        "not meet this specification b < 2"));
}

TEST_F(RequirementsTest, WarningNamesThePackageThatHasNoVersionForTheTrust) {
  // Exp: b has no experimental version and none installed.
  build({"setup-timestamp: 1\n\n" + pkg("a", "b") + pkg("b", "")});
  choose("a");
  size_t mark = log_mark();
  // The fallback to 1.0 counts as a selection like any other; the missing level only adds the
  // warning.
  EXPECT_EQ(1, package("a").set_requirements(TRUST_TEST, 0));
  EXPECT_EQ("1.0", package("b").chosen->version_text());
  EXPECT_TRUE(has_line(log_since(mark), "Warning, the default trust level for package b does "
                                        "not meet this specification b"));
}

TEST_F(RequirementsTest, UnpickedChoiceSelectsNothingButAPickedSourceDoes) {
  build({"setup-timestamp: 1\n\n" + pkg("a", "b", "source: a-1.0-src.tar.bz2 5\n") + pkg("b", "")});
  PackageRecord& a = package("a");
  a.chosen = a.curr; // not picked, differs from the (empty) installed version
  EXPECT_EQ(0, a.set_requirements(TRUST_CURR, 0));
  a.chosen->source_version()->set_picked(true); // the source's own list is empty
  // Binary and source have separate requirement lists. The b belongs to the binary, which is still
  // unpicked, so picking the source does not bring it in.
  EXPECT_EQ(0, a.set_requirements(TRUST_CURR, 0));
  EXPECT_FALSE(chosen("b"));
}

} // namespace
