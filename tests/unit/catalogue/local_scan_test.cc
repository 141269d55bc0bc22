/*
 * Tests the scan that builds packages from the archives lying below the current directory. Each
 * test gets its own temporary directory, made current by SetUp(); put() fills it,
 * scan_local_directory() adds to the static package database, and the test inspects the records.
 * The scan returns 1 when it meets a usable setup.ini, and then adds no packages, and 0 otherwise.
 */
#include "catalogue_helpers.h"

#include "catalogue/filename.h"
#include "catalogue/local_scan.h"
#include "streams/fixtures.h"

namespace {

using fixtures::write_file;

class LocalScanTest : public DatabaseTest {
protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    GetCurrentDirectoryA(sizeof saved_cwd, saved_cwd);
    SetCurrentDirectoryA(dir.path().c_str());
  }
  // The old directory must be restored before `dir` is destroyed, since Windows does not remove a
  // directory that is current for a process.
  void TearDown() override {
    SetCurrentDirectoryA(saved_cwd);
    DatabaseTest::TearDown();
  }
  // Creates the parents one by one: for a\b\c.txt first a, then a\b. A directory left by an
  // earlier call makes CreateDirectoryA fail, which is ignored. Only backslashes separate the
  // parts of `relative`.
  void put(const std::string& relative, const std::string& content) {
    std::string path = dir.path();
    size_t start = 0;
    for (size_t slash; (slash = relative.find('\\', start)) != std::string::npos;
         start = slash + 1) {
      path += "\\" + relative.substr(start, slash - start);
      CreateDirectoryA(path.c_str(), nullptr);
    }
    write_file(dir / relative, content);
  }

  fixtures::TempDir dir;
  char saved_cwd[MAX_PATH];
};

TEST_F(LocalScanTest, CatalogueInTheTreeIsFound) {
  put("site\\setup.ini", ""); // empty: does not count
  put("pkg\\foo-1.0.tar.bz2", "data");
  EXPECT_EQ(0, scan_local_directory());
  // The first scan made a package of foo, so the database is emptied for the last check to show
  // that the second scan adds none. Clearing drops the read flag too, hence the next line.
  PackageDatabase::clear_all();
  PackageDatabase::installed_db_read = true;
  put("site\\SETUP.INI", "setup-timestamp: 1\n");
  EXPECT_EQ(1, scan_local_directory());
  EXPECT_TRUE(PackageDatabase::packages.empty());
}

TEST_F(LocalScanTest, ArchivesBecomePackagesWithTheNewestCurrent) {
  put("a\\foo-1.9.tar.bz2", "x");
  put("b\\foo-1.10.tar.bz2", "xy");
  put("b\\foo-1.10-src.tar.bz2", "source");
  put("b\\bar-2.0.tar.gz", "bar");
  put("b\\empty-1.0.tar.bz2", "");
  put("b\\notes.txt", "text");
  EXPECT_EQ(0, scan_local_directory());

  PackageDatabase db;
  // Only foo and bar count: the empty archive and the text file give no package.
  ASSERT_EQ(2u, db.packages.size());
  EXPECT_EQ("bar", db.packages[0]->name); // sorted
  PackageRecord& foo = package("foo");
  // These are 1.9 and 1.10; the source archive hangs on 1.10 and is no version of its own.
  EXPECT_EQ(2u, foo.versions.size());
  EXPECT_EQ("1.10", foo.curr->version_text()); // by version_compare, not text order
  packagesource& archive = foo.curr->archive();
  EXPECT_EQ(2u, archive.size);
  EXPECT_EQ((std::vector<std::string>{""}), archive.sites);
  EXPECT_EQ(".\\b\\foo-1.10.tar.bz2", to_backslashes(archive.canonical()));
  EXPECT_EQ("file://" + dir.path() + "\\b\\foo-1.10.tar.bz2",
            "file://" + to_backslashes(archive.cached().substr(7)));

  // Every archive is in the cache, so a local-directory install can have it.
  source = SOURCE_LOCALDIR;
  EXPECT_TRUE(foo.curr->accessible());
  VersionRef src = foo.curr->source_version();
  ASSERT_TRUE(static_cast<bool>(src));
  EXPECT_EQ(6u, src->archive().size);
  EXPECT_TRUE(src->accessible());
  EXPECT_EQ("2.0", package("bar").curr->version_text());
}

// Archives of 4 GiB and more: the scan reads all 64 bits of the size.
TEST_F(LocalScanTest, SizeOfAFiveGigabyteArchiveIsWhole) {
  // This is 5368709120 bytes. Cut to 32 bits it would read 1073741824, so a lost upper half shows.
  // The source archive is one byte longer to tell the two sizes apart.
  const unsigned long long five_gib = 5ull << 30;
  ASSERT_TRUE(fixtures::write_sparse_file(dir / "big-1.0.tar.bz2", five_gib));
  ASSERT_TRUE(fixtures::write_sparse_file(dir / "big-1.0-src.tar.bz2", five_gib + 1));
  EXPECT_EQ(0, scan_local_directory());
  VersionRef big = package("big").curr;
  EXPECT_EQ(five_gib, big->archive().size);
  EXPECT_EQ(five_gib + 1, big->source_version()->archive().size);
  // The cache check of the scanned copy agrees with it.
  EXPECT_EQ(five_gib, get_file_size(big->archive().cached()));
}

} // namespace
