// How the download step orders its fetches: the file a cache path names
// (the key of its round) and the rounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/download_rounds.h"

namespace {

TEST(CacheFileKey, SpellingsOfOneWindowsFileHaveOneKey) {
  const std::string file = "release/foo/foo-1.0-1.tar.bz2";
  for (const char* spelling : {
           "release/foo/foo-1.0-1.tar.bz2",
           "release//foo/foo-1.0-1.tar.bz2",
           "release/foo///foo-1.0-1.tar.bz2",
           "release/./foo/foo-1.0-1.tar.bz2",
           "./release/foo/./foo-1.0-1.tar.bz2",
           "release\\foo\\foo-1.0-1.tar.bz2",
           "release/foo\\\\foo-1.0-1.tar.bz2",
           "release/foo/foo-1.0-1.tar.bz2.",
           "release/foo/foo-1.0-1.tar.bz2...",
           "release/foo/foo-1.0-1.tar.bz2 ",
           "release/foo/foo-1.0-1.tar.bz2. .",
           "release/foo./foo-1.0-1.tar.bz2",
           "release/foo/foo-1.0-1.tar.bz2/",
           "Release/FOO/Foo-1.0-1.TAR.BZ2",
       })
    EXPECT_EQ(file, cache_file_key(spelling)) << spelling;
  // Letters of code page 1251 in either case: а я / ё ї ђ ѕ and А Я / Ё Ї Ђ Ѕ.
  EXPECT_EQ(cache_file_key("\xE0\xFF/\xB8\xBF\x90\xBE.tar"),
            cache_file_key("\xC0\xDF/\xA8\xAF\x80\xBD.tar"));
}

TEST(CacheFileKey, OtherFilesHaveOtherKeys) {
  const std::string file = cache_file_key("release/foo/foo-1.0-1.tar.bz2");
  for (const char* other : {
           "release/foo/foo-1.0-1.tar.bz",
           "release/foo/foo-1.0-1.tar.bz2x",
           "release/foofoo-1.0-1.tar.bz2",
           "release/foo/bar/foo-1.0-1.tar.bz2",
           "release/foo/foo-1.0-1 .tar.bz2",
           "release/foo/foo-1.0-1..tar.bz2",
           ".release/foo/foo-1.0-1.tar.bz2",
           "release/fo o/foo-1.0-1.tar.bz2",
       })
    EXPECT_NE(file, cache_file_key(other)) << other;
  // Letters of code page 1251 that are not one another's other case.
  EXPECT_NE(cache_file_key("\xE0"), cache_file_key("\xC1"));
  EXPECT_NE(cache_file_key("\xBF"), cache_file_key("\xDF"));
}

TEST(RoundsByKey, JobsOfOneKeyAreInRoundsOneAfterTheOther) {
  using Rounds = std::vector<std::vector<size_t>>;
  struct Case {
    std::vector<std::string> keys;
    Rounds rounds;
  } cases[] = {
      {{}, {}},
      {{"a"}, {{0}}},
      {{"a", "b", "c"}, {{0, 1, 2}}},
      {{"a", "a"}, {{0}, {1}}},
      {{"a", "b", "a", "c", "a", "b"}, {{0, 1, 3}, {2, 5}, {4}}},
      {{"b", "a", "a", "a", "b"}, {{0, 1}, {2, 4}, {3}}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& key : c.keys)
      shown += key + " ";
    EXPECT_EQ(c.rounds, rounds_by_key(c.keys)) << shown;
  }
}

} // namespace
