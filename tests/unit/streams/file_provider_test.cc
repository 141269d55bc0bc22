// Native file streams and the "file://" provider on real files.
#include <gtest/gtest.h>

#include <memory>

#include "streams/fixtures.h"
#include "streams/io_stream.h"
#include "streams/io_stream_file.h"

using namespace fixtures;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

std::string url(const std::string& path) {
  return "file://" + path;
}

unsigned long long last_write_time(const std::string& path) {
  // The backup flag is what lets CreateFileA open a directory, and sharing for reading and writing
  // tolerates a stream that still has the file open.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FILETIME time = {0, 0};
  GetFileTime(handle, nullptr, nullptr, &time);
  CloseHandle(handle);
  // Joins the two halves into one count of 100-nanosecond steps.
  return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

} // namespace

TEST(FileRemove, DirectoryIsMovedAsideToTheNextFreeName) {
  TempDir dir;
  std::string d = dir / "D";
  // D is made anew in each round. The first leaves D.old-1 behind, so the second finds that name
  // taken and must go on to D.old-2.
  for (const char* aside : {"D.old-1", "D.old-2"}) {
    CreateDirectoryA(d.c_str(), nullptr);
    write_file(d + "\\inside", "kept");
    CaptureStderr();
    // The result is 1 although D is gone from its place: the directory was renamed with its
    // content, not deleted.
    EXPECT_EQ(io_stream::remove(url(d)), 1);
    EXPECT_EQ(GetCapturedStderr(), "warning: moving directory \"" + d + "\" out of the way.\n");
    EXPECT_FALSE(file_exists(d));
    EXPECT_EQ(read_file(dir / aside + "\\inside"), "kept") << aside;
  }
}

TEST(FileRemove, ReadOnlyFileIsDeletedAndMissingFileFails) {
  TempDir dir;
  write_file(dir / "ro", "x");
  // Windows refuses to delete a file while it is read-only, so remove has to deal with the
  // attribute itself.
  SetFileAttributesA((dir / "ro").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(io_stream::remove(url(dir / "ro")), 0);
  EXPECT_FALSE(file_exists(dir / "ro"));
  EXPECT_EQ(io_stream::remove(url(dir / "ro")), 1);
}

TEST(FileLink, SymlinkFileHoldsMarkerTargetAndZeroWithSystemAttribute) {
  TempDir dir;
  EXPECT_EQ(io_stream::mklink(url(dir / "l"), url("../lib/x"), IO_STREAM_SYMLINK), 0);
  std::string content = read_file(dir / "l");
  // The marker, the eight bytes of the target and the zero byte.
  EXPECT_EQ(content.size(), 19u);
  EXPECT_EQ(content, std::string("!<symlink>../lib/x") + '\0');
  // An exact comparison: apart from the archive bit, which the helper masks out, no other
  // attribute may be set.
  EXPECT_EQ(attributes_of(dir / "l"), DWORD(FILE_ATTRIBUTE_SYSTEM));
}

TEST(FileLink, HardLinksAndExistingNamesFail) {
  TempDir dir;
  write_file(dir / "t", "target");
  // A hard link is refused even though its target exists, and nothing is created under the new
  // name.
  EXPECT_EQ(io_stream::mklink(url(dir / "h"), url(dir / "t"), IO_STREAM_HARDLINK), 1);
  EXPECT_FALSE(file_exists(dir / "h"));
  // The name is taken by a real file, which must survive with its content.
  EXPECT_EQ(io_stream::mklink(url(dir / "t"), url("elsewhere"), IO_STREAM_SYMLINK), 1);
  EXPECT_EQ(read_file(dir / "t"), "target");
}

TEST(FileMakePath, CreatesParentsOrTheDirectory) {
  TempDir dir;
  // PATH_TO_FILE makes only the parents, so a\b appears and c.txt does not; PATH_TO_DIR makes the
  // last part as well. Either slash and a trailing one are accepted. The cases share one directory
  // and their order matters: the last relies on a\b made by the first.
  struct Case {
    path_kind kind;
    std::string path; // relative to the temporary directory, '/' separated
    std::string expect_dir;
    std::string expect_absent;
  } cases[] = {
      {PATH_TO_FILE, "/a/b/c.txt", "a\\b", "a\\b\\c.txt"},
      {PATH_TO_DIR, "/x/y/z", "x\\y\\z", ""},
      {PATH_TO_DIR, "\\m\\n\\", "m\\n", ""},
      {PATH_TO_DIR, "/a/b", "a\\b", ""}, // already there
  };
  for (const Case& c : cases) {
    EXPECT_EQ(io_stream::make_path(c.kind, url(dir.path() + c.path)), 0) << c.path;
    EXPECT_TRUE(dir_exists(dir / c.expect_dir)) << c.path;
    if (!c.expect_absent.empty()) {
      EXPECT_FALSE(file_exists(dir / c.expect_absent)) << c.path;
    }
  }
}

TEST(FileMakePath, FileInTheWayIsReplacedByTheDirectory) {
  TempDir dir;
  CreateDirectoryA((dir / "a").c_str(), nullptr);
  write_file(dir / "a\\b", "in the way");
  // Kept in one variable because the warning must repeat the path exactly as given, mixed slashes
  // included.
  std::string path = dir.path() + "/a/b";
  CaptureStderr();
  EXPECT_EQ(io_stream::make_path(PATH_TO_DIR, url(path)), 0);
  EXPECT_EQ(GetCapturedStderr(),
            "warning: deleting \"" + path + "\" so I can make a directory there\n");
  EXPECT_TRUE(dir_exists(dir / "a\\b"));
}

TEST(FileMakePath, DriveRootParentIsRefused) {
  // The parent here is the drive root, which is refused with either kind of slash. Asked for as a
  // directory, the same root succeeds because it is already there.
  EXPECT_EQ(io_stream::make_path(PATH_TO_FILE, url("C:\\file.txt")), 1);
  EXPECT_EQ(io_stream::make_path(PATH_TO_FILE, url("C:/file.txt")), 1);
  EXPECT_EQ(io_stream::make_path(PATH_TO_DIR, url("C:/")), 0) << "an existing directory";
  EXPECT_EQ(make_native_dirs(false, "plainname"), 0) << "no parent to make";
}

TEST(FileStream, SetModTimeStoresTheEpochPlusOneMillisecond) {
  TempDir dir;
  write_file(dir / "f", "data");
  for (uint32_t t : {0u, 1000000000u}) {
    io_stream_file stream(dir / "f", "rb");
    EXPECT_EQ(stream.set_mod_time(t), 0);
    // A second is 10000000 steps of 100 nanoseconds, and the last 10000 of the constant are the
    // extra millisecond. For 1000000000 the sum is 126444736000010000.
    EXPECT_EQ(last_write_time(dir / "f"), t * 10000000ULL + 116444736000010000ULL) << t;
  }
  EXPECT_EQ(file_time_of(0), 116444736000010000ULL);
  io_stream_file missing(dir / "nope", "");
  EXPECT_EQ(missing.set_mod_time(0), 1);
  io_stream_file no_path("", "");
  EXPECT_EQ(no_path.set_mod_time(0), 1);
}

TEST(FileStream, SetModTimeWorksOnDirectories) {
  TempDir dir;
  io_stream_file stream(dir.path(), "");
  // Windows gives out a directory handle only with the backup flag, so this covers a case that
  // plain files do not. The time is one day after the epoch.
  EXPECT_EQ(stream.set_mod_time(86400), 0);
  EXPECT_EQ(last_write_time(dir.path()), 86400 * 10000000ULL + 116444736000010000ULL);
}

TEST(FileStream, ReadWritePeekSeek) {
  TempDir dir;
  {
    // The inner scope destroys the writer, which closes the file before the reader opens it.
    std::unique_ptr<io_stream> out(io_stream::open(url(dir / "f"), "wb"));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->write("abcdef", 6), 6);
  }
  std::unique_ptr<io_stream> in(io_stream::open(url(dir / "f"), "rb"));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->get_size(), 6u);
  // The stream reports 0 here although the file on disk has a real time.
  EXPECT_EQ(in->get_mod_time(), 0u);
  char buffer[10] = {};
  // Peeking must not move the position: the read that follows starts at "a" again.
  EXPECT_EQ(in->peek(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(in->read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(in->tell(), 4);
  // One byte before the end, so a read of 10 returns 1, and such a short read is no error.
  EXPECT_EQ(in->seek(-1, SEEK_END), 0);
  EXPECT_EQ(in->read(buffer, 10), 1);
  EXPECT_EQ(buffer[0], 'f');
  EXPECT_EQ(in->error(), 0);
}

// A binary reading stream counts its position itself; it must keep to the
// file's position through reads, peeks, seeks and the end, and a text-mode
// stream (whose position is not its count of characters) asks the file.
TEST(FileStream, TellFollowsTheFilePosition) {
  TempDir dir;
  {
    std::unique_ptr<io_stream> out(io_stream::open(url(dir / "f"), "wb"));
    ASSERT_EQ(out->write("ab\r\ncdefgh", 10), 10);
  }
  std::unique_ptr<io_stream> in(io_stream::open(url(dir / "f"), "rb"));
  ASSERT_NE(in, nullptr);
  char buffer[32];
  EXPECT_EQ(in->tell(), 0);
  EXPECT_EQ(in->peek(buffer, 3), 3);
  EXPECT_EQ(in->tell(), 0);
  EXPECT_EQ(in->read(buffer, 4), 4);
  EXPECT_EQ(in->tell(), 4);
  EXPECT_EQ(in->seek(2, SEEK_CUR), 0);
  EXPECT_EQ(in->tell(), 6);
  // Only four bytes remain after position 6. The position must grow by the count returned, giving
  // 10, and not by the 32 asked for.
  EXPECT_EQ(in->read(buffer, sizeof buffer), 4);
  EXPECT_EQ(in->tell(), 10);
  EXPECT_EQ(in->read(buffer, sizeof buffer), 0);
  EXPECT_EQ(in->tell(), 10);
  EXPECT_EQ(in->seek(-3, SEEK_END), 0);
  EXPECT_EQ(in->tell(), 7);
  EXPECT_EQ(in->seek(1, SEEK_SET), 0);
  // A peek straight after a seek must return to the new position 1, not to an earlier one.
  EXPECT_EQ(in->peek(buffer, 2), 2);
  EXPECT_EQ(in->tell(), 1);

  std::unique_ptr<io_stream> text(io_stream::open(url(dir / "f"), "rt"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->read(buffer, 4), 4); // "ab\nc" from five bytes of the file
  EXPECT_EQ(text->tell(), 5);
}

TEST(FileStream, MissingFileAndStreamWithoutFile) {
  TempDir dir;
  EXPECT_EQ(io_stream::open(url(dir / "missing"), "rb"), nullptr);
  // The constructor does not throw when the file cannot be opened; the failure is kept for
  // error(). Opening by URL gives a null pointer instead.
  io_stream_file missing(dir / "missing", "rb");
  EXPECT_EQ(missing.error(), 2);
  io_stream_file none("", "");
  char byte;
  EXPECT_EQ(none.error(), 0);
  EXPECT_EQ(none.read(&byte, 1), 0);
  EXPECT_EQ(none.write("x", 1), 0);
  EXPECT_EQ(none.tell(), 0);
  EXPECT_EQ(none.get_size(), 0u);
  // Seeking fails outright, unlike the reads and writes above, which just transfer nothing. After
  // it error() is no longer 0.
  EXPECT_EQ(none.seek(0, SEEK_SET), -1);
  EXPECT_EQ(none.error(), 9);
}

TEST(FileStream, SizeOfFourGigabytesOrMoreIsZero) {
  TempDir dir;
  // A sparse file of 5 GiB takes no real space.
  HANDLE handle = CreateFileA((dir / "big").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // The high half counts units of 4 GiB and 0x40000000 is 1 GiB, which together make 5 GiB.
  LONG high = 1;
  SetFilePointer(handle, 0x40000000, &high, FILE_BEGIN);
  ASSERT_TRUE(SetEndOfFile(handle));
  CloseHandle(handle);
  io_stream_file big(dir / "big", "");
  // The size must not be cut to its low 32 bits, which would read as 1 GiB. The missing file below
  // also gives 0, so a caller cannot tell the two apart by size.
  EXPECT_EQ(big.get_size(), 0u);
  io_stream_file gone(dir / "gone", "");
  EXPECT_EQ(gone.get_size(), 0u);
}

TEST(DiskUsage, PercentOfTheDisk) {
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(sizeof cwd, cwd);
  int percent = disk_usage_percent(cwd);
  // How full the disk is depends on the machine, so only the range can be checked.
  EXPECT_GE(percent, 0);
  EXPECT_LE(percent, 100);
  EXPECT_EQ(disk_usage_percent(""), 0);
}

TEST(FileMove, RenamesButNotOverAnExistingFile) {
  TempDir dir;
  write_file(dir / "a", "A");
  write_file(dir / "b", "B");
  EXPECT_EQ(io_stream::move(url(dir / "a"), url(dir / "c")), 0);
  EXPECT_EQ(read_file(dir / "c"), "A");
  // The refusal must leave the existing file as it was, which the next check confirms.
  EXPECT_NE(io_stream::move(url(dir / "c"), url(dir / "b")), 0);
  EXPECT_EQ(read_file(dir / "b"), "B");
}
