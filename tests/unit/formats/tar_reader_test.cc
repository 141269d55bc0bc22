// The tar reader and the member path checks on archives built in memory
// (no files, no mount table).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats_support.h"
#include "streams/archive.h"
#include "streams/archive_tar.h"
#include "streams/path_parts.h"
#include "tar_builders.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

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

// Names up to the longest path the system takes; one beyond it is skipped
// with the member it names.
TEST(TarReader, LongNameRecordsUpToTheLimit) {
  const size_t limit = 32767;
  std::string name300 = std::string(296, 'n') + ".txt";
  std::string at_limit = std::string(limit - 4, 'm') + ".txt";
  std::string beyond = std::string(limit - 3, 'o') + ".txt";
  std::string bytes = long_name_record(name300 + '\0', name300.size() + 1) +
                      tar_member("trunc", "one") + long_name_record(at_limit, limit) +
                      tar_member("trunc", "two") + long_name_record(beyond, limit + 1) +
                      tar_member("trunc", "three") + tar_member("after", "four") + tar_end;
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
  EXPECT_EQ(GetCapturedStderr(), "error: long file name exceeds 32767 characters\n");
  EXPECT_EQ(listing(names), listing({name300, at_limit, "after"}));
  EXPECT_EQ(data, "one;two;four;");
}

// A ustar path split into prefix and name (up to 155 + 1 + 100 characters).
TEST(TarReader, UstarPrefixAndName) {
  std::string prefix(155, 'p'), name(100, 'q');
  std::string header = tar_header(name, 1, '0', "", false);
  memcpy(&header[345], prefix.data(), prefix.size());
  std::unique_ptr<archive> tar = tar_of(header + padded("x") + tar_end);
  ASSERT_TRUE(tar);
  EXPECT_EQ(tar->next_member_name(), prefix + "/" + name);
}

TEST(TarReader, LongLinkNames) {
  std::string target = "../" + std::string(150, 't') + "/x.dll";
  // The K record replaces the link target and the L record the name of the header that follows
  // them both. The literal "link\0" is appended only up to its NUL, so the fifth declared byte
  // comes from the zero padding.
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
  // The long target belonged to the previous member alone and must not carry over.
  EXPECT_EQ(tar->link_target(), "");
}

// One next_member_name call has to pass three members. The last of them holds 1500 bytes, so the
// reader must also step over three data blocks to find the header of "kept".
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

// Sizes around the 512-byte block: 1024 fills two blocks with no padding, 0 has no data block, and
// 513 takes two with 511 bytes of padding. A wrong step would misplace the next header.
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

// 40000 bytes occupy 79 blocks, or 40448 bytes. After 1024 are read, the reader itself must pass
// the other 39424, padding included, before it finds "next".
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

TEST(PathSafety, MemberNamesAndTargets) {
  for (const char* name : {"usr/bin/a", "./usr/x", "a..b/c", "...x", ".hidden/..x"})
    EXPECT_TRUE(member_path_is_safe(name)) << name;
  for (const char* name :
       {"../x", "a/../../x", "a/..", "..", "/etc/passwd", "\\x", "C:/x", "c:x",
        "\\\\server\\share\\x", "//server/share/x", "a\\..\\..\\x", "a/.. /x", "a/..../x",
        "usr/NUL.txt", "con/x", "usr/share/aux", "usr/a\nb", "tab\there", "\x1f"})
    EXPECT_FALSE(member_path_is_safe(name)) << name;
  for (const char* streamed : {"usr/a:b", "usr:/x"}) // a ':' past the drive
    EXPECT_FALSE(member_path_is_safe(streamed)) << streamed;

  EXPECT_TRUE(symlink_target_is_safe("usr/bin/l", "../lib/libx.dll"));
  EXPECT_TRUE(symlink_target_is_safe("usr/bin/l", "/usr/lib/libx.dll"));
  EXPECT_TRUE(symlink_target_is_safe("usr/bin/l", "x/../../y"));
  EXPECT_FALSE(symlink_target_is_safe("usr/bin/l", "../../../y"));
  EXPECT_FALSE(symlink_target_is_safe("l", "../y"));
  EXPECT_FALSE(symlink_target_is_safe("usr/l", "/../y"));
  EXPECT_FALSE(symlink_target_is_safe("usr/l", "C:/Windows"));
  EXPECT_FALSE(symlink_target_is_safe("usr/l", "//server/share"));
}

// Path parts Windows opens as devices; names that only look like them are
// files. Both the catalogue's archive paths and the archive members are
// checked with this one table's predicate.
TEST(PathSafety, DeviceNames) {
  for (const char* part :
       {"CON",         "con",         "Con",     "prn",       "AUX",         "nul",
        "NUL.txt",     "nul.tar.bz2", "con.",    "con ",      "con . ",      "nul .txt",
        "aux:stream",  "COM1",        "com9",    "lpt1",      "LPT9.log",    "conin$",
        "CONOUT$.txt", "com\xB9",     "LPT\xB2", "com\xB3.x", "com\xC2\xB9", "lpt\xC2\xB3"})
    EXPECT_TRUE(is_device_name(part)) << part;
  for (const char* part : {"",       "co",    "cons",    "console",        "nul1",  "connul",
                           " con",   "xcon",  "com",     "com0",           "lpt0",  "com10",
                           "lpt",    "comx",  "com\xB4", "com\xC2\xB4",    "conin", "conin$x",
                           "clock$", "a.con", "con_x",   "nul-1.0.tar.bz2"})
    EXPECT_FALSE(is_device_name(part)) << part;

  EXPECT_EQ(device_part("release/con/x-1.0-1.tar.bz2"), "con");
  EXPECT_EQ(device_part("release\\x\\Aux.tar.gz"), "Aux.tar.gz");
  EXPECT_EQ(device_part("com1"), "com1");
  // The longest stems, in the middle of a path and last.
  EXPECT_EQ(device_part("release/CONOUT$/x-1.0-1.tar.bz2"), "CONOUT$");
  EXPECT_EQ(device_part("release\\x\\conout$.tar.gz"), "conout$.tar.gz");
  EXPECT_EQ(device_part("release/conin$ .x/y"), "conin$ .x");
  EXPECT_EQ(device_part("release/console/x-1.0-1.tar.bz2"), "");
}

TEST(TarReader, EndBlocksAloneOpenAsAnEmptyPackageArchive) {
  std::unique_ptr<io_stream> inner(memory_of(tar_end));
  EXPECT_EQ(open_archive(inner.get()), nullptr) << "the reader itself wants the magic";
  // The same stream is passed on after open_archive gave up on it, so a failed attempt must leave
  // its data readable. release() hands over ownership.
  std::unique_ptr<archive> empty(open_archive_or_empty(inner.release()));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->next_member_name(), "");
  EXPECT_EQ(empty->next_member_name(), "");

  std::unique_ptr<archive> tar(open_archive_or_empty(memory_of(tar_member("a", "x") + tar_end)));
  ASSERT_TRUE(tar);
  EXPECT_EQ(tar->next_member_name(), "a");
  // Anything else without the magic, a short zero block included, is no tar.
  for (const std::string& bytes : {std::string(511, '\0'), std::string(""), std::string(1024, 'x'),
                                   std::string(511, '\0') + "x" + std::string(512, '\0')}) {
    // The last case has 1024 bytes whose first block ends in an x, so length alone does not pass.
    // On null the stream is still the caller's to delete.
    io_stream* other = memory_of(bytes);
    EXPECT_EQ(open_archive_or_empty(other), nullptr) << bytes.size();
    delete other;
  }
}
