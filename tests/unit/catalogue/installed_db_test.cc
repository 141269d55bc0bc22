#include "catalogue_helpers.h"

#include "streams/compress_gz.h"
#include "streams/fixtures.h"
#include "streams/mount.h"

namespace {

using fixtures::read_file;
using fixtures::write_file;

class InstalledDbTest : public DatabaseTest {
protected:
  // The base class marks the installed database as read, so nothing is loaded until a test calls
  // read_db(). The directories are made one level at a time because CreateDirectoryA does not
  // create missing parents.
  void SetUp() override {
    DatabaseTest::SetUp();
    set_root_dir(root.path());
    CreateDirectoryA((root / "etc").c_str(), nullptr);
    CreateDirectoryA(setup_dir().c_str(), nullptr);
  }
  std::string setup_dir() const { return root / "etc\\setup"; }
  std::string db_file() const { return setup_dir() + "\\installed.db"; }

  // Reads installed.db into a fresh database.
  static PackageDatabase read_db() {
    // Clearing also drops the read flag set by SetUp(); without that the constructor below would
    // not load the file.
    PackageDatabase::clear_all();
    return PackageDatabase();
  }
  static std::string installed_text(const std::string& name) {
    PackageRecord* record = PackageDatabase().find_by_name(name);
    if (!record)
      return "<none>";
    EXPECT_TRUE(record->chosen == record->installed) << name;
    return record->installed->version_text();
  }
  // Nothing here closes the writer, so the gzip data is finished when `out` is destroyed on
  // return. A failed assertion leaves this helper only, and the calling test goes on.
  void write_list(const std::string& name, const std::string& text) {
    io_stream* raw = io_stream::open("frxfile:///etc/setup/" + name + ".lst.gz", "wb");
    ASSERT_NE(nullptr, raw);
    compress_gz out(raw, "w9");
    out.write(text.data(), text.size());
  }

  fixtures::PrivateMounts mounts;
  fixtures::TempDir root;
};

// The first line may name format 2 or 3 in either case, or be missing altogether. The version is
// taken from the archive name, and the last of two lines for one package wins. Lines without an
// archive name or with an unknown extension are skipped, while a missing third field does no harm.
TEST_F(InstalledDbTest, ReadsBothFormats) {
  struct Case {
    const char* content;
    std::vector<std::pair<std::string, std::string>> installed; // name, version
  } cases[] = {
      {"INSTALLED.DB 2\nfoo foo-1.0-1.tar.bz2 0\n", {{"foo", "1.0-1"}}},
      {"installed.db 2\nfoo foo-1.0-1.tar.gz 0\n", {{"foo", "1.0-1"}}},
      {"INSTALLED.DB 3\nfoo foo-2.0.tar.bz2 0\n", {{"foo", "2.0"}}},
      {"foo foo-3.tar.bz2 0\r\nbar bar-1.tar 0\n", {{"foo", "3"}, {"bar", "1"}}},
      {"INSTALLED.DB 2\nfoo foo-1.0.tar.bz2 0\nfoo foo-1.1.tar.bz2 0\n", {{"foo", "1.1"}}},
      // A name holding "-<digit>" keeps the version written after it.
      {"INSTALLED.DB 2\nfont-bh-100dpi font-bh-100dpi-1.0.3-1.tar.bz2 0\n",
       {{"font-bh-100dpi", "1.0.3-1"}}},
      {"INSTALLED.DB 2\nx-1 other-2.0-1.tar.bz2 0\n", {{"x-1", "2.0-1"}}},
      {"INSTALLED.DB 2\nlonely\nbad bad-1.0.zip 0\n\nok ok-1.tar.bz2\n", {{"ok", "1"}}},
  };
  for (const Case& c : cases) {
    write_file(db_file(), c.content);
    PackageDatabase db = read_db();
    EXPECT_TRUE(PackageDatabase::installed_db_read);
    ASSERT_EQ(c.installed.size(), db.packages.size()) << c.content;
    for (const auto& entry : c.installed)
      EXPECT_EQ(entry.second, installed_text(entry.first)) << c.content;
  }
  // The database still holds the last row of the table, so this lookup depends on the "ok" row
  // staying last.
  PackageRecord& foo = *PackageDatabase().find_by_name("ok");
  EXPECT_EQ("ok-1.tar.bz2", foo.installed_from);
  EXPECT_EQ(1u, foo.versions.size());
}

TEST_F(InstalledDbTest, MissingFileMeansNothingInstalled) {
  PackageDatabase db = read_db();
  EXPECT_TRUE(PackageDatabase::installed_db_read);
  EXPECT_TRUE(db.packages.empty());
}

TEST_F(InstalledDbTest, WriteAndReadBack) {
  write_file(db_file(), "INSTALLED.DB 2\nfoo foo-1.0-1.tar.gz 0\nbar bar-2.tar.bz2 0\n");
  PackageDatabase db = read_db();
  db.add_package(new PackageRecord("notinstalled"))->add_version(make_version("notinstalled", "1"));
  PackageRecord& bar = *db.find_by_name("bar");
  VersionRef upgrade = make_version("bar", "3-1");
  bar.add_version(upgrade);
  bar.set_installed(upgrade);

  EXPECT_EQ(0, db.write_installed());
  EXPECT_EQ("INSTALLED.DB 2\nfoo foo-1.0-1.tar.bz2 0\nbar bar-3-1.tar.bz2 0\n",
            read_file(db_file()));
  EXPECT_FALSE(fixtures::file_exists(db_file() + ".new"));

  read_db();
  EXPECT_EQ("1.0-1", installed_text("foo"));
  EXPECT_EQ("3-1", installed_text("bar"));
  EXPECT_EQ("<none>", installed_text("notinstalled"));
}

// The new content goes to installed.db.new first, so a failure there must leave the real file
// untouched.
TEST_F(InstalledDbTest, FailedWriteKeepsTheOldDatabase) {
  write_file(db_file(), "INSTALLED.DB 2\nfoo foo-1.tar.bz2 0\n");
  PackageDatabase db = read_db();
  CreateDirectoryA((db_file() + ".new").c_str(), nullptr); // cannot be opened as a file
  EXPECT_NE(0, db.write_installed());
  EXPECT_EQ("INSTALLED.DB 2\nfoo foo-1.tar.bz2 0\n", read_file(db_file()));
}

TEST_F(InstalledDbTest, FileListsThroughTheGzipWriter) {
  frxpackage pkg("foo", "foo-1.0.tar.bz2", "1.0", 1, 0);
  EXPECT_EQ("", pkg.first_file()); // no list

  std::string long_name(300, 'x');
  write_list("foo", "usr/bin/foo.exe\nusr/share/doc/foo/\r\n" + long_name + "\nlast\n");
  std::vector<std::string> lines;
  for (std::string line = pkg.first_file(); !line.empty(); line = pkg.next_file())
    lines.push_back(line);
  // A path longer than MAX_PATH comes back whole.
  EXPECT_EQ((std::vector<std::string>{"usr/bin/foo.exe", "usr/share/doc/foo/", long_name, "last"}),
            lines);
  EXPECT_EQ("usr/bin/foo.exe", pkg.first_file()); // starts over

  pkg.uninstall();
  EXPECT_FALSE(fixtures::file_exists(setup_dir() + "\\foo.lst.gz"));
  EXPECT_EQ("", pkg.next_file());

  write_list("empty", "");
  EXPECT_EQ("", frxpackage("empty", 0).first_file());
}

} // namespace
