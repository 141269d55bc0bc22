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
#include "tar_builders.h"

using namespace fixtures;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Both vectors grow together, so one index gives a member's name and its result.
struct extraction {
  std::vector<std::string> names;
  std::vector<int> results;
};

// Walks the archive until the empty name that marks its end. A failed link is handed out again by
// next_member_name, so without the skip the loop could meet the same member for ever.
extraction extract_all(archive* tar, const std::string& prefix_url,
                       const std::string& prefix_path) {
  extraction done;
  for (std::string name; !(name = tar->next_member_name()).empty();) {
    done.names.push_back(name);
    done.results.push_back(extract_member(tar, prefix_url, prefix_path, ""));
    if (done.results.back())
      tar->skip_member(); // as the installer does when it gives up on a member
  }
  return done;
}

std::string slashes(std::string path) {
  for (char& c : path)
    if (c == '\\')
      c = '/';
  return path;
}

// An installation root of its own: "/" is mounted on dir/root.
class RootFixture : public ::testing::Test {
protected:
  void SetUp() override {
    root = slashes(dir / "root");
    CreateDirectoryA(root.c_str(), nullptr);
    add_mount("/", root, false, false);
  }
  // Members are destroyed in reverse order, so the mounts go before the directory they point into.
  TempDir dir;
  PrivateMounts mounts;
  std::string root;
};

} // namespace

// The parameter is a fixture file name, and the test takes its expectations from it: ".tar." in
// the middle means compressed, a "gnu" prefix means the long symlink is present.
class GnuTarArchives : public RootFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(GnuTarArchives, ExtractEveryKindOfMember) {
  std::string file = fixture_dir() + "/" + GetParam();
  io_stream* raw = io_stream::open("file://" + file, "rb");
  ASSERT_NE(raw, nullptr) << file;
  // Null means the data is not compressed; raw then still belongs to this test and is given to
  // open_archive itself.
  io_stream* data = compress::decompress(raw);
  bool compressed = std::string(GetParam()).find(".tar.") != std::string::npos;
  EXPECT_EQ(data != nullptr, compressed);
  std::unique_ptr<archive> tar(open_archive(data ? data : raw));
  ASSERT_TRUE(tar);

  CaptureStderr();
  extraction done = extract_all(tar.get(), "frxfile://", "/");
  // The fifo is passed over inside next_member_name, so it has no entry in done.
  EXPECT_EQ(GetCapturedStderr(), "warning: not extracting special file usr/fifo\n");
  for (size_t i = 0; i < done.results.size(); ++i)
    EXPECT_EQ(done.results[i], 0) << done.names[i];

  bool gnu = std::string(GetParam()).rfind("gnu", 0) == 0;
  // usr/bin/longlink has a 141-character target. The ustar link field holds 100, so only the GNU
  // archives carry it.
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
  // Comparing inside EXPECT_TRUE prints the name on a mismatch, not the contents of big.dat.
  for (const char* name : {"usr/bin/a", "usr/share/doc/readme", "usr/share/empty",
                           "usr/lib/big.dat", "usr/lib/libx.dll"})
    EXPECT_TRUE(native_file(root + "/" + name) == native_file(tree + name)) << name;
  EXPECT_EQ(native_file(root + "/" + long_dir + "file.txt"), "far away\n");
  EXPECT_EQ(native_file(root + "/usr/bin/b"), native_file(tree + "usr/bin/a")) << "hard link";
  // A symlink is stored as a file: the marker, the target and a closing NUL. The NUL is added as a
  // char because one inside a literal would end the text there.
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
  // FILETIME counts 100 ns ticks from an earlier epoch; the subtraction moves to the Unix epoch
  // and the division drops fractions of a second.
  EXPECT_EQ((ticks - 116444736000000000ull) / 10000000ull, 1000000000ull) << "member mtime";
}

INSTANTIATE_TEST_SUITE_P(Formats, GnuTarArchives,
                         ::testing::Values("gnu.tar", "gnu.tar.gz", "gnu.tar.bz2", "ustar.tar",
                                           "ustar.tar.gz", "ustar.tar.bz2"));

// Members whose path in the root passes MAX_PATH, by GNU long names and by
// a ustar prefix: made, written, linked and listed where they belong; a name
// beyond what the system takes is left out with a log line.
TEST_F(RootFixture, ExtractsPathsBeyondMaxPath) {
  const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e') + "/";
  const std::string file = deep + std::string(60, 'f') + ".txt";
  const std::string copy = deep + "copy-" + std::string(60, 'c');
  const std::string prefix(150, 'p'), name(95, 'n');
  std::string ustar = tar_header(name, 5, '0', "", false);
  memcpy(&ustar[345], prefix.data(), prefix.size());
  const std::string too_long(32768, 'x');
  std::string bytes =
      long_name_record(deep + '\0', deep.size() + 1) + tar_header("d", 0, '5') +
      long_name_record(file + '\0', file.size() + 1) + tar_member("f", "deep data") +
      long_name_record(file + '\0', file.size() + 1, 'K') +
      long_name_record(copy + '\0', copy.size() + 1) + tar_header("c", 0, '1', "ignored") + ustar +
      padded("ustar") + long_name_record(too_long, too_long.size()) + tar_member("x", "lost") +
      tar_end;
  std::unique_ptr<archive> tar = tar_of(bytes);
  ASSERT_TRUE(tar);
  LogWatch watch;
  CaptureStderr();
  extraction done = extract_all(tar.get(), "frxfile://", "/");
  GetCapturedStderr();
  EXPECT_EQ(listing(done.names), listing({deep, file, copy, prefix + "/" + name}));
  EXPECT_EQ(done.results, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_GT((root + "/" + file).size(), size_t(MAX_PATH));
  auto content = [&](const std::string& path) {
    std::string data;
    if (FILE* in = _wfopen(long_form(root + "/" + path).c_str(), L"rb")) {
      char buffer[64];
      data.assign(buffer, fread(buffer, 1, sizeof buffer, in));
      fclose(in);
    }
    return data;
  };
  EXPECT_EQ(content(file), "deep data");
  EXPECT_EQ(content(copy), "deep data");
  EXPECT_EQ(content(prefix + "/" + name), "ustar");
  EXPECT_EQ(list_tree(root), listing({std::string(120, 'd') + "/", deep, copy, file, prefix + "/",
                                      prefix + "/" + name}));
  EXPECT_EQ(watch.count_containing("its long file name of 32768 characters exceeds 32767"), 1);
}

TEST_F(RootFixture, TruncatedArchivesEndAndFailTheCutMember) {
  std::string whole = tar_member("usr/a", "complete") + tar_member("usr/b", pattern(5000)) +
                      tar_member("usr/c", "never") + tar_end;
  // usr/a takes 1024 bytes with its header and the header of usr/b 512, so the cut leaves 2000 of
  // its 5000 data bytes.
  std::unique_ptr<archive> tar = tar_of(whole.substr(0, 1024 + 512 + 2000));
  ASSERT_TRUE(tar);
  LogWatch watch;
  extraction done = extract_all(tar.get(), "frxfile://", "/");
  EXPECT_EQ(listing(done.names), "usr/a\nusr/b\n");
  EXPECT_EQ(done.results, (std::vector<int>{0, 1}));
  EXPECT_EQ(watch.count_containing("Failed to output frxfile:///usr/b"), 1);
  // The partly written usr/b must be gone, not left short.
  EXPECT_EQ(list_tree(root), "usr/\nusr/a\n");
  // A header cut short ends the archive too.
  tar = tar_of(whole.substr(0, 1024 + 300));
  ASSERT_TRUE(tar);
  EXPECT_EQ(tar->next_member_name(), "usr/a");
  tar->skip_member();
  EXPECT_EQ(tar->next_member_name(), "");
}

TEST_F(RootFixture, DirectoriesLinksAndReplacedFiles) {
  // If the file were overwritten without being cut to its new length, it would read "newvious
  // content" and so on.
  write_file(root + "/old.txt", "previous content that is longer");
  std::unique_ptr<archive> tar =
      tar_of(tar_header("usr/share/", 0, '5') + tar_member("old.txt", "new") +
             tar_member("usr/bin/a", "binary") + tar_header("usr/bin/b", 0, '1', "usr/bin/a") +
             tar_header("usr/bin/l", 0, '2', "../lib/libx.dll") +
             tar_header("usr/bin/m", 0, '1', "usr/bin/missing") + tar_end);
  ASSERT_TRUE(tar);
  extraction done = extract_all(tar.get(), "frxfile://", "/");
  // The symlink succeeds although its target does not exist, since only its text is stored. The
  // hard link needs a file to take its content from, so usr/bin/m fails.
  EXPECT_EQ(done.results, (std::vector<int>{0, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(dir_exists(root + "/usr/share"));
  EXPECT_EQ(native_file(root + "/old.txt"), "new");
  EXPECT_EQ(native_file(root + "/usr/bin/b"), "binary");
  EXPECT_EQ(native_file(root + "/usr/bin/l"), std::string("!<symlink>../lib/libx.dll") + '\0');
  EXPECT_FALSE(file_exists(root + "/usr/bin/m"));
}

// Files going into directories already made by the same extraction, with
// what the directory maker and the removal do in between: a directory a file
// member replaces is moved aside, a directory deleted from outside is made
// again, existing and read-only files are replaced, and the times are set.
TEST_F(RootFixture, LaterMembersSeeEveryChangeToTheirDirectories) {
  CreateDirectoryA((root + "/d").c_str(), nullptr);
  write_file(root + "/d/old", "previous");
  SetFileAttributesA((root + "/d/old").c_str(), FILE_ATTRIBUTE_READONLY);
  // The order matters: a/x makes a directory, the file "a" pushes it aside to a.old-1, and a/y
  // then needs a directory again, which displaces that file. Each still reports 0.
  std::string bytes = tar_member("top", "t") + tar_member("a/x", "ax") + tar_member("a", "file a") +
                      tar_member("a/y", "ay") + tar_member("d/one", "1") +
                      tar_member("d/old", "new") + tar_member("e/f/g", "g");
  std::unique_ptr<archive> tar = tar_of(bytes + tar_member("e/f/h", "h") + tar_end);
  ASSERT_TRUE(tar);
  LogWatch watch;
  extraction done;
  CaptureStderr();
  for (std::string name; !(name = tar->next_member_name()).empty();) {
    // e/f/h is already current here, so the directory disappears after e/f/g was written and
    // before e/f/h is extracted.
    if (name == "e/f/h") {
      // Gone behind the extraction's back: the next file makes it again.
      ASSERT_TRUE(DeleteFileA((root + "/e/f/g").c_str()));
      ASSERT_TRUE(RemoveDirectoryA((root + "/e/f").c_str()));
    }
    done.names.push_back(name);
    done.results.push_back(extract_member(tar.get(), "frxfile://", "/", ""));
  }
  std::string warnings = GetCapturedStderr();
  EXPECT_EQ(done.results, std::vector<int>(8, 0));
  EXPECT_EQ(watch.texts(), std::vector<std::string>{});
  EXPECT_NE(warnings.find("moving directory"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("so I can make a directory there"), std::string::npos) << warnings;
  // The list is in byte order, where '.' comes before '/', so a.old-1 precedes a/. The later
  // member e/f/h stands alone because e/f/g was deleted above.
  EXPECT_EQ(list_tree(root), "a.old-1/\na.old-1/x\na/\na/y\nd/\nd/old\nd/one\ne/\ne/f/\ne/f/h\n"
                             "top\n");
  EXPECT_EQ(native_file(root + "/d/old"), "new");
  EXPECT_EQ(native_file(root + "/e/f/h"), "h");
  WIN32_FILE_ATTRIBUTE_DATA info;
  ASSERT_TRUE(GetFileAttributesExA((root + "/d/one").c_str(), GetFileExInfoStandard, &info));
  unsigned long long stamp = (unsigned long long)info.ftLastWriteTime.dwHighDateTime << 32 |
                             info.ftLastWriteTime.dwLowDateTime;
  // The constant is 10000 ticks above the epoch offset used in GnuTarArchives, so the expected
  // time is exactly 1 ms past the member's second.
  EXPECT_EQ(stamp, 1000000000ULL * 10000000ULL + 116444736000010000ULL);
}

TEST_F(RootFixture, FileInUseCanBeRetriedWithTheSameMember) {
  std::unique_ptr<archive> tar =
      tar_of(tar_member("busy.dll", pattern(20000)) + tar_member("next", "n") + tar_end);
  ASSERT_TRUE(tar);
  write_file(root + "/busy.dll", "old");
  // Share mode 0 makes other attempts to open the file fail until this handle is closed.
  HANDLE held = CreateFileA((root + "/busy.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  LogWatch watch;
  EXPECT_EQ(tar->next_member_name(), "busy.dll");
  EXPECT_EQ(extract_member(tar.get(), "frxfile://", "/", ""), 1);
  EXPECT_EQ(watch.count_containing("Failed to open frxfile:///busy.dll for writing."), 1);
  // The failed open must not use up member data: the retry still has to deliver the 20000 bytes
  // from the start.
  EXPECT_EQ(extract_member(tar.get(), "frxfile://", "/", ".new"), 0) << "member still current";
  CloseHandle(held);
  EXPECT_EQ(native_file(root + "/busy.dll.new"), pattern(20000));
  EXPECT_EQ(tar->next_member_name(), "next");
}

TEST_F(RootFixture, LinkInUseCanBeRetriedWithTheSameMember) {
  std::unique_ptr<archive> tar =
      tar_of(tar_member("a.dll", "new") + tar_header("b.dll", 0, '1', "a.dll") +
             tar_header("c/", 0, '5') + tar_member("c/next", "n") + tar_end);
  ASSERT_TRUE(tar);
  write_file(root + "/b.dll", "old");
  HANDLE held = CreateFileA((root + "/b.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(tar->next_member_name(), "a.dll");
  EXPECT_EQ(extract_member(tar.get(), "frxfile://", "/", ""), 0);
  EXPECT_EQ(tar->next_member_name(), "b.dll");
  EXPECT_EQ(extract_member(tar.get(), "frxfile://", "/", ""), 1);
  // Asking for the name after the failure returns the same link instead of reading the next
  // header.
  EXPECT_EQ(tar->next_member_name(), "b.dll") << "member still current";
  EXPECT_EQ(extract_member(tar.get(), "frxfile://", "/", ".new"), 0);
  // Reading b.dll below needs the exclusive handle gone.
  CloseHandle(held);
  EXPECT_EQ(native_file(root + "/b.dll"), "old");
  EXPECT_EQ(native_file(root + "/b.dll.new"), "new");
  // Had the retry used the next header, "c/" with the suffix ".new" would have become c/.new.
  EXPECT_FALSE(dir_exists(root + "/c/.new")) << "the next member is not taken for the retry";
  EXPECT_EQ(tar->next_member_name(), "c/");
  EXPECT_EQ(extract_member(tar.get(), "frxfile://", "/", ""), 0);
  EXPECT_EQ(tar->next_member_name(), "c/next");
}

TEST(PathSafety, RefusedMembersLeaveNothingBehind) {
  TempDir sandbox;
  std::string dest = slashes(sandbox / "dest");
  CreateDirectoryA(dest.c_str(), nullptr);
  write_file(sandbox / "secret", "secret");
  std::string drive_path = slashes(sandbox / "drive.txt");
  std::string unc_path = "\\\\?\\" + (sandbox / "unc.txt");
  const struct {
    std::string header;
    std::string name;
    std::string why;        // the end of the refusal line
    std::string shown = ""; // the name in it, when not as stored
  } cases[] = {
      {tar_member("../up.txt", "x"), "../up.txt", "its path leads outside file://"},
      {tar_member("a/../../up2.txt", "x"), "a/../../up2.txt", "its path leads outside file://"},
      {tar_member("..\\up3.txt", "x"), "..\\up3.txt", "its path leads outside file://"},
      {tar_member(drive_path, "x"), drive_path, "its path leads outside file://"},
      {tar_member(unc_path, "x"), unc_path, "its path leads outside file://"},
      {tar_member("/abs.txt", "x"), "/abs.txt", "its path leads outside file://"},
      {tar_header("../updir/", 0, '5'), "../updir/", "its path leads outside file://"},
      {tar_header("up-sym", 0, '2', "../../secret"), "up-sym",
       "its link target ../../secret leads outside file://"},
      {tar_header("up-hard", 0, '1', "../secret"), "up-hard",
       "its link target ../secret leads outside file://"},
      {tar_member("NUL.txt", "x"), "NUL.txt", "its path part NUL.txt names a device"},
      {tar_member("CON", "x"), "CON", "its path part CON names a device"},
      {tar_member("usr/com1/x", "x"), "usr/com1/x", "its path part com1 names a device"},
      {tar_header("lpt1/", 0, '5'), "lpt1/", "its path part lpt1 names a device"},
      {tar_header("to-nul", 0, '1', "aux"), "to-nul", "its link target aux names a device"},
      {tar_header("ctl-hard", 0, '1', "a\nb"), "ctl-hard",
       "its link target a\\x0ab holds a control character"},
      // A ':' past the drive names a stream of another file (NTFS).
      {tar_member("doc/README:evil", "x"), "doc/README:evil", "its name holds a colon"},
      {tar_header("doc:", 0, '5'), "doc:", "its name holds a colon"},
      {tar_header("hard", 0, '1', "fine.txt:evil"), "hard",
       "its link target fine.txt:evil holds a colon"},
      {tar_header("sym", 0, '2', "fine.txt:evil"), "sym",
       "its link target fine.txt:evil holds a colon"},
      {tar_member("a\nb", "x"), "a\nb", "its name holds a control character", "a\\x0ab"},
      {tar_member("\r\t\x1f", "x"), "\r\t\x1f", "its name holds a control character",
       "\\x0d\\x09\\x1f"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<archive> tar = tar_of(c.header + tar_member("fine.txt", "fine") + tar_end);
    ASSERT_TRUE(tar);
    LogWatch watch;
    EXPECT_EQ(tar->next_member_name(), c.name);
    EXPECT_EQ(extract_member(tar.get(), "file://", dest + "/", ""), 1) << c.name;
    std::string line =
        "Not extracting archive member " + (c.shown.empty() ? c.name : c.shown) + ": " + c.why;
    EXPECT_EQ(watch.count_containing(line), 1) << line;
    EXPECT_EQ(watch.count_containing("\n"), 0) << "a name's control bytes reached the log";
    // Retries of the refused member fail the same way and consume nothing.
    EXPECT_EQ(extract_member(tar.get(), "file://", dest + "/", ".new"), 1);
    EXPECT_EQ(tar->next_member_name(), "fine.txt");
    EXPECT_EQ(extract_member(tar.get(), "file://", dest + "/", ""), 0);
    EXPECT_EQ(list_tree(slashes(sandbox.path())), "dest/\ndest/fine.txt\nsecret\n") << c.name;
    remove_tree(dest + "/fine.txt");
  }
}

TEST_F(RootFixture, HardLinkOutsideTheRootIsNotCopied) {
  // root is dir/root, so "../secret" names an existing file; the expected failure therefore comes
  // from where the target lies, not from a missing file.
  write_file(dir / "secret", "secret");
  std::unique_ptr<archive> tar =
      tar_of(tar_header("stolen", 0, '1', "../secret") + tar_header("ok", 0, '2', "x") + tar_end);
  ASSERT_TRUE(tar);
  extraction done = extract_all(tar.get(), "frxfile://", "/");
  EXPECT_EQ(done.results, (std::vector<int>{1, 0}));
  EXPECT_EQ(list_tree(root), "ok\n");
}
