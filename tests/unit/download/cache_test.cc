#include "download_support.h"

#include "catalogue/cache.h"
#include "startup/exception.h"
#include "streams/fixtures.h"

namespace {

const char* const site = "http://mirror.example/kartova/";
// The name of the site's directory in the cache (the site escaped).
const std::string site_dir = "http%3a%2f%2fmirror.example%2fkartova%2f";

class FindInCache : public CacheTest {};

TEST_F(FindInCache, FindsCopyDirectlyUnderLocalDirectory) {
  put_file(in_cache("release\\foo\\foo-1.0-1.tar.bz2"), "12345");
  packagesource archive = make_archive("release/foo/foo-1.0-1.tar.bz2", 5, {site});
  ASSERT_TRUE(find_in_cache(archive));
  EXPECT_EQ("file://" + local_dir + "/release/foo/foo-1.0-1.tar.bz2", archive.cached());
}

TEST_F(FindInCache, FindsCopyInSiteDirectoryTryingSitesInOrder) {
  const std::string second = "ftp://other.example/pub/";
  const std::string second_dir = "ftp%3a%2f%2fother.example%2fpub%2f";
  // Nothing is stored for the first site, so the lookup has to go on to the second. A site's
  // directory is its URL with ":" written as %3a and "/" as %2f, in lower-case hex.
  put_file(in_cache(second_dir + "\\release\\foo-1.0.tar.gz"), "abc");
  packagesource archive = make_archive("release/foo-1.0.tar.gz", 3, {site, second});
  ASSERT_TRUE(find_in_cache(archive));
  EXPECT_EQ("file://" + local_dir + "/" + second_dir + "/release/foo-1.0.tar.gz", archive.cached());
}

TEST_F(FindInCache, DirectCopyComesBeforeSiteDirectory) {
  put_file(in_cache("foo-1.0.tar.gz"), "abc");
  // These 10 bytes do not match the size of 3, so looking here first would end in the mismatch
  // that WrongSizeIsCorruptPackage expects.
  put_file(in_cache(site_dir + "\\foo-1.0.tar.gz"), "wrong size");
  packagesource archive = make_archive("foo-1.0.tar.gz", 3, {site});
  ASSERT_TRUE(find_in_cache(archive));
  EXPECT_EQ("file://" + local_dir + "/foo-1.0.tar.gz", archive.cached());
}

TEST_F(FindInCache, WrongSizeIsCorruptPackage) {
  put_file(in_cache(site_dir + "\\foo-1.0.tar.gz"), "abcd");
  packagesource archive = make_archive("foo-1.0.tar.gz", 3, {site});
  const std::string url = "file://" + local_dir + "/" + site_dir + "/foo-1.0.tar.gz";
  size_t mark = log_mark();
  try {
    find_in_cache(archive);
    FAIL() << "no exception";
  } catch (Exception* e) {
    EXPECT_EQ(APPERR_CORRUPT_PACKAGE, e->error_code());
    EXPECT_EQ("Package validation failure for " + url, std::string(e->what()));
  }
  // A rejected copy must not be recorded, because a recorded location is accepted later without
  // another look at the file.
  EXPECT_TRUE(archive.cached().empty());
  EXPECT_TRUE(logged_since(mark, "INVALID PACKAGE: " + url +
                                     " - Size mismatch: Ini-file: 3 != On-disk: 4"));
}

// Sizes are compared in 64 bits: a copy of 5 GiB is the archive of 5 GiB
// and not that of 5 GiB and one byte.
TEST_F(FindInCache, FiveGigabyteCopyIsMeasuredWhole) {
  // 5 * 2^30 is 5368709120, which needs more than 32 bits; cut to 32 bits it would read as
  // 1073741824. The ull suffix keeps the shift itself from overflowing an int.
  const uint64_t five_gib = 5ull << 30;
  ASSERT_TRUE(fixtures::write_sparse_file(in_cache("big-1.0.tar.bz2"), five_gib));
  packagesource archive = make_archive("big-1.0.tar.bz2", five_gib, {site});
  ASSERT_TRUE(find_in_cache(archive));
  EXPECT_EQ("file://" + local_dir + "/big-1.0.tar.bz2", archive.cached());

  packagesource larger = make_archive("big-1.0.tar.bz2", five_gib + 1, {site});
  size_t mark = log_mark();
  EXPECT_FALSE(cached_size_ok(archive.cached(), larger));
  EXPECT_TRUE(logged_since(mark, " - Size mismatch: Ini-file: 5368709121 != On-disk: 5368709120"));
}

TEST_F(FindInCache, MissingEverywhereIsNotFound) {
  packagesource archive = make_archive("foo-1.0.tar.gz", 3, {site, ""});
  EXPECT_FALSE(find_in_cache(archive));
  EXPECT_TRUE(archive.cached().empty());
}

TEST_F(FindInCache, RecordedLocationIsTrustedWithoutLooking) {
  packagesource archive = make_archive("foo-1.0.tar.gz", 3, {site});
  // No such file is ever made, so the true result shows that neither existence nor size is checked
  // once a location is set.
  archive.set_cached("file://" + local_dir + "/gone.tar.gz");
  EXPECT_TRUE(find_in_cache(archive));
  EXPECT_EQ("file://" + local_dir + "/gone.tar.gz", archive.cached());
}

TEST_F(FindInCache, PathLeavingLocalDirectoryIsNeverFound) {
  // A file of the right size sits next to the local directory.
  put_file(tmp_.file("outside.tar.gz"), "abc");
  // With local_dir at <tmp>/cache this path resolves to the file just written, and its three bytes
  // match the size, so neither absence nor a mismatch accounts for the refusal.
  packagesource archive = make_archive("../outside.tar.gz", 3, {site});
  EXPECT_FALSE(find_in_cache(archive));
  EXPECT_TRUE(archive.cached().empty());
}

TEST(CanonicalIsSafe, RefusesPathsThatLeaveTheDirectoryOrNameADevice) {
  // Both slashes separate parts, and a colon is refused anywhere, be it after a drive letter or
  // before a stream name. A device name counts in either case and with an extension, as in
  // "NUL.tar.bz2", but only as the whole stem: "console", "conx-1.0.tar.gz" and "com10" pass.
  struct Case {
    const char* path;
    bool safe;
  } cases[] = {
      {"release/foo/foo-1.0-1.tar.bz2", true},
      {"foo-1.0.tar.gz", true},
      {"release\\foo-1.0.tar.gz", true},
      {"", false},
      {"/etc/foo-1.0.tar.gz", false},
      {"\\windows\\foo.tar.gz", false},
      {"//server/share/foo.tar.gz", false},
      {"C:/foo.tar.gz", false},
      {"c:foo.tar.gz", false},
      {"release/foo.tar.gz:stream", false},
      {"../foo.tar.gz", false},
      {"release/../../foo.tar.gz", false},
      {"release\\..\\..\\foo.tar.gz", false},
      {"release/..", false},
      {"release/con/x-1.0-1.tar.bz2", false},
      {"release/x/NUL.tar.bz2", false},
      {"AUX/x.tar.gz", false},
      {"release/com1/x.tar.gz", false},
      {"release/console/conx-1.0.tar.gz", true},
      {"release/com10/x.tar.gz", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.safe, canonical_is_safe(c.path)) << c.path;
}

} // namespace
