// How the download step orders and paces its fetches: the file a cache path
// names (the key of its round), the rounds, the server of a site, the wait
// after a busy server's refusal and the connections each server is given.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "install/download_rounds.h"

namespace {

using namespace std::chrono_literals;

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

TEST(ServerOf, SchemeHostAndPortInLowerCase) {
  struct Case {
    const char* site;
    const char* server;
  } cases[] = {
      {"http://Mirror.Example:8080/pub/kartova", "http://mirror.example:8080"},
      {"http://mirror.example", "http://mirror.example"},
      {"ftp://user@ftp.example/pub", "ftp://user@ftp.example"},
      {"https://mirror.example:443/", "https://mirror.example:443"},
      {"http://127.0.0.1:81/a", "http://127.0.0.1:81"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.server, server_of(c.site)) << c.site;
  EXPECT_NE(server_of("http://127.0.0.1:81/a"), server_of("http://127.0.0.1:82/a"));
  EXPECT_NE(server_of("http://h/a"), server_of("ftp://h/a"));
}

TEST(BusyWait, RetryAfterWithinTheCapElseADoublingWait) {
  struct Case {
    int refusals, retry_after_s, cap_ms;
    int wait_ms;
  } cases[] = {
      {1, -1, 60000, 1000},  {2, -1, 60000, 2000},     {3, -1, 60000, 4000},
      {7, -1, 60000, 60000}, {40, -1, 60000, 60000},   {3, -1, 3000, 3000},
      {1, 5, 60000, 5000},   {3, 5, 60000, 5000},      {1, 0, 60000, 0},
      {1, 60, 60000, 60000}, {1, 61, 60000, 60000},    {1, 86400, 60000, 60000},
      {2, 2, 1500, 1500},    {1, 1000000, 2000, 2000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.wait_ms, busy_wait_ms(c.refusals, c.retry_after_s, c.cap_ms))
        << c.refusals << " " << c.retry_after_s << " " << c.cap_ms;
}

// A refusal lowers the server's limit to its other fetches under way, never
// below one nor above what it was; other servers keep theirs.
TEST(ServerSlots, ARefusalLeavesTheServerTheConnectionsItHadRoomFor) {
  struct Case {
    int per_server;
    int under_way; // fetches holding a slot when one of them is refused
    int limit_after;
  } cases[] = {
      {4, 4, 3}, {4, 3, 2}, {4, 2, 1}, {4, 1, 1}, {1, 1, 1}, {16, 5, 4}, {2, 2, 1},
  };
  for (const Case& c : cases) {
    ServerSlots slots(c.per_server);
    for (int i = 0; i < c.under_way; ++i)
      slots.take("http://busy");
    slots.take("http://other");
    EXPECT_EQ(c.limit_after, slots.refused("http://busy")) << c.per_server << " " << c.under_way;
    EXPECT_EQ(c.limit_after, slots.limit("http://busy"));
    EXPECT_EQ(c.per_server, slots.limit("http://other"));
    for (int i = 0; i < c.under_way; ++i)
      slots.give_back("http://busy");
    EXPECT_EQ(0, slots.under_way("http://busy"));
  }
  // A second refusal with more under way than the lowered limit allows (they
  // started before it) does not raise it again.
  ServerSlots slots(4);
  for (int i = 0; i < 4; ++i)
    slots.take("http://busy");
  slots.refused("http://busy");
  slots.give_back("http://busy");
  slots.give_back("http://busy");
  EXPECT_EQ(1, slots.refused("http://busy"));
}

TEST(ServerSlots, AFetchWaitsWhileItsServerIsAtItsLimitAndNotForAnotherServer) {
  ServerSlots slots(2);
  slots.take("http://a");
  slots.take("http://a");
  std::atomic<bool> other_taken{false}, third_taken{false};
  std::thread other([&] {
    ServerSlot slot(slots, "http://b");
    other_taken = true;
  });
  std::thread third([&] {
    ServerSlot slot(slots, "http://a");
    third_taken = true;
  });
  other.join();
  EXPECT_TRUE(other_taken);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(third_taken) << "a third fetch to a server with room for two";
  slots.give_back("http://a");
  third.join();
  EXPECT_TRUE(third_taken);
  EXPECT_EQ(1, slots.under_way("http://a"));
  EXPECT_EQ(0, slots.under_way("http://b"));
}

} // namespace
