/*
 * Tests the in-memory records: versions, archives, dependency specs, packages and the database
 * that holds them. The records are built by hand, with no catalogue or file involved. Some tests
 * use free-standing records, while the others hand records to the static database through
 * add_package(), keep the returned pointers, and check lookup, order, categories and pruning
 * against them. The fixture empties the database and selects network mode before each test, which
 * the accessibility checks rely on.
 */
#include "catalogue_helpers.h"

namespace {

class RecordsTest : public DatabaseTest {};

// Versions sort as plain text, so 1.10 comes before 1.9 because '1' is less than '9'. Four
// versions go in and three remain: 1.0a and 1.0A share a place, and the one added first keeps it.
// The equality operator does distinguish case, so the two are still unequal.
TEST_F(RecordsTest, VersionOrderIsTextOrderAndCaseVariantsShareOnePlace) {
  PackageRecord pkg("foo");
  VersionRef v19 = make_version("foo", "1.9");
  VersionRef v110 = make_version("foo", "1.10");
  VersionRef lower = make_version("foo", "1.0a");
  VersionRef upper = make_version("foo", "1.0A");
  for (const VersionRef& v : {v19, v110, lower, upper})
    pkg.add_version(v);

  std::vector<std::string> order;
  for (const VersionRef& v : pkg.versions)
    order.push_back(v->version_text());
  EXPECT_EQ((std::vector<std::string>{"1.0a", "1.10", "1.9"}), order);
  EXPECT_FALSE(lower == upper);
  EXPECT_TRUE(lower == make_version("foo", "1.0a")); // equal texts, other object
}

TEST_F(RecordsTest, EmptyVersionHandles) {
  VersionRef a, b;
  EXPECT_FALSE(static_cast<bool>(a));
  EXPECT_TRUE(a == b);
  // A handle is true when it has a version object, even if the version text is empty.
  EXPECT_TRUE(static_cast<bool>(make_version("foo", "")));
  // The shared empty version takes no marks.
  a->set_picked(true);
  // Default handles refer to one common empty version, so a mark that stuck through `a` would show
  // up in `b`.
  EXPECT_FALSE(b->picked);
  EXPECT_TRUE(b->scripts().empty());
}

// The first call to archive() adds an empty archive and later calls return that same one, so the
// reference and the count of 1 both hold.
TEST_F(RecordsTest, ArchiveIsCreatedOnDemand) {
  VersionRef v = make_version("foo", "1.0");
  packagesource& archive = v->archive();
  EXPECT_EQ(1u, v->archives.size());
  EXPECT_EQ(0u, archive.size);
  EXPECT_TRUE(archive.sites.empty());
  EXPECT_EQ(MD5Sum::Empty, archive.md5.get_state());
  EXPECT_EQ(&archive, &v->archive());
}

TEST_F(RecordsTest, CanonicalPathGivesBaseAndFileName) {
  struct Case {
    const char* path;
    const char* base;
    const char* filename;
  } cases[] = {
      {"foo.tar.bz2", "foo", "foo.tar.bz2"},
      {"rel/foo-1.2-3.tar.bz2", "foo-1.2-3", "foo-1.2-3.tar.bz2"},
      {"a.b/c/foo-bar-2.0.tar.gz", "foo-bar-2", "foo-bar-2.0.tar.gz"},
      {"dir/noext", "noext", "noext"},
  };
  for (const Case& c : cases) {
    packagesource archive;
    // Set beforehand to show that a new canonical path clears the cached one, which belonged to
    // the former path.
    archive.set_cached("file://old");
    archive.set_canonical(c.path);
    EXPECT_EQ(c.path, archive.canonical());
    EXPECT_EQ(c.base, archive.base()) << c.path;
    EXPECT_EQ(c.filename, archive.filename()) << c.path;
    EXPECT_TRUE(archive.cached().empty());
  }
}

// Operators compare versions as text and not by number: 1.9 satisfies >= 1.10 since '9' is greater
// than '1', and 10 satisfies < 2. 1.1 fails >= 1.10 because it is a prefix of it and so sorts
// lower. Equality ignores case here, so abc accepts ABC, but 1.0-1 is not 1.0.
TEST_F(RecordsTest, SpecAcceptsByTextOrder) {
  struct Case {
    int op;
    const char* spec_version;
    const char* spec_name;
    const char* candidate;
    bool accepted;
  } cases[] = {
      {OP_GREATER_OR_EQUAL, "1.10", "foo", "1.9", true},
      {OP_GREATER_OR_EQUAL, "1.10", "foo", "1.1", false},
      {OP_EQUAL, "1.0", "foo", "1.0", true},
      {OP_EQUAL, "1.0", "foo", "1.0-1", false},
      {OP_EQUAL, "abc", "foo", "ABC", true},
      {OP_LESS_THAN, "2", "foo", "10", true},
      {OP_LESS_THAN, "2", "foo", "2", false},
      {OP_GREATER_THAN, "2", "foo", "2", false},
      {OP_LESS_OR_EQUAL, "2", "foo", "2", true},
      {OP_GREATER_OR_EQUAL, "", "foo", "0.1", true}, // operator without version
      {OP_NONE, "", "FOO", "1.0", true},             // name without regard to case
      {OP_NONE, "", "bar", "1.0", false},
      {7, "1.0", "foo", "1.0", false}, // unknown operator
  };
  VersionRef empty;
  for (const Case& c : cases) {
    DependencySpec spec(c.spec_name);
    spec.set_operator(c.op);
    spec.set_version(c.spec_version);
    EXPECT_EQ(c.accepted, accepts(spec, make_version("foo", c.candidate)))
        << spec.text() << " vs " << c.candidate;
    // A spec with a name is never met by the empty version in these rows, whatever its operator.
    EXPECT_FALSE(accepts(spec, empty));
  }
  // A spec with an empty name is met even by the empty version.
  EXPECT_TRUE(accepts(DependencySpec(""), empty));
}

TEST_F(RecordsTest, SpecTextForm) {
  DependencySpec spec("foo");
  EXPECT_EQ("foo", spec.text());
  spec.set_operator(OP_LESS_THAN);
  spec.set_version("2");
  EXPECT_EQ("foo < 2", spec.text());
  spec.set_operator(OP_GREATER_OR_EQUAL);
  EXPECT_EQ("foo >= 2", spec.text());
  // An operator number outside the known ones still gives text, with the version kept at the end.
  spec.set_operator(9);
  EXPECT_EQ("foo Unknown operator 2", spec.text());
}

// Trust 1, 2 and 3 ask for prev, curr and exp. In the second row prev is missing and trust 1 falls
// back to curr, whereas trust 3 without exp goes straight to the installed version and skips curr.
// With only exp set, trust 1 and 2 give the empty version.
TEST_F(RecordsTest, DefaultVersionForTrust) {
  PackageRecord pkg("foo");
  VersionRef p = make_version("foo", "1"), c = make_version("foo", "2"),
             e = make_version("foo", "3"), i = make_version("foo", "0");
  struct Case {
    bool prev, curr, exp, installed;
    VersionRef expected[3]; // trust 1, 2, 3
  } cases[] = {
      {true, true, true, true, {p, c, e}},
      {false, true, false, true, {c, c, i}},
      {false, false, false, true, {i, i, i}},
      {false, false, true, false, {VersionRef(), VersionRef(), e}},
  };
  // The same record serves all rows, so each slot is set or emptied every time; a handle left from
  // the row before would hide a wrong fallback.
  for (const Case& k : cases) {
    pkg.prev = k.prev ? p : VersionRef();
    pkg.curr = k.curr ? c : VersionRef();
    pkg.exp = k.exp ? e : VersionRef();
    pkg.installed = k.installed ? i : VersionRef();
    for (int trust = 1; trust <= 3; ++trust)
      EXPECT_TRUE(pkg.default_version(trust) == k.expected[trust - 1]) << trust;
  }
}

// Three records share one name apart from case. find_binary() passes over a record until it meets
// one with a version the spec accepts, so the bare record is skipped; find_by_name() looks at the
// name alone and returns it.
TEST_F(RecordsTest, FindBinaryTakesFirstRecordWithAcceptedVersion) {
  PackageDatabase db;
  PackageRecord* bare = db.add_package(new PackageRecord("foo")); // no versions
  PackageRecord* first = db.add_package(new PackageRecord("Foo"));
  first->add_version(make_version("foo", "1.0"));
  PackageRecord* second = db.add_package(new PackageRecord("foo"));
  second->add_version(make_version("foo", "2.0"));

  DependencySpec any("FOO");
  EXPECT_EQ(first, db.find_binary(any));
  DependencySpec newer("foo");
  newer.set_operator(OP_GREATER_OR_EQUAL);
  newer.set_version("2.0");
  // The 1.0 of the first record fails >= 2.0, so the search has to go on to the next record of
  // that name.
  EXPECT_EQ(second, db.find_binary(newer));
  newer.set_version("3");
  EXPECT_EQ(nullptr, db.find_binary(newer));
  EXPECT_EQ(nullptr, db.find_binary(DependencySpec("bar")));
  EXPECT_EQ(bare, db.find_by_name("FOO"));
  EXPECT_EQ(nullptr, db.find_source(any));

  // After sorting, list order decides again.
  PackageRecord* early = db.add_package(new PackageRecord("a"));
  // Sorting puts "a" in front although it was added last, and the record with 1.0 must still be
  // met before the one with 2.0.
  db.sort_packages();
  EXPECT_EQ(early, db.packages.front());
  EXPECT_EQ(first, db.find_binary(any));
}

// Each package joins All, and one with no category of its own also joins Misc. The second call
// must not list a package twice, nor put `base` into Misc.
TEST_F(RecordsTest, FillDefaultCategoriesTwiceAddsNoDuplicates) {
  PackageDatabase db;
  PackageRecord* plain = db.add_package(new PackageRecord("plain"));
  PackageRecord* base = db.add_package(new PackageRecord("base"));
  base->add_category("Base");
  db.fill_default_categories();
  db.fill_default_categories();

  EXPECT_EQ((std::set<std::string, casecompare_less>{"All", "Misc"}), plain->categories);
  EXPECT_EQ((std::set<std::string, casecompare_less>{"All", "Base"}), base->categories);
  // Category keys ignore case, so "all" finds All with both packages in it.
  EXPECT_EQ(2u, db.categories["all"].size());
  EXPECT_EQ(1u, db.categories["MISC"].size());
  base->add_category("base"); // one category whatever the case
  EXPECT_EQ(1u, db.categories["Base"].size());
}

// Pruning takes out whole packages that have nothing to install from and nothing installed;
// dropping then does the same for single versions. The three packages stand for the cases: no
// source at all, a mix of versions, and installed only.
TEST_F(RecordsTest, PruneAndDropRemoveWhatCannotBeHad) {
  PackageDatabase db;
  PackageRecord* gone = db.add_package(new PackageRecord("gone"));
  VersionRef nowhere = make_version("gone", "1.0");
  nowhere->archive(); // an archive without sites or cache
  gone->add_version(nowhere);
  gone->add_category("Devel");

  PackageRecord* kept = db.add_package(new PackageRecord("kept"));
  VersionRef online = make_version("kept", "2.0");
  online->archive().sites.push_back("http://site/");
  VersionRef lost = make_version("kept", "1.0");
  VersionRef installed = make_version("kept", "0.5");
  for (const VersionRef& v : {online, lost, installed})
    kept->add_version(v);
  kept->set_installed(installed);
  kept->prev = lost;
  kept->curr = online;
  kept->add_category("Devel");

  PackageRecord* only_installed = db.add_package(new PackageRecord("local"));
  VersionRef local = make_version("local", "1.0");
  only_installed->add_version(local);
  only_installed->set_installed(local);

  // `gone` must vanish from its category as well as from the package list. The "local" package has
  // no archive and stays because a version of it is installed.
  db.prune_packages();
  EXPECT_EQ((std::vector<PackageRecord*>{kept, only_installed}), db.packages);
  EXPECT_EQ((std::vector<PackageRecord*>{kept}), db.categories["Devel"]);
  EXPECT_EQ(nullptr, db.find_binary(DependencySpec("gone")));

  db.drop_inaccessible_versions();
  // Of the three versions, 2.0 stays for its site and 0.5 because it is installed. 1.0 has
  // neither, and the prev handle that pointed to it must be emptied too.
  EXPECT_EQ(2u, kept->versions.size());
  EXPECT_FALSE(static_cast<bool>(kept->prev));
  EXPECT_TRUE(kept->curr == online);
  EXPECT_TRUE(kept->installed == installed);
}

// In network mode a site is enough. In local-directory mode a cached path is required for each
// archive, so adding a second archive without one makes the version inaccessible again.
TEST_F(RecordsTest, LocalDirectoryModeNeedsEveryArchiveCached) {
  VersionRef v = make_version("foo", "1.0");
  EXPECT_FALSE(v->accessible()); // no archives at all
  v->archive().sites.push_back("http://site/");
  EXPECT_TRUE(v->accessible());
  source = SOURCE_LOCALDIR;
  EXPECT_FALSE(v->accessible());
  v->archive().set_cached("file://C:/cache/foo-1.0.tar.bz2");
  EXPECT_TRUE(v->accessible());
  v->archives.emplace_back(); // a second archive, not cached
  EXPECT_FALSE(v->accessible());
  source = SOURCE_NETINST;
  EXPECT_TRUE(v->accessible());
}

// The copy takes over versions, priority and timestamp but leaves installed_from empty. Version
// 1.0 has no short description, so the package shows the one of 2.0.
TEST_F(RecordsTest, RecordCopyAndShortDescription) {
  PackageRecord pkg("foo");
  pkg.installed_from = "foo-1.0.tar.bz2";
  pkg.add_version(make_version("foo", "1.0"));
  VersionRef described = make_version("foo", "2.0");
  described->set_short_description("Foo tool");
  pkg.add_version(described);
  pkg.priority = "required";
  pkg.curr_timestamp = 7;

  PackageRecord copy(pkg);
  EXPECT_EQ("foo", copy.key);
  EXPECT_TRUE(copy.installed_from.empty());
  EXPECT_EQ(2u, copy.versions.size());
  EXPECT_EQ("required", copy.priority);
  EXPECT_EQ(7u, copy.curr_timestamp);
  EXPECT_EQ("Foo tool", copy.short_description());
}

TEST_F(RecordsTest, ResetForgetsCatalogueRecords) {
  PackageDatabase db;
  PackageRecord* foo = db.add_package(new PackageRecord("foo"));
  foo->add_version(make_version("foo", "1.0"));
  foo->add_category("Base");
  db.reset();
  // SetUp() had set this flag; once it is cleared, the next PackageDatabase constructed reads the
  // installed packages again.
  EXPECT_FALSE(PackageDatabase::installed_db_read);
  EXPECT_TRUE(db.packages.empty());
  EXPECT_TRUE(db.categories.empty());
  // A lookup after the reset must not bring back the old record, and `foo` is not used beyond this
  // point.
  EXPECT_EQ(nullptr, db.find_binary(DependencySpec("foo")));
}

} // namespace
