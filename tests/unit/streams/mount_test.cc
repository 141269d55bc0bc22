// The mount table in the real registry and the "frxfile://" provider.
#include <gtest/gtest.h>

#include <memory>

#include "streams/fixtures.h"
#include "streams/io_stream.h"
#include "streams/io_stream_frxfile.h"
#include "streams/mount.h"

using namespace fixtures;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// PrivateMounts is built before each test body and destroyed after it, so the registry writes of a
// body fall within its lifetime. Only the registry is written here; the native paths in these
// tests are compared as text.
class MountTable : public ::testing::Test {
protected:
  PrivateMounts mounts;
};

TEST_F(MountTable, DefaultRootWhenTheRegistryHasNoMounts) {
  ASSERT_FALSE(key_exists(HKEY_CURRENT_USER, mounts_key_path()));
  load_mounts();
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, mounts_key_path()));
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  // The default root lies on the Windows drive: the first two characters of the Windows directory
  // are the drive and its colon. The next check pins that to C:, so the test needs Windows
  // installed there.
  EXPECT_EQ(get_root_dir(), std::string(windows, 2) + "\\Kartova");
  EXPECT_EQ(get_root_dir(), "C:\\Kartova");
  EXPECT_EQ(root_text, 506);
  // The Wine account belongs to the Administrators group.
  EXPECT_EQ(root_scope, 525);
  EXPECT_EQ(mount_count(), 1);
}

TEST_F(MountTable, CurrentUserMountWinsOverTheSystemOne) {
  load_mounts(); // creates the keys
  // Both keys get a "/" entry, so this load has to choose between them.
  write_mount(HKEY_LOCAL_MACHINE, "/", "C:\\System", 0x0A);
  write_mount(HKEY_LOCAL_MACHINE, "/opt", "C:\\Opt", 0x08);
  write_mount(HKEY_CURRENT_USER, "/", "C:\\Mine", 0x00);
  load_mounts();
  EXPECT_EQ(get_root_dir(), "C:\\Mine");
  EXPECT_EQ(root_scope, 526);
  EXPECT_EQ(root_text, 505);
  EXPECT_EQ(to_native_path("/opt/x"), "C:\\Opt//x");
  // Three entries were written but two are counted, since the "/" of both keys takes one place in
  // the table.
  EXPECT_EQ(mount_count(), 2);

  // One call removes "/" from both keys. If the system entry survived, the next load would give
  // C:\System instead of the default root.
  delete_mount("/");
  load_mounts();
  EXPECT_EQ(get_root_dir(), "C:\\Kartova");
  EXPECT_EQ(root_scope, 525) << "the default root, no mount left in either key";
}

TEST_F(MountTable, AddMountWritesFlagsAndMovesTheMount) {
  // The last argument picks the key: false writes to the current user, true to the local machine.
  // The native path is usable at once because add_mount reloads the table itself.
  add_mount("/usr/lib", "C:\\R/lib", true, false);
  EXPECT_EQ(read_dword(HKEY_CURRENT_USER, mounts_key_path() + "\\/usr/lib", "flags"), 0);
  EXPECT_EQ(to_native_path("/usr/lib/a"), "C:\\R/lib//a");

  add_mount("/usr/lib", "C:\\S/lib", false, true);
  EXPECT_EQ(read_dword(HKEY_LOCAL_MACHINE, mounts_key_path() + "\\/usr/lib", "flags"), 0x0A);
  // The user entry has to go when the mount becomes system-wide; since user entries win, a
  // leftover would hide the new path C:\S/lib.
  EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, mounts_key_path() + "\\/usr/lib"));
  EXPECT_EQ(to_native_path("/usr/lib/a"), "C:\\S/lib//a") << "reloaded";

  add_mount("/", "C:\\R", true, true);
  EXPECT_EQ(get_root_dir(), "C:\\R");
  EXPECT_EQ(root_text, 505);
  EXPECT_EQ(root_scope, 525);
}

TEST_F(MountTable, FrxdriveFlagsDefaultsAndAdjustment) {
  std::string key = mounts_key_path();
  set_frxdrive_flags(true, false);
  EXPECT_EQ(read_dword(HKEY_CURRENT_USER, key, "frxdrive flags"), 0x20);
  HKEY handle;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle), ERROR_SUCCESS);
  char prefix[32];
  // RegQueryValueExA takes the buffer's capacity in size and replaces it with the number of bytes
  // stored, so size must be set before the call.
  DWORD size = sizeof prefix, type;
  EXPECT_EQ(RegQueryValueExA(handle, "frxdrive prefix", nullptr, &type,
                             reinterpret_cast<BYTE*>(prefix), &size),
            ERROR_SUCCESS);
  // Nine characters of "/frxdrive" plus the terminating null, which is stored with the value and
  // lets the buffer be read as a C string below.
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(std::string(prefix), "/frxdrive");
  DWORD values = 0;
  RegQueryInfoKeyA(handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                   nullptr, nullptr, nullptr);
  EXPECT_EQ(values, 2u) << "nothing more is written";
  RegCloseKey(handle);

  // Only bit 0x02 follows the first argument, and it must be cleared as well as set: 0x20 becomes
  // 0x22 and then 0x20 again, so 0x20 survives both changes.
  set_frxdrive_flags(false, false);
  EXPECT_EQ(read_dword(HKEY_CURRENT_USER, key, "frxdrive flags"), 0x22);
  set_frxdrive_flags(true, false);
  EXPECT_EQ(read_dword(HKEY_CURRENT_USER, key, "frxdrive flags"), 0x20);
}

TEST_F(MountTable, FrxdriveFlagsSystemWideLeaveAFreshUserKeyAlone) {
  set_frxdrive_flags(false, true);
  EXPECT_EQ(read_dword(HKEY_LOCAL_MACHINE, mounts_key_path(), "frxdrive flags"), 0x22);
  // Here read_dword gives -1 because the value is absent; the check after it shows that the key
  // itself was still created.
  EXPECT_EQ(read_dword(HKEY_CURRENT_USER, mounts_key_path(), "frxdrive flags"), -1);
  EXPECT_TRUE(key_exists(HKEY_CURRENT_USER, mounts_key_path()));
}

TEST_F(MountTable, TranslatesThroughTheLongestMatchingMount) {
  // This first load creates the keys that the entries below are written into; the second one reads
  // them.
  load_mounts();
  write_mount(HKEY_CURRENT_USER, "/", "C:\\R", 0x02);
  write_mount(HKEY_CURRENT_USER, "/usr/bin", "C:\\R/bin", 0x02);
  write_mount(HKEY_CURRENT_USER, "/usr/lib/", "C:\\R/lib", 0x02);
  load_mounts();
  // The result is the mount's native path, a "/" and whatever follows the matched mount name. For
  // "/usr/bin/x" the rest is "/x", hence the double slash; the mount "/usr/lib/" already ends in a
  // slash, so the rest is "y" and the slash is single. A match ignores case and must end at a
  // separator, so "/usr/binx" falls to the root mount. Paths that start with two slashes, or with
  // none, give an empty string.
  struct {
    const char* posix;
    const char* native;
  } cases[] = {
      {"/usr/bin/x", "C:\\R/bin//x"},
      {"/USR/BIN/x", "C:\\R/bin//x"},
      {"/usr/bin\\x", "C:\\R/bin/\\x"},
      {"/usr/binx", "C:\\R/usr/binx"},
      {"/usr/bin", "C:\\R/bin"},
      {"/usr/lib/y", "C:\\R/lib/y"},
      {"/usr/lib", "C:\\R/lib"},
      {"/etc/setup", "C:\\R/etc/setup"},
      {"/", "C:\\R"},
      {"\\x", "C:\\R/x"},
      {"//server/share", ""},
      {"relative", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_native_path(c.posix), c.native) << c.posix;
}

TEST_F(MountTable, MoreMountsThanTheTableHoldsAreIgnoredOnce) {
  load_mounts();
  for (int i = 0; i < MAX_MOUNTS + 40; ++i)
    write_mount(HKEY_CURRENT_USER, "/m" + std::to_string(i), "C:\\M" + std::to_string(i), 2);
  LogWatch watch;
  load_mounts();
  // The default root counts as an entry too, so a full table holds at most MAX_MOUNTS - 1 of the
  // mounts written above.
  EXPECT_EQ(mount_count(), MAX_MOUNTS);
  EXPECT_EQ(get_root_dir(), "C:\\Kartova") << "the default root still fits";
  EXPECT_EQ(to_native_path("/m0/x"), "C:\\M0//x");
  EXPECT_EQ(watch.count_containing("Too many mounts"), 1);
  load_mounts();
  EXPECT_EQ(watch.count_containing("Too many mounts"), 1) << "logged once";
}

TEST(MountPaths, NormalisesFrxfilePaths) {
  // Runs of "/" shrink to one and a missing leading "/" is added, while a trailing one is kept.
  // Backslashes are left alone, even in pairs.
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"etc//setup/x.lst.gz", "/etc/setup/x.lst.gz"},
               {"///a////b/", "/a/b/"},
               {"/", "/"},
               {"", "/"},
               {"a\\\\b", "/a\\\\b"}};
  for (const auto& c : cases)
    EXPECT_EQ(normalise_frx_path(c.in), c.out) << c.in;
}

// Members are destroyed in reverse order, so the private mounts go before the directory they point
// into.
class FrxFile : public ::testing::Test {
protected:
  void SetUp() override {
    root = dir / "root";
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA((dir / "bin").c_str(), nullptr);
    add_mount("/", root, false, false);
    // The directory for /usr/bin lies beside root, not below it, so a file found in dir's bin
    // proves that the longer mount was used.
    add_mount("/usr/bin", dir.path() + "/bin", false, false);
  }
  TempDir dir;
  PrivateMounts mounts;
  std::string root;
};

TEST_F(FrxFile, StreamsReachFilesThroughTheMounts) {
  // Creates etc\setup under the root, without which opening the file for writing would fail.
  ASSERT_EQ(io_stream::make_path(PATH_TO_FILE, "frxfile://etc//setup/x.lst.gz"), 0);
  {
    // The inner scope destroys the stream, so its data is on disk before read_file looks.
    std::unique_ptr<io_stream> out(io_stream::open("frxfile://etc//setup/x.lst.gz", "wb"));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->write("list", 4), 4);
  }
  EXPECT_EQ(read_file(root + "\\etc\\setup\\x.lst.gz"), "list");
  EXPECT_EQ(io_stream::exists("frxfile:///etc/setup/x.lst.gz"), 1);
  EXPECT_EQ(io_stream::exists("frxfile:///etc/setup/y"), 0);

  write_file(dir / "bin\\sh", "shell");
  std::unique_ptr<io_stream> in(io_stream::open("frxfile:///usr/bin/sh", "rb"));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->get_size(), 5u);
  EXPECT_EQ(in->set_mod_time(0), 0);
}

TEST_F(FrxFile, FailedOpensAreLogged) {
  LogWatch watch;
  EXPECT_EQ(io_stream::open("frxfile:///etc/missing", "rb"), nullptr);
  EXPECT_EQ(
      watch.count_containing("io_stream_frxfile: fopen(/etc/missing) failed 2 No such file or "
                             "directory"),
      1);
  // An empty path is reported only in the log; error() stays 0.
  io_stream_frxfile bad("", "rb");
  EXPECT_EQ(bad.error(), 0);
  EXPECT_EQ(watch.count_containing("io_stream_frxfile: Bad parameters"), 1);
}

TEST_F(FrxFile, RemoveMovesDirectoriesAsideAndDeletesFiles) {
  ASSERT_EQ(io_stream::make_path(PATH_TO_DIR, "frxfile:///usr/share/doc"), 0);
  CaptureStderr();
  // The result is 1 even though the directory was renamed, so 1 does not mean that nothing
  // changed. The warning shows the normalised path, with the double slash gone.
  EXPECT_EQ(io_stream::remove("frxfile:///usr/share//doc"), 1);
  EXPECT_EQ(GetCapturedStderr(), "warning: moving directory \"/usr/share/doc\" out of the way.\n");
  EXPECT_TRUE(dir_exists(root + "\\usr\\share\\doc.old-1"));
  EXPECT_FALSE(file_exists(root + "\\usr\\share\\doc"));

  write_file(root + "\\ro", "x");
  // Windows refuses to delete a read-only file, so a plain delete would not be enough here.
  SetFileAttributesA((root + "\\ro").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(io_stream::remove("frxfile:///ro"), 0);
  EXPECT_FALSE(file_exists(root + "\\ro"));
  EXPECT_EQ(io_stream::remove("frxfile://"), 1);
}

TEST_F(FrxFile, LinksAreSymlinkFilesOrCopies) {
  EXPECT_EQ(io_stream::mklink("frxfile:///usr/bin/l", "frxfile://../lib/x", IO_STREAM_SYMLINK), 0);
  // The link file holds the marker, the target exactly as given, still relative, and a closing
  // null byte.
  EXPECT_EQ(read_file(dir / "bin\\l"), std::string("!<symlink>../lib/x") + '\0');
  EXPECT_EQ(attributes_of(dir / "bin\\l"), DWORD(FILE_ATTRIBUTE_SYSTEM));

  write_file(root + "\\t", "target");
  EXPECT_EQ(io_stream::mklink("frxfile:///h", "frxfile:///t", IO_STREAM_HARDLINK), 0);
  EXPECT_EQ(read_file(root + "\\h"), "target");

  LogWatch watch;
  // Unlike a symlink's target, this one is normalised, so "gone" is logged as "/gone". The source
  // is opened for reading and the destination for writing, and either failure returns 1.
  EXPECT_EQ(io_stream::mklink("frxfile:///h2", "frxfile://gone", IO_STREAM_HARDLINK), 1);
  EXPECT_EQ(watch.count_containing("could not open /gone for reading in mklink"), 1);
  EXPECT_EQ(io_stream::mklink("frxfile:///no/dir/h3", "frxfile:///t", IO_STREAM_HARDLINK), 1);
  EXPECT_EQ(watch.count_containing("could not open /no/dir/h3 for writing in mklink"), 1);
  EXPECT_EQ(io_stream::mklink("frxfile:///h4", "frxfile:///t", static_cast<link_kind>(2)), 1);
}

TEST_F(FrxFile, MoveRenamesNativePaths) {
  write_file(root + "\\a", "A");
  // Source and destination are translated separately, so the file leaves root for the directory
  // behind /usr/bin.
  EXPECT_EQ(io_stream::move("frxfile:///a", "frxfile:///usr/bin/a"), 0);
  EXPECT_EQ(read_file(dir / "bin\\a"), "A");
  EXPECT_EQ(io_stream::move("frxfile://", "frxfile:///b"), 1);
}
