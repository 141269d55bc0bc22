#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats_support.h"
#include "streams/archive.h"
#include "streams/archive_tar.h"
#include "streams/compress.h"
#include "streams/fixtures.h"
#include "streams/mount.h"

using namespace fixtures;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// One 512-byte header block.
std::string tar_header(const std::string& name, size_t size, char type,
                       const std::string& link = "", bool gnu = true) {
  char block[512] = {};
  memcpy(block, name.data(), std::min<size_t>(name.size(), 100));
  memcpy(block + 100, "0000644", 7);
  snprintf(block + 124, 12, "%011o", unsigned(size));
  snprintf(block + 136, 12, "%011o", 1000000000u);
  block[156] = type;
  memcpy(block + 157, link.data(), std::min<size_t>(link.size(), 100));
  memcpy(block + 257,
         gnu ? "ustar  \0"
             : "ustar\0"
               "00",
         8);
  memset(block + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : block)
    sum += c;
  snprintf(block + 148, 8, "%06o", sum);
  return std::string(block, 512);
}

std::string padded(const std::string& data) {
  return data + std::string((512 - data.size() % 512) % 512, '\0');
}

std::string tar_member(const std::string& name, const std::string& data, char type = '0',
                       const std::string& link = "") {
  return tar_header(name, data.size(), type, link) + padded(data);
}

// A GNU long-name record whose size field says `declared`.
std::string long_name_record(const std::string& bytes, size_t declared, char type = 'L') {
  return tar_header("././@LongLink", declared, type) + padded(bytes);
}

const std::string tar_end(1024, '\0');

std::unique_ptr<archive> tar_of(const std::string& bytes) {
  io_stream* inner = memory_of(bytes);
  archive* tar = open_archive(inner);
  if (!tar)
    delete inner;
  return std::unique_ptr<archive>(tar);
}

struct extraction {
  std::vector<std::string> names;
  std::vector<int> results;
};

extraction extract_all(archive* tar, const std::string& prefix_url,
                       const std::string& prefix_path) {
  extraction done;
  for (std::string name; !(name = tar->next_member_name()).empty();) {
    done.names.push_back(name);
    done.results.push_back(extract_member(tar, prefix_url, prefix_path, ""));
  }
  return done;
}

std::string slashes(std::string path) {
  for (char& c : path)
    if (c == '\\')
      c = '/';
  return path;
}

std::string listing(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& name : names)
    all += name + "\n";
  return all;
}

const std::string long_dir = "deep/" + std::string(60, 'd') + "/" + std::string(60, 'e') + "/";

// An installation root of its own: "/" is mounted on dir/root.
class RootFixture : public ::testing::Test {
protected:
  void SetUp() override {
    root = slashes(dir / "root");
    CreateDirectoryA(root.c_str(), nullptr);
    add_mount("/", root, false, false);
  }
  TempDir dir;
  PrivateMounts mounts;
  std::string root;
};

} // namespace

class GnuTarArchives : public RootFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(GnuTarArchives, ExtractEveryKindOfMember) {
  std::string file = fixture_dir() + "/" + GetParam();
  io_stream* raw = io_stream::open("file://" + file, "rb");
  ASSERT_NE(raw, nullptr) << file;
  io_stream* data = compress::decompress(raw);
  bool compressed = std::string(GetParam()).find(".tar.") != std::string::npos;
  EXPECT_EQ(data != nullptr, compressed);
  std::unique_ptr<archive> tar(open_archive(data ? data : raw));
  ASSERT_TRUE(tar);

  CaptureStderr();
  extraction done = extract_all(tar.get(), "frxfile://", "/");
  EXPECT_EQ(GetCapturedStderr(), "warning: not extracting special file usr/fifo\n");
  for (size_t i = 0; i < done.results.size(); ++i)
    EXPECT_EQ(done.results[i], 0) << done.names[i];

  bool gnu = std::string(GetParam()).rfind("gnu", 0) == 0;
  std::string expected = "deep/\n"
                         "deep/" +
                         std::string(60, 'd') + "/\n" + long_dir + "\n" + long_dir +
                         "file.txt\n"
                         "etc/\netc/empty-dir/\n"
                         "usr/\nusr/bin/\nusr/bin/a\nusr/bin/b\nusr/bin/libx.dll\n" +
                         (gnu ? "usr/bin/longlink\n" : "") +
                         "usr/lib/\nusr/lib/big.dat\nusr/lib/libx.dll\n"
                         "usr/share/\nusr/share/doc/\nusr/share/doc/readme\nusr/share/empty\n";
  EXPECT_EQ(list_tree(root), expected);

  std::string tree = fixture_dir() + "/tree/";
  for (const char* name : {"usr/bin/a", "usr/share/doc/readme", "usr/share/empty",
                           "usr/lib/big.dat", "usr/lib/libx.dll"})
    EXPECT_TRUE(native_file(root + "/" + name) == native_file(tree + name)) << name;
  EXPECT_EQ(native_file(root + "/" + long_dir + "file.txt"), "far away\n");
  EXPECT_EQ(native_file(root + "/usr/bin/b"), native_file(tree + "usr/bin/a")) << "hard link";
  EXPECT_EQ(native_file(root + "/usr/bin/libx.dll"),
            std::string("!<symlink>../lib/libx.dll") + '\0');
  if (gnu) {
    EXPECT_EQ(native_file(root + "/usr/bin/longlink"),
              "!<symlink>../../" + long_dir + "file.txt" + '\0');
  }

  WIN32_FILE_ATTRIBUTE_DATA info;
  ASSERT_TRUE(
      GetFileAttributesExA((root + "/usr/lib/big.dat").c_str(), GetFileExInfoStandard, &info));
  unsigned long long ticks = (unsigned long long)info.ftLastWriteTime.dwHighDateTime << 32 |
                             info.ftLastWriteTime.dwLowDateTime;
  EXPECT_EQ((ticks - 116444736000000000ull) / 10000000ull, 1000000000ull) << "member mtime";
}

INSTANTIATE_TEST_SUITE_P(Formats, GnuTarArchives,
                         ::testing::Values("gnu.tar", "gnu.tar.gz", "gnu.tar.bz2", "ustar.tar",
                                           "ustar.tar.gz", "ustar.tar.bz2"));

TEST(TarReader, RecognisesGnuAndPosixMagicOnly) {
  std::string member = tar_member("a", "x");
  EXPECT_TRUE(tar_of(member + tar_end));
  EXPECT_TRUE(tar_of(tar_header("a", 0, '0', "", false) + tar_end));
  std::string old_style = member;
  memset(&old_style[257], 0, 8);
  EXPECT_FALSE(tar_of(old_style + tar_end));
  EXPECT_FALSE(tar_of(""));
  EXPECT_FALSE(tar_of(member.substr(0, 200)));
  // Plain data is not taken for a tar file.
  io_stream* text = io_stream::open("file://" + fixture_dir() + "/plain.txt", "rb");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(open_archive(text), nullptr);
  delete text;
}

TEST(TarReader, LongNameRecordsUpToTheLimit) {
  std::string name259 = std::string(255, 'n') + ".txt";
  std::string name260 = std::string(256, 'm') + ".txt";
  std::string name261 = std::string(257, 'o') + ".txt";
  std::string bytes = long_name_record(name259 + '\0', 260) + tar_member("trunc", "one") +
                      long_name_record(name260, 260) + tar_member("trunc", "two") +
                      long_name_record(name261, 261) + tar_member("trunc", "three") +
                      tar_member("after", "four") + tar_end;
  std::unique_ptr<archive> tar = tar_of(bytes);
  ASSERT_TRUE(tar);
  CaptureStderr();
  std::vector<std::string> names;
  std::string data;
  for (std::string name; !(name = tar->next_member_name()).empty();) {
    names.push_back(name);
    std::unique_ptr<io_stream> member(tar->open_member());
    data += read_all(member.get()) + ";";
  }
  EXPECT_EQ(GetCapturedStderr(), "error: long file name exceeds 260 characters\n");
  EXPECT_EQ(listing(names), listing({name259, name260, "after"}));
  EXPECT_EQ(data, "one;two;four;");
}

TEST(TarReader, LongLinkNames) {
  std::string target = "../" + std::string(150, 't') + "/x.dll";
  std::unique_ptr<archive> tar =
      tar_of(long_name_record(target + '\0', target.size() + 1, 'K') +
             long_name_record(long_dir + "link\0", long_dir.size() + 5) +
             tar_header("short", 0, '2', "ignored") + tar_member("plain", "p") + tar_end);
  ASSERT_TRUE(tar);
  EXPECT_EQ(tar->next_member_name(), long_dir + "link");
  EXPECT_EQ(tar->next_member_type(), int(member_symlink));
  EXPECT_EQ(tar->link_target(), target);
  tar->skip_member();
  EXPECT_EQ(tar->next_member_name(), "plain");
  EXPECT_EQ(tar->link_target(), "");
}

TEST(TarReader, SkipsSpecialAndUnknownMembers) {
  std::unique_ptr<archive> tar =
      tar_of(tar_header("dev/fifo", 0, '6') + tar_header("dev/null", 0, '3') +
             tar_member("odd", pattern(1500), 'x') + tar_member("kept", "k") + tar_end);
  ASSERT_TRUE(tar);
  CaptureStderr();
  EXPECT_EQ(tar->next_member_name(), "kept");
  EXPECT_EQ(GetCapturedStderr(), "warning: not extracting special file dev/fifo\n"
                                 "warning: not extracting special file dev/null\n"
                                 "error: unknown (or unsupported) file type `x'\n");
  std::unique_ptr<io_stream> member(tar->open_member());
  EXPECT_EQ(read_all(member.get()), "k");
  member.reset();
  EXPECT_EQ(tar->next_member_name(), "");
}

TEST(TarReader, PaddingAndEmptyMembers) {
  std::string exact = pattern(1024, 3);
  std::unique_ptr<archive> tar = tar_of(tar_member("exact", exact) + tar_member("empty", "") +
                                        tar_member("odd", pattern(513, 4)) + tar_end);
  ASSERT_TRUE(tar);
  std::vector<std::string> names;
  for (std::string name; !(name = tar->next_member_name()).empty();) {
    names.push_back(name);
    std::unique_ptr<io_stream> member(tar->open_member());
    EXPECT_EQ(member->get_size(), name == "exact" ? 1024u : name == "odd" ? 513u : 0u);
    std::string data = read_all(member.get(), 512);
    EXPECT_EQ(data, name == "exact" ? exact : name == "odd" ? pattern(513, 4) : "");
    EXPECT_EQ(member->get_mod_time(), 1000000000u);
  }
  EXPECT_EQ(listing(names), "exact\nempty\nodd\n");
}

TEST(TarReader, UnreadMemberDataIsSkipped) {
  std::unique_ptr<archive> tar =
      tar_of(tar_member("big", pattern(40000)) + tar_member("next", "n") + tar_end);
  ASSERT_TRUE(tar);
  EXPECT_EQ(tar->next_member_name(), "big");
  {
    std::unique_ptr<io_stream> member(tar->open_member());
    char buffer[1024];
    EXPECT_EQ(member->read(buffer, sizeof buffer), 1024);
  }
  EXPECT_EQ(tar->next_member_name(), "next");
}

TEST_F(RootFixture, TruncatedArchivesEndAndFailTheCutMember) {
  std::string whole = tar_member("usr/a", "complete") + tar_member("usr/b", pattern(5000)) +
                      tar_member("usr/c", "never") + tar_end;
  std::unique_ptr<archive> tar = tar_of(whole.substr(0, 1024 + 512 + 2000));
  ASSERT_TRUE(tar);
  LogWatch watch;
  extraction done = extract_all(tar.get(), "frxfile://", "/");
  EXPECT_EQ(listing(done.names), "usr/a\nusr/b\n");
  EXPECT_EQ(done.results, (std::vector<int>{0, 1}));
  EXPECT_EQ(watch.count_containing("Failed to output frxfile:///usr/b"), 1);
  EXPECT_EQ(list_tree(root), "usr/\nusr/a\n");
  // A header cut short ends the archive too.
  tar = tar_of(whole.substr(0, 1024 + 300));
  ASSERT_TRUE(tar);
  EXPECT_EQ(tar->next_member_name(), "usr/a");
  tar->skip_member();
  EXPECT_EQ(tar->next_member_name(), "");
}

TEST_F(RootFixture, DirectoriesLinksAndReplacedFiles) {
  write_file(root + "/old.txt", "previous content that is longer");
  std::unique_ptr<archive> tar =
      tar_of(tar_header("usr/share/", 0, '5') + tar_member("old.txt", "new") +
             tar_member("usr/bin/a", "binary") + tar_header("usr/bin/b", 0, '1', "usr/bin/a") +
             tar_header("usr/bin/l", 0, '2', "../lib/libx.dll") +
             tar_header("usr/bin/m", 0, '1', "usr/bin/missing") + tar_end);
  ASSERT_TRUE(tar);
  extraction done = extract_all(tar.get(), "frxfile://", "/");
  EXPECT_EQ(done.results, (std::vector<int>{0, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(dir_exists(root + "/usr/share"));
  EXPECT_EQ(native_file(root + "/old.txt"), "new");
  EXPECT_EQ(native_file(root + "/usr/bin/b"), "binary");
  EXPECT_EQ(native_file(root + "/usr/bin/l"), std::string("!<symlink>../lib/libx.dll") + '\0');
  EXPECT_FALSE(file_exists(root + "/usr/bin/m"));
}

TEST_F(RootFixture, FileInUseCanBeRetriedWithTheSameMember) {
  std::unique_ptr<archive> tar =
      tar_of(tar_member("busy.dll", pattern(20000)) + tar_member("next", "n") + tar_end);
  ASSERT_TRUE(tar);
  write_file(root + "/busy.dll", "old");
  HANDLE held = CreateFileA((root + "/busy.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  LogWatch watch;
  EXPECT_EQ(tar->next_member_name(), "busy.dll");
  EXPECT_EQ(extract_member(tar.get(), "frxfile://", "/", ""), 1);
  EXPECT_EQ(watch.count_containing("Failed to open frxfile:///busy.dll for writing."), 1);
  EXPECT_EQ(extract_member(tar.get(), "frxfile://", "/", ".new"), 0) << "member still current";
  CloseHandle(held);
  EXPECT_EQ(native_file(root + "/busy.dll.new"), pattern(20000));
  EXPECT_EQ(tar->next_member_name(), "next");
}

TEST(PathSafety, MemberNamesAndTargets) {
  for (const char* name : {"usr/bin/a", "./usr/x", "a..b/c", "...x", ".hidden/..x"})
    EXPECT_TRUE(member_path_is_safe(name)) << name;
  for (const char* name :
       {"../x", "a/../../x", "a/..", "..", "/etc/passwd", "\\x", "C:/x", "c:x",
        "\\\\server\\share\\x", "//server/share/x", "a\\..\\..\\x", "a/.. /x", "a/..../x"})
    EXPECT_FALSE(member_path_is_safe(name)) << name;

  EXPECT_TRUE(symlink_target_is_safe("usr/bin/l", "../lib/libx.dll"));
  EXPECT_TRUE(symlink_target_is_safe("usr/bin/l", "/usr/lib/libx.dll"));
  EXPECT_TRUE(symlink_target_is_safe("usr/bin/l", "x/../../y"));
  EXPECT_FALSE(symlink_target_is_safe("usr/bin/l", "../../../y"));
  EXPECT_FALSE(symlink_target_is_safe("l", "../y"));
  EXPECT_FALSE(symlink_target_is_safe("usr/l", "/../y"));
  EXPECT_FALSE(symlink_target_is_safe("usr/l", "C:/Windows"));
  EXPECT_FALSE(symlink_target_is_safe("usr/l", "//server/share"));
}

TEST(PathSafety, EscapingMembersLeaveNothingOutside) {
  TempDir sandbox;
  std::string dest = slashes(sandbox / "dest");
  CreateDirectoryA(dest.c_str(), nullptr);
  write_file(sandbox / "secret", "secret");
  std::string drive_path = slashes(sandbox / "drive.txt");
  std::string unc_path = "\\\\?\\" + (sandbox / "unc.txt");
  const struct {
    std::string header;
    std::string name;
  } cases[] = {
      {tar_member("../up.txt", "x"), "../up.txt"},
      {tar_member("a/../../up2.txt", "x"), "a/../../up2.txt"},
      {tar_member("..\\up3.txt", "x"), "..\\up3.txt"},
      {tar_member(drive_path, "x"), drive_path},
      {tar_member(unc_path, "x"), unc_path},
      {tar_member("/abs.txt", "x"), "/abs.txt"},
      {tar_header("../updir/", 0, '5'), "../updir/"},
      {tar_header("up-sym", 0, '2', "../../secret"), "up-sym"},
      {tar_header("up-hard", 0, '1', "../secret"), "up-hard"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<archive> tar = tar_of(c.header + tar_member("fine.txt", "fine") + tar_end);
    ASSERT_TRUE(tar);
    LogWatch watch;
    EXPECT_EQ(tar->next_member_name(), c.name);
    EXPECT_EQ(extract_member(tar.get(), "file://", dest + "/", ""), 1) << c.name;
    EXPECT_EQ(watch.count_containing("Not extracting archive member " + c.name + ": its "), 1)
        << c.name;
    // Retries of the refused member fail the same way and consume nothing.
    EXPECT_EQ(extract_member(tar.get(), "file://", dest + "/", ".new"), 1);
    EXPECT_EQ(tar->next_member_name(), "fine.txt");
    EXPECT_EQ(extract_member(tar.get(), "file://", dest + "/", ""), 0);
    EXPECT_EQ(list_tree(slashes(sandbox.path())), "dest/\ndest/fine.txt\nsecret\n") << c.name;
    remove_tree(dest + "/fine.txt");
  }
}

TEST_F(RootFixture, HardLinkOutsideTheRootIsNotCopied) {
  write_file(dir / "secret", "secret");
  std::unique_ptr<archive> tar =
      tar_of(tar_header("stolen", 0, '1', "../secret") + tar_header("ok", 0, '2', "x") + tar_end);
  ASSERT_TRUE(tar);
  extraction done = extract_all(tar.get(), "frxfile://", "/");
  EXPECT_EQ(done.results, (std::vector<int>{1, 0}));
  EXPECT_EQ(list_tree(root), "ok\n");
}
