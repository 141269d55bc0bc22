#include "catalogue_helpers.h"

#include "streams/md5.h"

namespace {

class BuilderTest : public DatabaseTest {};

// Two different digests of full length, so a check shows which catalogue an archive's digest came
// from.
const char* const md5_a = "0123456789abcdef0123456789abcdef";
const char* const md5_b = "fedcba9876543210fedcba9876543210";

// Both catalogues list 1.0-1, so there is one version. Its path, size 111 and digest stay as site
// 1 gave them; site 2 is added to the download sites, and its newer stamp 200 becomes that of the
// current slot.
TEST_F(BuilderTest, SameVersionFromTwoSitesKeepsFirstPathSizeAndDigest) {
  build({std::string("setup-timestamp: 100\n\n"
                     "@ foo\nversion: 1.0-1\ninstall: a/foo-1.0-1.tar.bz2 111 ") +
             md5_a + "\n",
         std::string("setup-timestamp: 200\n\n"
                     "@ foo\nversion: 1.0-1\ninstall: b/foo-1.0-1.tar.bz2 222 ") +
             md5_b + "\n"});
  PackageRecord& foo = package("foo");
  ASSERT_EQ(1u, foo.versions.size());
  packagesource& archive = foo.curr->archive();
  EXPECT_EQ("a/foo-1.0-1.tar.bz2", archive.canonical());
  EXPECT_EQ((std::vector<std::string>{"http://site1/", "http://site2/"}), archive.sites);
  EXPECT_EQ(111u, archive.size);
  EXPECT_EQ(md5_a, archive.md5.hex());
  EXPECT_EQ(200u, foo.curr_timestamp);
}

// The SHA-256 of an archive, like its MD5: from the first catalogue that
// gives one, on the archive's own line (install or source); a catalogue
// without one leaves the archive without.
TEST_F(BuilderTest, SHA256DigestsOfInstallAndSourceArchives) {
  const std::string sha_a(64, 'a'), sha_b(64, 'b'), sha_c(64, 'c');
  // The second catalogue gives sha_b for both install archives: 1.0-1 already has sha_a and keeps
  // it, 0.9-1 has only an MD5 and takes sha_b. Its line for 1.0-1 carries no MD5, which must not
  // disturb md5_a.
  build({"setup-timestamp: 100\n\n@ foo\nversion: 1.0-1\ninstall: a/foo-1.0-1.tar.bz2 111 " +
             std::string(md5_a) + " " + sha_a + "\nsource: a/foo-1.0-1-src.tar.bz2 5 " + sha_c +
             "\n[prev]\nversion: 0.9-1\ninstall: a/foo-0.9-1.tar.bz2 9 " + md5_b + "\n",
         "setup-timestamp: 200\n\n@ foo\nversion: 1.0-1\ninstall: b/foo-1.0-1.tar.bz2 222 " +
             sha_b + "\n[prev]\nversion: 0.9-1\ninstall: a/foo-0.9-1.tar.bz2 9 " + md5_b + " " +
             sha_b + "\n"});
  PackageRecord& foo = package("foo");
  packagesource& current = foo.curr->archive();
  EXPECT_EQ(md5_a, current.md5.hex());
  EXPECT_EQ(SHA256Sum::Set, current.sha256.get_state());
  EXPECT_EQ(sha_a, current.sha256.hex());
  EXPECT_EQ(sha_c, foo.curr->source_version()->archive().sha256.hex());
  packagesource& previous = foo.prev->archive();
  EXPECT_EQ(md5_b, previous.md5.hex());
  EXPECT_EQ(sha_b, previous.sha256.hex()) << "the first catalogue gave none";
}

// Package names become paths in the root (/etc/setup/<name>.lst.gz): names
// with a path separator or drive colon never reach the database, and the
// packages around them are read as usual.
TEST_F(BuilderTest, NamesThatWouldLeadOutOfTheSetupDirectoryAreRefused) {
  size_t mark = log_mark();
  // The first refused block has install, source and [prev] parts, none of which may attach to
  // another package or leave a source package behind. The requires line of fine names the refused
  // package, which must not create it either.
  build({"setup-timestamp: 100\n\n"
         "@ ../../evil\ncategory: Base\nversion: 1.0\ninstall: e/evil-1.0.tar.bz2 1\n"
         "source: e/evil-1.0-src.tar.bz2 1\n[prev]\nversion: 0.9\n\n"
         "@ C:x\nversion: 1\n\n"
         "@ fine\ncategory: Base\nrequires: ../../evil\nversion: 2.0\n"
         "install: f/fine-2.0.tar.bz2 1\n"});
  PackageDatabase db;
  ASSERT_EQ(1u, db.packages.size());
  EXPECT_EQ("fine", db.packages[0]->name);
  EXPECT_EQ("2.0", package("fine").curr->version_text());
  EXPECT_TRUE(db.source_packages.empty());
  EXPECT_EQ(1u, PackageDatabase::categories["Base"].size());
  std::vector<std::string> lines = log_since(mark);
  EXPECT_TRUE(has_line(lines, "Ignoring package ../../evil: its name holds a path separator"));
  EXPECT_TRUE(has_line(lines, "Ignoring package C:x: its name holds a path separator"));
}

TEST_F(BuilderTest, TimestampsDecideTrustSlots) {
  build({"setup-timestamp: 100\n\n@ foo\nversion: 1.0\ninstall: foo-1.0.tar.bz2 1\n"
         "[prev]\nversion: 0.9\ninstall: foo-0.9.tar.bz2 1\n"
         "[test]\nversion: 1.1\ninstall: foo-1.1.tar.bz2 1\n",
         "setup-timestamp: 0x100\n\n@ foo\nversion: 2.0\ninstall: foo-2.0.tar.bz2 1\n",
         "setup-timestamp: 50\n\n@ foo\nversion: 3.0\ninstall: foo-3.0.tar.bz2 1\n"
         "[exp]\nversion: 3.1\ninstall: foo-3.1.tar.bz2 1\n",
         "setup-timestamp: 256\n\n@ foo\nversion: 4.0\ninstall: foo-4.0.tar.bz2 1\n"});
  PackageRecord& foo = package("foo");
  EXPECT_EQ("2.0", foo.curr->version_text()); // 0x100 = 256; an equal stamp keeps the first
  EXPECT_EQ(256u, foo.curr_timestamp);
  EXPECT_EQ("0.9", foo.prev->version_text());
  EXPECT_EQ("1.1", foo.exp->version_text()); // the older [exp] does not replace it
  EXPECT_EQ(7u, foo.versions.size());        // the older catalogue still adds versions
  EXPECT_EQ((std::vector<std::string>{"http://site3/"}), version_of("foo", "3.0")->archive().sites);
}

// Versions are filed even without a stamp, but the three slots stay empty. The stamp 10 of the
// second catalogue counts for bar, not for the foo read earlier.
TEST_F(BuilderTest, CatalogueWithoutTimestampFillsNoSlot) {
  build({"\n@ foo\nversion: 1.0\ninstall: foo-1.0.tar.bz2 1\n[prev]\nversion: 0.9\n",
         "setup-timestamp: 10\n\n@ bar\nversion: 1.0\n"});
  PackageRecord& foo = package("foo");
  EXPECT_EQ(2u, foo.versions.size());
  EXPECT_FALSE(foo.curr || foo.prev || foo.exp);
  EXPECT_EQ("1.0", package("bar").curr->version_text());
}

// Version 1.0 is current at stamp 100 and previous at stamp 200. The second catalogue's 1.0 is
// merged into the existing object, which gains the new site and the depends list it lacked but
// keeps its description, path and size.
TEST_F(BuilderTest, PrevMergesIntoCurrentVersionOfAnotherCatalogue) {
  build(
      {"setup-timestamp: 100\n\n@ foo\nsdesc: \"Foo tool\"\nversion: 1.0\n"
       "install: foo-1.0.tar.bz2 10\n",
       "setup-timestamp: 200\n\n@ foo\nversion: 2.0\ninstall: foo-2.0.tar.bz2 20\n"
       "[prev]\nsdesc: \"ignored\"\nrequires: bar\nversion: 1.0\ninstall: x/foo-1.0.tar.bz2 99\n"});
  PackageRecord& foo = package("foo");
  VersionRef v10 = version_of("foo", "1.0");
  EXPECT_EQ(v10.get(), foo.prev.get());
  EXPECT_EQ("2.0", foo.curr->version_text());
  EXPECT_EQ("Foo tool", v10->short_description());
  EXPECT_EQ("foo-1.0.tar.bz2", v10->archive().canonical());
  EXPECT_EQ(10u, v10->archive().size);
  EXPECT_EQ((std::vector<std::string>{"http://site1/", "http://site2/"}), v10->archive().sites);
  // The depends list given before the version line is taken over by the merge.
  ASSERT_EQ(1u, v10->depends.size());
  EXPECT_EQ("bar", v10->depends.front().front().name());
}

// A requires line belongs to the version section it stands in. Each of its blank-separated words
// becomes a clause of its own, so "a b" asks for both packages.
TEST_F(BuilderTest, RequiresAfterPrevFillsThePreviousVersion) {
  build({"setup-timestamp: 1\n\n@ foo\nversion: 2.0\nrequires: a b\n"
         "[prev]\nversion: 1.0\nrequires: c\n"});
  PackageRecord& foo = package("foo");
  ASSERT_EQ(2u, foo.curr->depends.size());
  EXPECT_EQ("a", foo.curr->depends.front().front().name());
  EXPECT_EQ("b", foo.curr->depends.back().front().name());
  ASSERT_EQ(1u, foo.prev->depends.size());
  EXPECT_EQ("c", foo.prev->depends.front().front().name());
}

// Commas separate clauses, bars separate the alternatives inside one. The Depends line therefore
// gives two clauses, the first with a >= 1.0 and b, the second with c alone; the << of the input
// is printed as <.
TEST_F(BuilderTest, DependencyListsKeepClausesAlternativesAndConditions) {
  build({"setup-timestamp: 1\n\n@ foo\nversion: 1.0\n"
         "Depends: a (>= 1.0) | b, c (<< 2)\nConflicts: d\nProvides: e\n"});
  const DependencyList& deps = package("foo").curr->depends;
  ASSERT_EQ(2u, deps.size());
  std::vector<std::string> first;
  for (const DependencySpec& spec : deps.front())
    first.push_back(spec.text());
  EXPECT_EQ((std::vector<std::string>{"a >= 1.0", "b"}), first);
  EXPECT_EQ("c < 2", deps.back().front().text());
  EXPECT_EQ("d", package("foo").curr->conflicts.front().front().name());
  EXPECT_EQ("e", package("foo").curr->provides.front().front().name());
}

// "a | b, c >= 2" for a list; "" for an empty one.
std::string list_text(const DependencyList& list) {
  std::string text;
  for (const DependencyClause& clause : list) {
    text += text.empty() ? "" : ", ";
    std::string alternatives;
    for (const DependencySpec& spec : clause)
      alternatives += (alternatives.empty() ? "" : " | ") + spec.text();
    text += alternatives;
  }
  return text;
}

// Source lists before the source line have no source version to go to:
// they are read without a word and reach no version, least of all the
// empty version every package without a choice shares.
TEST_F(BuilderTest, SourceListsBeforeTheSourceLineAreDroppedQuietly) {
  CatalogueRun run;
  // foo has each list twice: those before the source line are dropped, while gcc and foo after it
  // go to the source version. For bar the Binary line even precedes the version line.
  run.parse("setup-timestamp: 1\n\n@ foo\nversion: 1.0\nBuild-Depends: a, b (>= 2)\n"
            "Binary: foo | foo-doc\ninstall: foo-1.0.tar.bz2 10\n"
            "source: foo-1.0-src.tar.bz2 20\nBuild-Depends: gcc (>= 3)\nBinary: foo\n\n"
            "@ bar\nBinary: bar\nversion: 2.0\ninstall: bar-2.0.tar.bz2 5\n");
  run.finish();
  EXPECT_EQ(std::vector<std::string>(), run.feedback.warnings);
  // A default VersionRef leads to the shared empty version, so a list written there by mistake
  // would show here.
  VersionRef empty;
  for (const DependencyList* list : {&empty->depends, &empty->binaries})
    EXPECT_EQ("", list_text(*list));
  VersionRef foo = package("foo").curr;
  EXPECT_EQ("", list_text(foo->depends));
  EXPECT_EQ("", list_text(foo->binaries));
  VersionRef foo_src = foo->source_version();
  ASSERT_TRUE(static_cast<bool>(foo_src));
  EXPECT_EQ("gcc >= 3", list_text(foo_src->depends));
  EXPECT_EQ("foo", list_text(foo_src->binaries));
  EXPECT_EQ("", list_text(package("bar").curr->binaries));
}

// Sizes are 64-bit byte counts. One that is negative or does not fit makes
// its archive unusable, with a log line, and leaves everything else alone.
TEST_F(BuilderTest, SizesBeyondSixtyFourBitsRefuseTheirArchive) {
  // Two values sit at a boundary: 9223372036854775808 is 2^63, one above the largest size
  // accepted, and 18446744073709551617 is 2^64 + 1, which would pass as 1 if it were allowed to
  // wrap.
  const char* const refused[] = {"-1", "9223372036854775808", "100000000000000000000000",
                                 "18446744073709551617"};
  // Sizes that are accepted: 5368709120 needs more than 32 bits, and 9223372036854775807 is the
  // largest possible. 12kB gives 12 and none gives 0; neither counts as out of range.
  std::string text = "setup-timestamp: 1\n\n@ big\nversion: 1.0\n"
                     "install: r/big-1.0.tar.bz2 5368709120 " +
                     std::string(md5_a) +
                     "\nsource: r/big-1.0-src.tar.bz2 9223372036854775807\n\n"
                     "@ odd\nversion: 1.0\ninstall: r/odd-1.0.tar.bz2 12kB\n"
                     "source: r/odd-1.0-src.tar.bz2 none\n";
  for (size_t i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    // The source line takes the values in reverse, so each is tried on both kinds of line: bad0
    // has -1 for install and 18446744073709551617 for source.
    text += "\n@ bad" + n + "\nversion: 1.0\ninstall: r/bad" + n + ".tar.bz2 " + refused[i] + " " +
            md5_a + "\nsource: r/bad" + n + "-src.tar.bz2 " + refused[3 - i] + "\n";
  }
  text += "\n@ after\nversion: 2.0\ninstall: r/after-2.0.tar.bz2 7\n";
  size_t mark = log_mark();
  build({text});

  VersionRef big = package("big").curr;
  EXPECT_EQ(5368709120u, big->archive().size);
  EXPECT_EQ(9223372036854775807u, big->source_version()->archive().size);
  VersionRef odd = package("odd").curr; // leading digits, or none: unknown
  EXPECT_EQ(12u, odd->archive().size);
  EXPECT_EQ(0u, odd->source_version()->archive().size);
  EXPECT_TRUE(odd->accessible());

  std::vector<std::string> lines = log_since(mark);
  for (size_t i = 0; i < 4; ++i) {
    const std::string name = "bad" + std::to_string(i);
    VersionRef bad = package(name).curr;
    ASSERT_TRUE(static_cast<bool>(bad)) << name;
    // Both versions exist, but their archives are left blank; even the well-formed MD5 on the
    // install line is not kept.
    for (VersionRef v : {bad, bad->source_version()}) {
      packagesource& archive = v->archive();
      EXPECT_EQ("", archive.canonical()) << name;
      EXPECT_TRUE(archive.sites.empty()) << name;
      EXPECT_EQ(0u, archive.size) << name;
      EXPECT_NE(MD5Sum::Set, archive.md5.get_state()) << name;
      EXPECT_FALSE(v->accessible()) << name;
    }
    EXPECT_TRUE(has_line(lines, "Refused archive r/" + name + ".tar.bz2 of package " + name +
                                    ": its size " + refused[i] + " is out of range"));
    EXPECT_TRUE(has_line(lines, "Refused archive r/" + name + "-src.tar.bz2 of package " + name +
                                    ": its size " + refused[3 - i] + " is out of range"));
  }
  EXPECT_EQ(7u, package("after").curr->archive().size);
  EXPECT_TRUE(package("after").curr->accessible());
}

// A refused line leaves nothing behind: not the digests after its size,
// which would stand against the good line of a later catalogue (the first
// catalogue that gives a digest sets it).
TEST_F(BuilderTest, RefusedSizeLeavesNoDigestForTheNextCatalogue) {
  const std::string sha_a(64, 'a'), sha_b(64, 'b');
  const std::string bad = std::string(" 99999999999999999999 ") + md5_a + " " + sha_a + "\n";
  const std::string good = std::string(" 222 ") + md5_b + " " + sha_b + "\n";
  build({"setup-timestamp: 100\n\n@ foo\nversion: 1.0-1\ninstall: a/foo-1.0-1.tar.bz2" + bad +
             "source: a/foo-1.0-1-src.tar.bz2" + bad,
         "setup-timestamp: 200\n\n@ foo\nversion: 1.0-1\ninstall: b/foo-1.0-1.tar.bz2" + good +
             "source: b/foo-1.0-1-src.tar.bz2" + good});
  VersionRef foo = package("foo").curr;
  for (VersionRef v : {foo, foo->source_version()}) {
    const packagesource& archive = v->archive();
    SCOPED_TRACE(archive.canonical());
    EXPECT_EQ(0u, archive.canonical().find("b/foo-1.0-1"));
    EXPECT_EQ(std::vector<std::string>{"http://site2/"}, archive.sites);
    EXPECT_EQ(222u, archive.size);
    EXPECT_EQ(md5_b, archive.md5.hex());
    EXPECT_EQ(sha_b, archive.sha256.hex());
  }
}

// The file name stands in for the version line: foo-1.2-3.tar.bz2 gives 1.2-3, that is vendor
// version 1.2 and release 3. bar.zip holds no version.
TEST_F(BuilderTest, VersionFromInstallPathWhenThereIsNoVersionLine) {
  build({"setup-timestamp: 5\n\n@ foo\ninstall: rel/foo-1.2-3.tar.bz2 10\n\n"
         "@ bar\ninstall: rel/bar.zip 10\n"});
  PackageRecord& foo = package("foo");
  ASSERT_EQ(1u, foo.versions.size());
  EXPECT_EQ("1.2-3", foo.curr->version_text());
  EXPECT_EQ("1.2", foo.curr->vendor_version());
  EXPECT_EQ("3", foo.curr->release());
  EXPECT_EQ(10u, foo.curr->archive().size);
  // Unparsable: never filed, so the record stays without versions.
  EXPECT_TRUE(package("bar").versions.empty());
}

// Versions are compared without regard to case, so 1.0A finds the place of 1.0a, and the spelling
// read first stays.
TEST_F(BuilderTest, VersionsDifferingOnlyInCaseTakeOnePlace) {
  build({"setup-timestamp: 1\n\n@ foo\nversion: 1.0a\ninstall: foo-1.0a.tar.bz2 1\n"
         "[prev]\nversion: 1.0A\ninstall: foo-1.0A.tar.bz2 2\n"});
  PackageRecord& foo = package("foo");
  ASSERT_EQ(1u, foo.versions.size());
  EXPECT_EQ("1.0a", (*foo.versions.begin())->version_text());
  EXPECT_EQ("1.0a", foo.curr->version_text());
}

// Also a catalogue already in byte order ("B" before "a"), which a list in
// order is let through as it stands.
TEST_F(BuilderTest, PackagesAreSortedByNameWithoutRegardToCase) {
  const struct {
    std::vector<const char*> listed;
    std::vector<std::string> sorted;
  } cases[] = {
      {{"zed", "Beta", "alpha", "beta2"}, {"alpha", "Beta", "beta2", "zed"}},
      {{"B", "a", "c"}, {"a", "B", "c"}},
      {{"a", "B", "c"}, {"a", "B", "c"}},
  };
  for (const auto& c : cases) {
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    std::string text = "setup-timestamp: 1\n";
    for (const char* name : c.listed)
      text += std::string("\n@ ") + name + "\nversion: 1\n";
    build({text});
    std::vector<std::string> names;
    for (PackageRecord* pkg : PackageDatabase::packages)
      names.push_back(pkg->name);
    EXPECT_EQ(c.sorted, names);
  }
}

// The second block makes a new record instead of filling the first, so two records are named foo.
// The lookup must return the one that has a version.
TEST_F(BuilderTest, BlockWithoutVersionLeavesARecordThatCannotBeFound) {
  build({"setup-timestamp: 1\n\n@ foo\nsdesc: \"first\"\n\n@ foo\nversion: 1.0\n"});
  ASSERT_EQ(2u, PackageDatabase::packages.size());
  PackageRecord* found = PackageDatabase().find_binary(DependencySpec("foo"));
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(1u, found->versions.size());
}

// A source line makes a separate source package with the category of its block. The second
// catalogue has only a source line for the same version: it adds its site, while path, size 500
// and digest stay as first given.
TEST_F(BuilderTest, SourceLinesBuildSourcePackages) {
  build({"setup-timestamp: 1\n\n@ foo\ncategory: Devel\nversion: 1.0-1\n"
         "install: foo-1.0-1.tar.bz2 10\nsource: src/foo-1.0-1-src.tar.bz2 500 " +
             std::string(md5_b) + "\n",
         "setup-timestamp: 2\n\n@ foo\nversion: 1.0-1\nsource: other/foo-1.0-1-src.tar.bz2 700\n"});
  ASSERT_EQ(1u, PackageDatabase::source_packages.size());
  PackageRecord* src_pkg = PackageDatabase::source_packages.front();
  EXPECT_TRUE(src_pkg->has_category("Devel"));
  EXPECT_FALSE(src_pkg->curr || src_pkg->installed);
  ASSERT_EQ(1u, src_pkg->versions.size());

  VersionRef bin = package("foo").curr;
  // Without a Source line the binary version points to the source of its own name and exact
  // version.
  EXPECT_EQ("foo == 1.0-1", bin->source_spec().text());
  VersionRef src = bin->source_version();
  ASSERT_TRUE(static_cast<bool>(src));
  EXPECT_EQ(1, src->kind());
  EXPECT_EQ("src/foo-1.0-1-src.tar.bz2", src->archive().canonical());
  EXPECT_EQ(500u, src->archive().size);
  EXPECT_EQ(md5_b, src->archive().md5.hex());
  EXPECT_EQ((std::vector<std::string>{"http://site1/", "http://site2/"}), src->archive().sites);
}

// Priority and Architecture go to the package record, the other values to the version. The Source
// line replaces the default, so the version asks for foo-src 2.0 instead of foo 1.0.
TEST_F(BuilderTest, DescriptionsPriorityAndSourceSpec) {
  build({"setup-timestamp: 1\n\n@ foo\nversion: 1.0\nPriority: required\nArchitecture: i386\n"
         "Installed-Size: 42\nSource: foo-src (2.0)\n"
         "Description: Short\n Long line one\n\n"});
  PackageRecord& foo = package("foo");
  EXPECT_EQ("required", foo.priority);
  EXPECT_EQ("i386", foo.architecture);
  EXPECT_EQ(42, foo.curr->archive().installed_size());
  EXPECT_EQ("foo-src == 2.0", foo.curr->source_spec().text());
  // The blank after the colon is part of the text, and the empty line that closes the description
  // is not.
  EXPECT_EQ(" Short\n Long line one\n", foo.curr->long_description());
}

// The outcome depends on the program's own version: these cases hold only while it is at least
// 2.579 and below 2.600.
TEST_F(BuilderTest, NewerSetupVersionWarns) {
  struct Case {
    const char* version;
    bool warns;
  } cases[] = {{"2.600", true}, {"2.579", false}, {"2.5", false}, {"3", true}};
  for (const Case& c : cases) {
    CatalogueRun run;
    run.parse(std::string("setup-version: ") + c.version + "\n");
    EXPECT_EQ(c.version, run.builder().setup_version);
    ASSERT_EQ(c.warns ? 1u : 0u, run.feedback.warnings.size()) << c.version;
    if (c.warns) {
      EXPECT_EQ("The current ini file is from a newer version of setup.exe. If you have any "
                "trouble installing, please download a fresh version from " +
                    installer_download_url,
                run.feedback.warnings[0]);
    }
  }
}

// Sends the builder events without the ones they depend on. Each call except begin_package gives
// one warning, in the order of the calls.
TEST_F(BuilderTest, EventsOutOfOrderWarn) {
  RecordingFeedback feedback;
  {
    IniDBBuilderPackage builder(feedback);
    // No package has begun, so the name in the message is empty, which leaves two blanks in the
    // expected text.
    builder.add_description_line("x");
    builder.begin_package("foo");
    builder.add_and_clause();
    builder.add_alternative("a");
    builder.set_operator(OP_EQUAL);
    builder.set_operator_version("1");
  }
  EXPECT_EQ((std::vector<std::string>{
                "Attempt to set description for package  before creation of a version.",
                "Attempt to add And node when no AndList present for package foo",
                "Attempt to set specification for package foo before creation of a version.",
                "Attempt to set an operator for package foo with no current specification.",
                "Attempt to set an operator version for package foo with no current "
                "specification."}),
            feedback.warnings);
  // The alternative a must not have landed in the empty version that default references share.
  EXPECT_TRUE(VersionRef()->depends.empty());
}

} // namespace
