// The cache index against the file system: a look-up through an index
// (listed by itself, or fed by a walk of the cache) finds the same copy as
// find_in_cache without one, with the same size check, log lines and
// exception, and answers the ordinary cases without asking the disk.
#include "download_support.h"

#include <cstring>

#include "catalogue/cache.h"
#include "catalogue/cache_index.h"
#include "startup/exception.h"
#include "streams/dirwalk.h"
#include "streams/fixtures.h"
#include "streams/url_escape.h"

namespace {

using Answer = CacheIndex::Answer;

const char* const site = "http://mirror.example/kartova/";
const char* const second = "ftp://other.example/pub/";
// The sites' directories in the cache (the sites escaped).
const std::string site_dir = "http%3a%2f%2fmirror.example%2fkartova%2f";
const std::string second_dir = "ftp%3a%2f%2fother.example%2fpub%2f";
const uint64_t five_gib = 5ull << 30;
const int64_t directory = -1;

std::string entries_since(size_t mark) {
  const auto& entries = dynamic_cast<LogFile&>(LogSingleton::get_instance()).entries();
  std::string text;
  for (size_t i = mark; i < entries.size(); ++i)
    text += entries[i].text + "\n";
  return text;
}

// What one look-up did: the copy recorded, the exception, the log lines.
struct Outcome {
  bool found = false;
  std::string cached;
  std::string error;
  std::string log;
  bool operator==(const Outcome& o) const {
    return found == o.found && cached == o.cached && error == o.error && log == o.log;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{found " << o.found << ", cached '" << o.cached << "', error '" << o.error
             << "', log '" << o.log << "'}";
}

Outcome look_up(packagesource archive, CacheIndex* index) {
  Outcome outcome;
  size_t mark = log_mark();
  try {
    outcome.found = find_in_cache(archive, index);
  } catch (Exception* e) {
    outcome.error = std::string(e->what()) + " (code " + std::to_string(e->error_code()) + ")";
  }
  outcome.cached = archive.cached();
  outcome.log = entries_since(mark);
  return outcome;
}

// Walks nothing of its own: what the feed passes on is not needed here.
class Nothing : public FindVisitor {};

struct Case {
  const char* what;
  std::vector<std::pair<std::string, int64_t>> files; // below the cache: size, or a directory
  std::string canonical;
  uint64_t size;
  std::vector<std::string> sites;
  std::string copy; // below the cache, as the catalogue spells it; "" when none
  int64_t on_disk;  // the copy's size when it is the wrong one, else -1
  bool index_alone; // the index answers every look without the file system
};

Case row(const char* what, std::vector<std::pair<std::string, int64_t>> files,
         std::string canonical, uint64_t size, std::vector<std::string> sites, std::string copy,
         int64_t on_disk, bool index_alone) {
  return {what, files, canonical, size, sites, copy, on_disk, index_alone};
}

const Case cases[] = {
    row("direct copy", {{"release\\foo\\foo-1.0-1.tar.bz2", 5}}, "release/foo/foo-1.0-1.tar.bz2", 5,
        {site}, "release/foo/foo-1.0-1.tar.bz2", -1, true),
    row("second site's copy", {{second_dir + "\\release\\foo-1.0.tar.gz", 3}},
        "release/foo-1.0.tar.gz", 3, {site, second}, second_dir + "/release/foo-1.0.tar.gz", -1,
        true),
    row("direct copy before the site's",
        {{"foo-1.0.tar.gz", 3}, {site_dir + "\\foo-1.0.tar.gz", 10}}, "foo-1.0.tar.gz", 3, {site},
        "foo-1.0.tar.gz", -1, true),
    row("first site before the second",
        {{site_dir + "\\foo-1.0.tar.gz", 3}, {second_dir + "\\foo-1.0.tar.gz", 3}},
        "foo-1.0.tar.gz", 3, {second, site}, second_dir + "/foo-1.0.tar.gz", -1, true),
    row("wrong size", {{site_dir + "\\foo-1.0.tar.gz", 4}}, "foo-1.0.tar.gz", 3, {site},
        site_dir + "/foo-1.0.tar.gz", 4, true),
    row("wrong size first hides a right one later",
        {{"foo-1.0.tar.gz", 4}, {site_dir + "\\foo-1.0.tar.gz", 3}}, "foo-1.0.tar.gz", 3, {site},
        "foo-1.0.tar.gz", 4, true),
    row("letter case differs", {{"Release\\FOO\\Foo-1.0.tar.gz", 3}}, "release/foo/foo-1.0.TAR.GZ",
        3, {site}, "release/foo/foo-1.0.TAR.GZ", -1, true),
    row("site directory in other case", {{"HTTP%3A%2F%2Fmirror.EXAMPLE%2Fkartova%2F\\a-1.tar", 3}},
        "a-1.tar", 3, {site}, site_dir + "/a-1.tar", -1, true),
    row("missing everywhere", {{"release\\other-1.0.tar.gz", 3}}, "release/foo-1.0.tar.gz", 3,
        {site, second}, "", -1, true),
    row("a directory at the archive's path", {{site_dir + "\\foo-1.0.tar.gz", directory}},
        "foo-1.0.tar.gz", 3, {site}, site_dir + "/foo-1.0.tar.gz", 0, true),
    row("a file where a directory would be", {{"release", 3}}, "release/foo-1.0.tar.gz", 3, {site},
        "", -1, true),
    row("5 GiB copy", {{"big-1.0.tar.bz2", int64_t(five_gib)}}, "big-1.0.tar.bz2", five_gib, {site},
        "big-1.0.tar.bz2", -1, true),
    row("5 GiB copy of a 5 GiB and 1 byte archive", {{"big-1.0.tar.bz2", int64_t(five_gib)}},
        "big-1.0.tar.bz2", five_gib + 1, {site}, "big-1.0.tar.bz2", int64_t(five_gib), true),
    // Windows reads these paths in its own way: the file system answers.
    row("trailing dot", {{"foo-1.0.tar.gz", 3}}, "foo-1.0.tar.gz.", 3, {site}, "foo-1.0.tar.gz.",
        -1, false),
    row("blank in a part", {{"my dir\\foo-1.0.tar.gz", 3}}, "my dir/foo-1.0.tar.gz", 3, {site},
        "my dir/foo-1.0.tar.gz", -1, false),
    row("path leaving the cache", {{"..\\foo-1.0.tar.gz", 3}}, "../foo-1.0.tar.gz", 3, {site}, "",
        -1, true),
};

void make(const std::string& path, int64_t size) {
  if (size == directory) {
    put_file(path + "\\x", "");
    DeleteFileA((path + "\\x").c_str());
  } else if (size > (1 << 20)) {
    put_file(path, "");
    DeleteFileA(path.c_str());
    ASSERT_TRUE(fixtures::write_sparse_file(path, uint64_t(size)));
  } else {
    put_file(path, std::string(size_t(size), 'x'));
  }
}

Outcome expected(const Case& c) {
  Outcome outcome;
  if (c.copy.empty())
    return outcome;
  const std::string url = "file://" + local_dir + "/" + c.copy;
  if (c.on_disk < 0) {
    outcome.found = true;
    outcome.cached = url;
    return outcome;
  }
  outcome.error = "Package validation failure for " + url + " (code " +
                  std::to_string(APPERR_CORRUPT_PACKAGE) + ")";
  outcome.log = "INVALID PACKAGE: " + url +
                " - Size mismatch: Ini-file: " + std::to_string(c.size) +
                " != On-disk: " + std::to_string(c.on_disk) + "\n";
  return outcome;
}

// Every place find_in_cache looks at, below the cache.
std::vector<std::string> candidates(const Case& c) {
  std::vector<std::string> paths{c.canonical};
  for (const std::string& s : c.sites)
    paths.push_back(url_escape(s) + "/" + c.canonical);
  return paths;
}

class CacheIndexTest : public CacheTest {
protected:
  CacheIndexTest() : CacheTest("cache_index") {}
};

TEST_F(CacheIndexTest, FindsWhatTheFileSystemFinds) {
  const std::string top = local_dir;
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    local_dir = top + "\\case" + std::to_string(row++);
    CreateDirectoryA(local_dir.c_str(), nullptr);
    for (const auto& file : c.files)
      make(local_dir + "\\" + file.first, file.second);
    packagesource archive = make_archive(c.canonical, c.size, c.sites);

    EXPECT_EQ(expected(c), look_up(archive, nullptr)) << "without an index";
    CacheIndex listed(local_dir);
    EXPECT_EQ(expected(c), look_up(archive, &listed)) << "listing on its own";
    CacheIndex fed(local_dir);
    Nothing nothing;
    CacheIndexFeed feed(fed, nothing);
    DirWalker(local_dir).accept(feed);
    EXPECT_EQ(expected(c), look_up(archive, &fed)) << "fed by a walk";
    EXPECT_EQ(0u, fed.listings_taken()) << "the walk listed every directory";

    if (!canonical_is_safe(c.canonical))
      continue;
    bool alone = true;
    uint64_t size;
    for (const std::string& path : candidates(c))
      alone = alone && listed.look(path, size) != Answer::unsure;
    EXPECT_EQ(c.index_alone, alone);
  }
}

TEST_F(CacheIndexTest, ListsEachDirectoryOnce) {
  for (int i = 0; i < 20; i += 2)
    put_file(in_cache(site_dir + "\\release\\p" + std::to_string(i) + "\\p-1.tar"), "abc");
  CacheIndex index(local_dir);
  for (int i = 0; i < 20; ++i)
    for (const char* version : {"p-1.tar", "p-2.tar", "p-1-src.tar"}) {
      packagesource archive =
          make_archive("release/p" + std::to_string(i) + "/" + version, 3, {site});
      find_in_cache(archive, &index);
    }
  // The cache, the site's directory, release and the ten package directories.
  EXPECT_EQ(13u, index.listings_taken());
}

// One index escapes each site once for the whole pass: archives of sites
// that differ by a last '/' alone, taken in turn, are each looked for in
// their own site's directory only.
TEST_F(CacheIndexTest, EachSiteKeepsItsOwnDirectory) {
  const std::string bare = "http://mirror.example/kartova";
  put_file(in_cache(url_escape(site) + "\\a-1.tar"), "abc");
  put_file(in_cache(url_escape(bare) + "\\b-1.tar"), "abc");
  CacheIndex index(local_dir);
  for (int round = 0; round < 2; ++round)
    for (const std::string file : {"a-1.tar", "b-1.tar"})
      for (const std::string& from : {std::string(site), bare}) {
        SCOPED_TRACE(file + " from " + from);
        packagesource archive = make_archive(file, 3, {from});
        bool own = (from == site) == (file == "a-1.tar");
        EXPECT_EQ(own, find_in_cache(archive, &index));
        EXPECT_EQ(own ? "file://" + local_dir + "/" + url_escape(from) + "/" + file : "",
                  archive.cached());
      }
}

// The listings are a snapshot, for one pass over a catalogue; what the
// download step looks up afterwards (without an index) sees the disk.
TEST_F(CacheIndexTest, FileAddedAfterTheListingIsLeftToLookUpsWithoutIndex) {
  put_file(in_cache("release\\a-1.0.tar.gz"), "abc");
  CacheIndex index(local_dir);
  packagesource first = make_archive("release/a-1.0.tar.gz", 3, {site});
  ASSERT_TRUE(find_in_cache(first, &index));
  put_file(in_cache("release\\b-1.0.tar.gz"), "abc");
  packagesource later = make_archive("release/b-1.0.tar.gz", 3, {site});
  EXPECT_FALSE(find_in_cache(later, &index));
  EXPECT_TRUE(find_in_cache(later));
  EXPECT_EQ("file://" + local_dir + "/release/b-1.0.tar.gz", later.cached());
}

void put_wide_file(const std::string& directory, const std::wstring& name,
                   const std::string& bytes) {
  put_file(directory + "\\x", "");
  DeleteFileA((directory + "\\x").c_str());
  std::wstring path = std::wstring(directory.begin(), directory.end()) + L"\\" + name;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// Windows best-fits a name the code page cannot hold to ASCII for the ANSI
// calls ("ｆｏｏ" to "foo", "ı" to "i"): no copy lies at that name, so
// none is found, and the index still answers from its one listing.
TEST_F(CacheIndexTest, NamesTheCodePageCannotHoldAreNoCopy) {
  const std::string dir = in_cache(site_dir + "\\release\\foo");
  put_wide_file(dir, L"\xff46\xff4f\xff4f-1.0-1.tar.bz2", "abc");
  put_wide_file(dir, L"\x0131.tar", "abc");
  put_file(dir + "\\bar-1.0-1.tar.bz2", "abc");
  for (const char* name : {"foo-1.0-1.tar.bz2", "i.tar", "bar-1.0-1.tar.bz2"}) {
    SCOPED_TRACE(name);
    const std::string canonical = std::string("release/foo/") + name;
    const bool there = name[0] == 'b';
    packagesource archive = make_archive(canonical, 3, {site});
    EXPECT_EQ(there, find_in_cache(archive)) << "without an index";
    CacheIndex listed(local_dir);
    archive = make_archive(canonical, 3, {site});
    EXPECT_EQ(there, find_in_cache(archive, &listed)) << "listing on its own";
    CacheIndex fed(local_dir);
    Nothing nothing;
    CacheIndexFeed feed(fed, nothing);
    DirWalker(local_dir).accept(feed);
    archive = make_archive(canonical, 3, {site});
    EXPECT_EQ(there, find_in_cache(archive, &fed)) << "fed by a walk";
    uint64_t size = 0;
    EXPECT_EQ(there ? Answer::found : Answer::missing,
              listed.look(site_dir + "/" + canonical, size));
  }
}

WIN32_FIND_DATAA entry(const char* name, uint64_t size, bool is_directory = false) {
  WIN32_FIND_DATAA found = {};
  strcpy(found.cFileName, name);
  found.dwFileAttributes = is_directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  found.nFileSizeHigh = DWORD(size >> 32);
  found.nFileSizeLow = DWORD(size);
  return found;
}

// Names a Windows program cannot make side by side (under Wine: Unix files
// that differ in case only, names the code page lacks), fed as a walk of
// a directory that does not exist: the index takes only what it is given.
TEST(CacheIndexNames, AnswersOnlyWhereAsciiCaseDecides) {
  const std::string base = "C:\\no-such-cache";
  CacheIndex index(base);
  Nothing nothing;
  CacheIndexFeed feed(index, nothing);
  const std::string top = base + "/";
  feed.visit_file(top, entry("foo", 3));
  feed.visit_file(top, entry("FOO", 4));
  feed.visit_file(top, entry("Bar", 5));
  feed.visit_file(top, entry("con.tar", 6));
  feed.visit_directory(top, entry("plain", 0, true));
  feed.visit_directory(top, entry("odd", 0, true));
  feed.visit_directory(top, entry("cut", 0, true));
  feed.visit_directory(top, entry("lacking", 0, true));
  feed.end_directory(top, true);
  feed.visit_file(top + "plain/", entry("x-1.tar", 7));
  feed.end_directory(top + "plain/", true);
  feed.visit_file(top + "odd/", entry("l?b", 8));            // a letter cp1251 lacks
  feed.visit_file(top + "odd/", entry("\xe4\xe0-1.tar", 9)); // Cyrillic letters
  feed.visit_file(top + "odd/", entry("ok-1.tar", 10));
  feed.end_directory(top + "odd/", true);
  feed.visit_file(top + "lacking/", entry("l?b", 12));
  feed.visit_file(top + "lacking/", entry("ok-1.tar", 13));
  feed.end_directory(top + "lacking/", true);
  feed.visit_file(top + "cut/", entry("x-1.tar", 11));
  feed.end_directory(top + "cut/", false); // the listing broke off

  struct Look {
    const char* path;
    Answer answer;
    uint64_t size;
  } looks[] = {
      {"foo", Answer::found, 3},
      {"FOO", Answer::found, 4},
      {"Foo", Answer::unsure, 0},
      {"bar", Answer::found, 5},
      {"baz", Answer::missing, 0},
      {"PLAIN", Answer::found, 0},
      {"plain/X-1.TAR", Answer::found, 7},
      {"plain\\y-1.tar", Answer::missing, 0},
      {"foo/x-1.tar", Answer::missing, 0},
      {"odd/ok-1.tar", Answer::found, 10},
      {"odd/OK-1.tar", Answer::unsure, 0},
      {"odd/lib", Answer::unsure, 0},
      {"odd/none", Answer::unsure, 0},
      {"lacking/lib", Answer::missing, 0},
      {"lacking/l", Answer::missing, 0},
      {"lacking/OK-1.TAR", Answer::found, 13},
      {"cut/x-1.tar", Answer::unsure, 0},
      {"cut/y-1.tar", Answer::unsure, 0},
      // Parts Windows reads in its own way.
      {"bar.", Answer::unsure, 0},
      {"bar ", Answer::unsure, 0},
      {"BAR~1", Answer::unsure, 0},
      {"con.tar", Answer::unsure, 0},
      {"CONOUT$.tar", Answer::unsure, 0},
      {"plain/conout$/x-1.tar", Answer::unsure, 0},
      {"plain//x-1.tar", Answer::unsure, 0},
      {"b\xe0r", Answer::unsure, 0},
      {"b*r", Answer::unsure, 0},
  };
  for (const Look& look : looks) {
    uint64_t size = 0;
    EXPECT_EQ(look.answer, index.look(look.path, size)) << look.path;
    if (look.answer == Answer::found) {
      EXPECT_EQ(look.size, size) << look.path;
    }
  }
  EXPECT_EQ(0u, index.listings_taken());
}

} // namespace
