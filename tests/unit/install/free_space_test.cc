// What the free-space checks count: archives unpacked in whole clusters,
// sizes shown in megabytes, and the drive of a path not made yet.
#include <gtest/gtest.h>

#include <zlib.h>

#include "formats/tar_builders.h"
#include "install/free_space.h"
#include "support/temp_dir.h"

namespace {

const uint64_t cluster = 4096;

std::string gzipped(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = uInt(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = uInt(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

} // namespace

TEST(FreeSpace, UnpackedArchivesCountWholeClustersPerFile) {
  TempDir dir("free_space");
  const std::string end(1024, '\0');
  struct Case {
    const char* what;
    std::string tar;
    uint64_t space;
  } cases[] = {
      {"one byte", tar_member("a", "x") + end, cluster},
      {"one byte over a cluster", tar_member("a", std::string(cluster + 1, 'y')) + end,
       2 * cluster},
      {"an empty file", tar_member("a", "") + end, cluster},
      {"a directory", tar_header("usr/", 0, '5') + end, 0},
      {"a symlink file", tar_header("l", 0, '2', "target") + end, cluster},
      {"a hard link, made as a copy",
       tar_member("usr/f", std::string(10000, 'z')) + tar_header("usr/g", 0, '1', "usr/f") + end,
       6 * cluster},
      {"nothing but the end", end, 0},
  };
  for (const Case& c : cases) {
    for (bool compressed : {false, true}) {
      std::string path = dir.file(compressed ? "a.tar.gz" : "a.tar");
      write_file(path, compressed ? gzipped(c.tar) : c.tar);
      EXPECT_EQ(unpacked_space("file://" + path, cluster), c.space)
          << c.what << (compressed ? " (gzip)" : "");
    }
  }
  write_file(dir.file("plain.txt"), "not an archive");
  EXPECT_EQ(unpacked_space("file://" + dir.file("plain.txt"), cluster), 0u);
  EXPECT_EQ(unpacked_space("file://" + dir.file("missing.tar"), cluster), 0u);
}

TEST(FreeSpace, MegabytesWithOneDecimalRoundedEachWay) {
  const uint64_t mib = 1024 * 1024;
  struct {
    uint64_t bytes;
    bool up;
    const char* text;
  } cases[] = {{0, true, "0,0"},
               {1, true, "0,1"},
               {1, false, "0,0"},
               {5 * mib, true, "5,0"},
               {5 * mib + 1, true, "5,1"},
               {5 * mib + 1, false, "5,0"},
               {mib * 39 / 10 + 1, false, "3,9"},
               {mib * 39 / 10, false, "3,8"},
               {uint64_t(12) << 30, false, "12288,0"}};
  for (const auto& c : cases)
    EXPECT_EQ(megabytes(c.bytes, c.up), c.text) << c.bytes << (c.up ? " up" : " down");
}

TEST(FreeSpace, DriveOfAPathNotMadeYet) {
  TempDir dir("free_space_drive");
  DriveSpace space = drive_space(dir.file("cache\\site\\release"));
  ASSERT_TRUE(space.known);
  EXPECT_EQ(space.drive, dir.path().substr(0, 2));
  EXPECT_GT(space.free, 0u);
  EXPECT_GT(space.cluster, 0u);
  EXPECT_EQ(in_clusters(1, space.cluster), space.cluster);
}
