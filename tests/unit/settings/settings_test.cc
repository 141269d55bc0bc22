// The persisted settings on real files, with a private mount table and a
// private working directory.
#include <gtest/gtest.h>

#include "net/connection.h"
#include "startup/log.h"
#include "startup/options.h"
#include "net/settings.h"
#include "startup/state.h"
#include "streams/fixtures.h"
#include "streams/mount.h"

using namespace fixtures;

namespace {

// Runs a test in a working directory of its own, with the root mounted at
// `root` (which exists, with an empty etc/setup) and the run state restored
// afterwards.
class Settings : public ::testing::Test {
protected:
  // Saves the globals before it changes them, since TearDown puts back exactly these copies.
  // CreateDirectoryA makes only the last part of a path, so root, etc and setup are created one
  // after the other. local_dir names a directory that is deliberately not created here: one test
  // checks that saving a setting makes it.
  void SetUp() override {
    GetCurrentDirectoryA(sizeof saved_cwd, saved_cwd);
    saved_local_dir = local_dir;
    saved_source = source;
    saved_type = connection_type;
    saved_host = proxy_host;
    saved_port = proxy_port;
    CreateDirectoryA(cwd.c_str(), nullptr);
    SetCurrentDirectoryA(cwd.c_str());
    local_dir = work / "cache";
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA((root + "\\etc").c_str(), nullptr);
    CreateDirectoryA((root + "\\etc\\setup").c_str(), nullptr);
    add_mount("/", root, false, false);
  }
  // Runs before the members are destroyed. Windows does not delete a directory that is the current
  // one of a process, so the old working directory comes back while `work` still exists. Saving
  // the local directory registers log files with the shared log; without clear_files() it would
  // keep names inside this test's directory.
  void TearDown() override {
    SetCurrentDirectoryA(saved_cwd);
    local_dir = saved_local_dir;
    source = saved_source;
    connection_type = saved_type;
    proxy_host = saved_host;
    proxy_port = saved_port;
    LogSingleton::get_instance().clear_files();
  }

  std::string in_root(const std::string& name) { return root + "\\etc\\setup\\" + name; }
  std::string in_cwd(const std::string& name) { return cwd + "\\" + name; }

  // Members are initialised in the order of their declaration, and `cwd` and `root` are built from
  // `work`, so `work` has to stay above them.
  TempDir work;
  PrivateMounts mounts;
  std::string cwd = work / "cwd";
  std::string root = work / "root";

private:
  char saved_cwd[MAX_PATH];
  std::string saved_local_dir, saved_host;
  int saved_source, saved_type, saved_port;
};

} // namespace

TEST_F(Settings, EachSettingRoundTripsThroughItsFile) {
  std::string cache = work / "pkgs\\cache";
  local_dir = cache;
  connection_type = CONNECTION_PROXY;
  proxy_host = "proxy.example";
  proxy_port = 3128;
  source = SOURCE_LOCALDIR;
  LocalDirSetting().save();
  ConnectionSetting().save();
  SourceSetting().save();
  // The cache path is stored without a line end, while the two other files end each of their lines
  // with one.
  EXPECT_EQ(read_file(in_root("last-cache")), cache);
  EXPECT_EQ(read_file(in_root("last-connection")), "Proxy\nproxy.example\n3128\n");
  EXPECT_EQ(read_file(in_root("last-action")), "Install\n");

  // Every value is overwritten, so the comparisons below can hold only if load() brings the values
  // back from the files.
  local_dir = "elsewhere";
  connection_type = 0;
  proxy_host = "";
  proxy_port = 0;
  source = 0;
  // New objects do the loading, because one object takes its value from the file only once.
  LocalDirSetting().load();
  ConnectionSetting().load();
  SourceSetting().load();
  EXPECT_EQ(local_dir, cache);
  EXPECT_EQ(connection_type, CONNECTION_PROXY);
  EXPECT_EQ(proxy_host, "proxy.example");
  EXPECT_EQ(proxy_port, 3128);
  EXPECT_EQ(source, SOURCE_LOCALDIR);
}

TEST_F(Settings, SavedTexts) {
  struct {
    int type;
    int src;
    const char* connection;
    const char* action;
  } cases[] = {
      {CONNECTION_IE5, SOURCE_DOWNLOAD, "IE\n", "Download\n"},
      {CONNECTION_DIRECT, SOURCE_NETINST, "Direct\n", "Download,Install\n"},
      {0, 0, "", ""},
  };
  // The order of the cases matters: the files still hold "Direct" and "Download,Install" when the
  // last case saves zeros, so empty texts show that old content does not survive. Host and port
  // lines are written for neither of the first two types.
  for (const auto& c : cases) {
    connection_type = c.type;
    source = c.src;
    ConnectionSetting().save();
    SourceSetting().save();
    EXPECT_EQ(read_file(in_root("last-connection")), c.connection);
    EXPECT_EQ(read_file(in_root("last-action")), c.action);
  }
  // An empty host keeps its line, so the port stays on the third one, where loading expects it.
  connection_type = CONNECTION_PROXY;
  proxy_host = "";
  proxy_port = 80;
  ConnectionSetting().save();
  EXPECT_EQ(read_file(in_root("last-connection")), "Proxy\n\n80\n");
}

TEST_F(Settings, RootCopyIsReadFirstAndSavingRemovesTheWorkingDirectoryCopy) {
  // The two copies differ on purpose: the value loaded tells which file was read.
  write_file(in_root("last-action"), "Install\n");
  write_file(in_cwd("last-action"), "Download\n");
  SourceSetting().load();
  EXPECT_EQ(source, SOURCE_LOCALDIR);

  // Saves the value just loaded, so the root file keeps its text while the copy in the working
  // directory goes away. The directory behind local_dir did not exist until this call.
  SourceSetting().save();
  EXPECT_FALSE(file_exists(in_cwd("last-action")));
  EXPECT_EQ(read_file(in_root("last-action")), "Install\n");
  EXPECT_TRUE(dir_exists(local_dir)) << "the local directory is made first";
}

// With no file under the root, load() falls back to the copy in the working directory.
TEST_F(Settings, WorkingDirectoryCopyIsReadWithoutRootFile) {
  write_file(in_cwd("last-connection"), "Direct\n");
  ConnectionSetting().load();
  EXPECT_EQ(connection_type, CONNECTION_DIRECT);
}

TEST_F(Settings, MissingRootDirectoryKeepsSettingsInTheWorkingDirectory) {
  std::string missing = work / "not-yet";
  // Mounts "/" a second time, over the root from SetUp, at a path that does not exist. Save and
  // load then both have to settle on the working directory, or the value would be lost between
  // runs.
  add_mount("/", missing, false, true);
  source = SOURCE_DOWNLOAD;
  SourceSetting().save();
  EXPECT_EQ(read_file(in_cwd("last-action")), "Download\n");
  EXPECT_FALSE(file_exists(missing)) << "the root is not created for a setting";

  source = 0;
  SourceSetting().load();
  EXPECT_EQ(source, SOURCE_DOWNLOAD);
}

// A line counts only as a whole, with its line end removed and case ignored. Text that matches no
// known word is not an error: "Directly" and "Direct " with a trailing blank both give
// CONNECTION_IE5. An empty file leaves the type as it was. Missing host and port lines leave those
// values alone, and the port is read up to the first character that is no digit, so "12abc" gives
// 12.
TEST_F(Settings, LinesCompareWholeAndIgnoringCase) {
  struct {
    const char* file;
    int type;
    const char* host;
    int port;
  } connections[] = {
      {"proxy\nmyhost\n8080\n", CONNECTION_PROXY, "myhost", 8080},
      {"DIRECT\r\n", CONNECTION_DIRECT, "unchanged", 1},
      {"ie", CONNECTION_IE5, "unchanged", 1},
      {"Directly\n", CONNECTION_IE5, "unchanged", 1},
      {"Direct \n", CONNECTION_IE5, "unchanged", 1},
      {"Direct\nhost2\n12abc", CONNECTION_DIRECT, "host2", 12},
      {"", 0, "unchanged", 1},
  };
  for (const auto& c : connections) {
    // These starting values differ from what the files hold, so a field that load() did not touch
    // can be told from one it set.
    connection_type = 0;
    proxy_host = "unchanged";
    proxy_port = 1;
    write_file(in_root("last-connection"), c.file);
    ConnectionSetting().load();
    EXPECT_EQ(connection_type, c.type) << c.file;
    EXPECT_EQ(proxy_host, c.host) << c.file;
    EXPECT_EQ(proxy_port, c.port) << c.file;
  }

  // Here unknown text gives SOURCE_NETINST: "Download \n" has a trailing blank, so it is not the
  // download action. "Download,Install " ends up at the same value for that reason. Only the empty
  // file leaves the source at 0.
  struct {
    const char* file;
    int source;
  } actions[] = {
      {"download", SOURCE_DOWNLOAD},
      {"DownLoad\n", SOURCE_DOWNLOAD},
      {"download,install", SOURCE_NETINST},
      {"Download,Install ", SOURCE_NETINST},
      {"INSTALL\r\n", SOURCE_LOCALDIR},
      {"Download \n", SOURCE_NETINST},
      {"", 0},
  };
  for (const auto& c : actions) {
    source = 0;
    write_file(in_root("last-action"), c.file);
    SourceSetting().load();
    EXPECT_EQ(source, c.source) << c.file;
  }
}

// The file changes between the two calls, yet the same object keeps its first result. A fresh
// SourceSetting would read the new text.
TEST_F(Settings, LoadTakesEffectOnlyOnce) {
  write_file(in_root("last-action"), "Download\n");
  SourceSetting setting;
  setting.load();
  EXPECT_EQ(source, SOURCE_DOWNLOAD);
  write_file(in_root("last-action"), "Install\n");
  setting.load();
  EXPECT_EQ(source, SOURCE_DOWNLOAD);
}

TEST_F(Settings, LocalDirLineAndOption) {
  write_file(in_root("last-cache"), "D:\\pkgs");
  LocalDirSetting().load();
  EXPECT_EQ(local_dir, "D:\\pkgs") << "a last line without its end";

  // Only the first line is used, and its text is taken as it stands, not replaced by a directory.
  write_file(in_root("last-cache"), "_cwd_\nsecond line\n");
  LocalDirSetting().load();
  EXPECT_EQ(local_dir, "_cwd_");

  // A directory given on the command line wins over the file, which still holds "_cwd_" at this
  // point. The option object is global, so it is reset at the end; otherwise later tests would
  // load this path too.
  ASSERT_EQ(LocalPackageDirOption.process("E:\\given"), RESULT_OK);
  LocalDirSetting().load();
  EXPECT_EQ(local_dir, "E:\\given");
  LocalPackageDirOption.reset();
}

// Each run adds to the root's setup.log and replaces its setup.log.full.
TEST_F(Settings, LogFilesMovedToTheRootKeepTheirWriteModes) {
  LogSingleton& installed = LogSingleton::get_instance();
  LogFile log;
  LogSingleton::set_instance(log);
  CreateDirectoryA((root + "\\var").c_str(), nullptr);
  CreateDirectoryA((root + "\\var\\log").c_str(), nullptr);
  write_file(root + "\\var\\log\\setup.log", "earlier run\n");
  write_file(root + "\\var\\log\\setup.log.full", "earlier detailed run\n");
  source = SOURCE_NETINST;
  LocalDirSetting().save();
  log.log(LOG_NORMAL) << "this run" << end_entry;
  log.finish_files();
  LogSingleton::set_instance(installed);

  std::string normal = read_file(root + "\\var\\log\\setup.log");
  std::string full = read_file(root + "\\var\\log\\setup.log.full");
  EXPECT_EQ(normal.rfind("earlier run\n", 0), 0u) << normal;
  EXPECT_NE(normal.find(" this run"), std::string::npos) << normal;
  EXPECT_EQ(full.find("earlier"), std::string::npos) << full;
  EXPECT_NE(full.find(" this run"), std::string::npos) << full;
}

// The source decides where the logs go: the root's var/log when installing, the local directory
// when only downloading. The second save has to replace the names set by the first. Level 0 asks
// for the normal file, LOG_DETAIL for the detailed one.
TEST_F(Settings, SavingTheLocalDirectoryMovesTheLogFiles) {
  LogSingleton& log = LogSingleton::get_instance();
  source = SOURCE_NETINST;
  LocalDirSetting().save();
  EXPECT_EQ(log.file_name(LOG_DETAIL), root + "/var/log/setup.log.full");
  EXPECT_EQ(log.file_name(0), root + "/var/log/setup.log");

  source = SOURCE_DOWNLOAD;
  LocalDirSetting().save();
  EXPECT_EQ(log.file_name(LOG_DETAIL), local_dir + "/setup.log.full");
  EXPECT_EQ(log.file_name(0), local_dir + "/setup.log");
}
