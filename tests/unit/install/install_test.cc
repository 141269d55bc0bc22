// The install worker's run on a temporary root with archives made by GNU tar.
#include "install_support.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "install/install.h"
#include "startup/exception.h"
#include "streams/md5.h"
#include "streams/sha256.h"
#include "string_ids.h"
#include "support/ansi.h"

namespace {

using fixtures::attributes_of;
using fixtures::dir_exists;
using fixtures::file_exists;
using fixtures::LogWatch;
using fixtures::read_file;

// Failures come back as the marker texts "<no key>" and "<no value>", so a failed EXPECT_EQ prints
// which step went wrong. The value is read as a C string up to its first NUL, and one that does
// not fit the 1024 bytes also gives "<no value>", because the query then returns an error.
std::string registry_text(HKEY root, const std::string& path, const char* name) {
  char value[1024];
  DWORD size = sizeof value, type;
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return "<no key>";
  LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? std::string(value) : "<no value>";
}

// The entries of a native directory, sorted and separated by blanks.
std::string names_in(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE)
    return "<none>";
  do {
    if (strcmp(data.cFileName, ".") && strcmp(data.cFileName, ".."))
      names.push_back(data.cFileName);
  } while (FindNextFileA(find, &data));
  FindClose(find);
  // The order in which Windows returns entries depends on the file system, so the names are sorted
  // to make the joined text comparable.
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& name : names)
    all += (all.empty() ? "" : " ") + name;
  return all;
}

TEST_F(InstallTest, FreshInstallOfTwoPackages) {
  load_catalogue();
  choose("app", "1.0-1");
  choose("zlib", "1.0-1");
  install_packages(run.context);

  // Standard directories and the empty utmp.
  for (const char* dir : {"bin", "tmp\\ms_tmp", "usr\\src", "usr\\local\\etc", "var\\tmp"})
    EXPECT_TRUE(dir_exists(at(dir))) << dir;
  EXPECT_EQ("", read_file(at("var\\run\\utmp")));

  // /usr/bin and /usr/lib are the root's bin and lib.
  EXPECT_EQ("app version 1\n", read_file(at("bin\\app.exe")));
  EXPECT_EQ("app version 1\n", read_file(at("bin\\app-copy.exe"))) << "hard link copied";
  // A symbolic link is stored as a file whose content is "!<symlink>", the target and a closing
  // NUL. The NUL is appended to a std::string because a plain literal would be cut at it.
  EXPECT_EQ(std::string("!<symlink>app.exe") + '\0', read_file(at("bin\\app-link")));
  EXPECT_TRUE(attributes_of(at("bin\\app-link")) & FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ("zlib library\n", read_file(at("lib\\libz.dll")));
  // With ".txt" the name has 124 characters, more than the 100-byte name field of a tar header, so
  // this member depends on the reader's handling of long names.
  EXPECT_EQ("a long name\n",
            read_file(at("usr\\share\\doc\\app\\" + std::string(120, 'n') + ".txt")));
  EXPECT_TRUE(file_exists(at("etc\\postinstall\\app.bat")));

  // After the header line comes one line per package. The archive recorded for app ends in
  // .tar.bz2, while the member list below is taken from a .tar.gz fixture.
  EXPECT_EQ("INSTALLED.DB 2\napp app-1.0-1.tar.bz2 0\nzlib zlib-1.0-1.tar.bz2 0\n",
            read_file(at("etc\\setup\\installed.db")));
  // The file list written for each package must hold the same member names as its archive. A later
  // upgrade or uninstall works from this list.
  EXPECT_EQ(member_list("app\\app-1.0-1.tar.gz"), gunzip_file(at("etc\\setup\\app.lst.gz")));
  EXPECT_EQ(member_list("zlib\\zlib-1.0-1.tar.bz2"), gunzip_file(at("etc\\setup\\zlib.lst.gz")));

  // Mounts written for this root.
  HKEY scope = root_scope == ROOT_ALL_USERS ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  // Only a backslash separates registry keys, so "/usr/bin" with its forward slashes is the name
  // of a single key directly below the mounts key.
  EXPECT_EQ(root(), registry_text(scope, mounts_key_path() + "\\/", "native"));
  EXPECT_EQ(root() + "/bin", registry_text(scope, mounts_key_path() + "\\/usr/bin", "native"));
  EXPECT_EQ(root() + "/lib", registry_text(scope, mounts_key_path() + "\\/usr/lib", "native"));

  EXPECT_TRUE(package("app").installed == version_of("app", "1.0-1"));
  ASSERT_EQ(1u, package("app").installed->scripts().size());
  EXPECT_EQ("/etc/postinstall/app.bat", package("app").installed->scripts()[0].path());
  EXPECT_EQ(0, run.state.install_errors);
  EXPECT_EQ(0, exit_msg) << "unattended: a clean run leaves the status alone";
}

// What is installed is what the chooser shows: an install and a removal
// count as changes of the package database (the chooser measures again).
TEST_F(InstallTest, InstallAndRemovalChangeTheDatabaseGeneration) {
  load_catalogue();
  choose("app", "1.0-1");
  // Read after choose(), so that loading the catalogue and choosing cannot account for the change.
  // It is read again before the removal for the same reason.
  unsigned before = PackageDatabase::generation();
  install_packages(run.context);
  ASSERT_TRUE(package("app").installed);
  EXPECT_NE(before, PackageDatabase::generation()) << "installed";
  before = PackageDatabase::generation();
  uninstall_package(run.context, package("app"));
  EXPECT_NE(before, PackageDatabase::generation()) << "removed";
}

TEST_F(InstallTest, UpgradeRemovesOldOnlyFilesAfterThePreRemoveScript) {
  load_catalogue();
  choose("app", "1.0-1");
  choose("zlib", "1.0-1");
  install_packages(run.context);
  ASSERT_TRUE(file_exists(at("usr\\share\\app\\old-only.txt")));

  // From here the state of the first run has to come from the files it left in the root, so this
  // also tests that installed.db can be read back.
  next_run();
  EXPECT_TRUE(package("app").installed) << "read back from installed.db";
  choose("app", "2.0-1");
  LogWatch watch;
  install_packages(run.context);

  // The "v1" shows that the old version's script ran, not the one that version 2.0-1 brings. The
  // line ends in \r\n because the echo of a batch file wrote it.
  EXPECT_EQ("preremove app v1\r\n", read_file(at("preremove.txt")));
  // The two files together prove the order. The old app.bat was run and renamed to .done first,
  // and only then did the new archive put its own app.bat in place. Extracting first would have
  // overwritten the old script before it could run.
  EXPECT_TRUE(file_exists(at("etc\\preremove\\app.bat.done")));
  EXPECT_TRUE(file_exists(at("etc\\preremove\\app.bat"))) << "the new version's own script";
  EXPECT_FALSE(file_exists(at("usr\\share\\app\\old-only.txt")));
  EXPECT_FALSE(dir_exists(at("usr\\share\\doc"))) << "emptied directories go";
  EXPECT_EQ("new only\n", read_file(at("usr\\share\\app\\new-only.txt")));
  EXPECT_EQ("app version 2\n", read_file(at("bin\\app.exe")));
  EXPECT_FALSE(file_exists(at("bin\\app-link")));
  EXPECT_EQ("zlib library\n", read_file(at("lib\\libz.dll"))) << "zlib stays";
  EXPECT_EQ("INSTALLED.DB 2\napp app-2.0-1.tar.bz2 0\nzlib zlib-1.0-1.tar.bz2 0\n",
            read_file(at("etc\\setup\\installed.db")));
  EXPECT_EQ(member_list("app\\app-2.0-1.tar.bz2"), gunzip_file(at("etc\\setup\\app.lst.gz")));
  EXPECT_EQ(1, watch.count_containing("Uninstalling app"));
  EXPECT_EQ(0, watch.count_containing("Uninstalling zlib"));
  EXPECT_EQ(1, run.state.packages_uninstalled);
}

TEST_F(InstallTest, CorruptArchiveInUnattendedModeEndsIncomplete) {
  struct Case {
    bool with_app;
  } cases[] = {{false}, {true}};
  // The root is not emptied between the cases, so the one without app has to come first. After the
  // other, bin\app.exe exists and the check that it is absent would fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.with_app ? "with another package" : "the corrupt one alone");
    PackageDatabase::clear_all();
    load_catalogue();
    if (c.with_app)
      choose("app", "2.0-1");
    choose("zlib", "1.0-1");
    // The remaining 13 bytes are zero, so the digest starts with 01020300 in hex, which is the
    // text looked for in the log below.
    unsigned char wrong[16] = {1, 2, 3};
    version_of("zlib", "1.0-1")->archive().md5.set(wrong);
    // The previous case leaves 117 here, which would hide a run that fails to set the status.
    exit_msg = 0;
    LogWatch watch;
    install_packages(run.context);

    EXPECT_FALSE(file_exists(at("lib\\libz.dll")));
    EXPECT_FALSE(package("zlib").installed);
    EXPECT_EQ(c.with_app, file_exists(at("bin\\app.exe")));
    // In unattended mode the question is not shown but written to the log with the "mbox yesno"
    // prefix, so the log proves that it was raised exactly once.
    EXPECT_EQ(1, watch.count_containing("mbox yesno: MD5 failure for file://"));
    EXPECT_EQ(1, watch.count_containing("MD5 mismatch: Ini-file: 01020300"));
    EXPECT_EQ(117, exit_msg);
    // installed.db is written even when no package was installed, and then holds its header line
    // alone.
    EXPECT_EQ(
        std::string(c.with_app ? "INSTALLED.DB 2\napp app-2.0-1.tar.bz2 0\n" : "INSTALLED.DB 2\n"),
        read_file(at("etc\\setup\\installed.db")));
  }
}

// Asked on screen: question 124 with the reason; Yes leaves the archive
// out (the user chose it: no error), No installs it all the same.
TEST_F(InstallTest, CorruptArchiveQuestionOnScreen) {
  struct Case {
    int answer;
    bool installed;
    int exit_msg;
  } cases[] = {{IDYES, false, IDS_NOTHING_INSTALLED}, {IDNO, true, IDS_INSTALL_COMPLETE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer == IDYES ? "yes" : "no");
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    // Makes the presence of the file the result of this case, whatever an earlier one left in the
    // root.
    DeleteFileA(at("lib\\libz.dll").c_str());
    load_catalogue();
    choose("zlib", "1.0-1");
    unsigned char wrong[16] = {1, 2, 3};
    version_of("zlib", "1.0-1")->archive().md5.set(wrong);
    const std::string location = version_of("zlib", "1.0-1")->archive().cached();
    run.questions.asked.clear();
    // The callback holds a reference to the loop's case, so it is set anew in each round. A box
    // other than the expected one is answered with OK and then shows up in the count of questions.
    run.questions.answer = [&](const Box& box) {
      return box.string_id == IDS_CORRUPT_ARCHIVE ? c.answer : IDOK;
    };
    exit_msg = 0;
    // Boxes reach run.questions only while unattended mode is off. It is switched back directly
    // after the call, before the first ASSERT, because a failed ASSERT leaves the test and would
    // pass the mode on to the tests that follow.
    unattended_mode = false;
    install_packages(run.context);
    unattended_mode = true;

    ASSERT_EQ(1u, run.questions.asked.size());
    const Box& box = run.questions.asked[0];
    EXPECT_EQ(IDS_CORRUPT_ARCHIVE, box.string_id);
    EXPECT_EQ("MD5 failure for " + location + "\n" + ansi("Удалить данный пакет?"), box.text);
    EXPECT_STREQ("yesno", box.kind);
    EXPECT_EQ(BoxOwner::wizard, box.owner);
    EXPECT_EQ(c.installed, file_exists(at("lib\\libz.dll")));
    EXPECT_EQ(c.installed, bool(package("zlib").installed));
    EXPECT_EQ(0, run.state.install_errors);
    // Leaving the only chosen package out ends with "nothing installed", while installing it
    // despite the mismatch counts as a complete installation.
    EXPECT_EQ(c.exit_msg, exit_msg);
  }
}

// An archive listed by a verified catalogue is held to its SHA-256: one
// without it is refused without a question, one that does not match shows
// box 133, which offers no way to install it anyway. The user answers No
// to every question, which installs a damaged archive of an unsigned one.
TEST_F(InstallTest, VouchedArchiveNeedsAMatchingSHA256) {
  enum Digest { none, right, wrong };
  const struct Case {
    const char* what;
    bool vouched;
    Digest md5, sha256;
    bool installed;
    int box; // 0: none asked
  } cases[] = {
      {"signed, MD5 alone", true, right, none, false, 0},
      {"signed, size alone", true, none, none, false, 0},
      {"signed, SHA-256 wrong", true, right, wrong, false, IDS_ARCHIVE_REFUSED},
      {"signed, MD5 wrong", true, wrong, right, false, IDS_ARCHIVE_REFUSED},
      {"signed, SHA-256 right", true, right, right, true, 0},
      {"unsigned, MD5 alone", false, right, none, true, 0},
      {"unsigned, SHA-256 wrong, No", false, right, wrong, true, IDS_CORRUPT_ARCHIVE},
  };
  const std::string right_hex =
      fixtures::read_file(fixture("rel\\zlib\\zlib-1.0-1.tar.bz2.sha256"));
  ASSERT_EQ(64u, right_hex.size());
  unsigned char right_sha256[32], wrong_sha256[32];
  for (int i = 0; i < 32; ++i)
    right_sha256[i] = wrong_sha256[i] = (unsigned char)std::stoi(right_hex.substr(2 * i, 2), 0, 16);
  wrong_sha256[0] ^= 1;
  const unsigned char wrong_md5[16] = {1, 2, 3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    DeleteFileA(at("lib\\libz.dll").c_str());
    load_catalogue();
    choose("zlib", "1.0-1");
    packagesource& archive = version_of("zlib", "1.0-1")->archive();
    archive.vouched = c.vouched;
    if (c.md5 == none)
      archive.md5 = MD5Sum();
    if (c.md5 == wrong)
      archive.md5.set(wrong_md5);
    if (c.sha256 != none)
      archive.sha256.set(c.sha256 == right ? right_sha256 : wrong_sha256);
    run.questions.asked.clear();
    run.questions.answer = [](const Box&) { return IDNO; };
    unattended_mode = false;
    LogWatch watch;
    install_packages(run.context);
    unattended_mode = true;

    EXPECT_EQ(c.installed, file_exists(at("lib\\libz.dll")));
    EXPECT_EQ(c.installed, bool(package("zlib").installed));
    if (c.box) {
      ASSERT_EQ(1u, run.questions.asked.size());
      EXPECT_EQ(c.box, run.questions.asked[0].string_id);
      EXPECT_STREQ(c.box == IDS_ARCHIVE_REFUSED ? "note" : "yesno", run.questions.asked[0].kind);
    } else {
      EXPECT_TRUE(run.questions.asked.empty());
    }
    EXPECT_EQ(c.installed ? 0 : 1, run.state.install_errors);
    EXPECT_EQ(c.vouched && c.sha256 == none,
              watch.count_containing("Refused zlib 1.0-1: its archive " + archive.canonical() +
                                     " has no SHA-256 in the signed catalogue that lists it") == 1);
  }
}

// The SHA-256 of an archive (sha256sum's, from make_archives.sh) checked
// beside its MD5, or alone: each digest given must match; a mismatch asks
// question 124 with the digest it names, as the MD5 always did.
TEST_F(InstallTest, SHA256IsCheckedBesideOrInPlaceOfTheMD5) {
  enum Digest { none, right, wrong };
  const struct Case {
    const char* what;
    Digest md5, sha256;
    const char* failure; // the reason the box gives; null: installed without a question
  } cases[] = {
      {"SHA-256 alone, right", none, right, nullptr},
      {"SHA-256 alone, wrong", none, wrong, "SHA-256"},
      {"both right", right, right, nullptr},
      {"MD5 right, SHA-256 wrong", right, wrong, "SHA-256"},
      {"MD5 wrong, SHA-256 right", wrong, right, "MD5"},
      {"both wrong", wrong, wrong, "MD5"},
  };
  const std::string right_hex =
      fixtures::read_file(fixture("rel\\zlib\\zlib-1.0-1.tar.bz2.sha256"));
  // The file must hold exactly 64 hex digits without a line end. The conversion below relies on
  // that length, and the text is compared with log lines as it stands.
  ASSERT_EQ(64u, right_hex.size());
  unsigned char right_sha256[32], wrong_sha256[32];
  // Two hex digits make one byte: for i = 1 the digits at positions 2 and 3 are taken, so "a7"
  // becomes 167.
  for (int i = 0; i < 32; ++i)
    right_sha256[i] = wrong_sha256[i] = (unsigned char)std::stoi(right_hex.substr(2 * i, 2), 0, 16);
  // Only the lowest bit of the last byte differs, so a comparison that stops early or skips the
  // last byte would accept the wrong digest.
  wrong_sha256[31] ^= 1;
  std::string wrong_hex = right_hex;
  // Applies the same change to the text form. The low half of the last byte is the last hex digit,
  // so a final "4" becomes "5" in the text just as the byte changes from 0x.4 to 0x.5.
  wrong_hex[63] = "0123456789abcdef"[(std::stoi(right_hex.substr(63), 0, 16) ^ 1)];
  const unsigned char wrong_md5[16] = {1, 2, 3};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageDatabase::clear_all();
    // The first case leaves zlib recorded in installed.db. Marking that file as already read keeps
    // the record out of the cases that expect zlib not to be installed.
    PackageDatabase::installed_db_read = true;
    DeleteFileA(at("lib\\libz.dll").c_str());
    load_catalogue();
    choose("zlib", "1.0-1");
    packagesource& archive = version_of("zlib", "1.0-1")->archive();
    // Kept before the digest is replaced below, since the log line for a matching MD5 is expected
    // to name it.
    const std::string right_md5 = archive.md5.hex(); // the catalogue's, made by md5sum
    // A default MD5Sum stands for "no digest given". For `right` neither branch applies and the
    // catalogue's own digest stays.
    if (c.md5 == none)
      archive.md5 = MD5Sum();
    if (c.md5 == wrong)
      archive.md5.set(wrong_md5);
    if (c.sha256 != none)
      archive.sha256.set(c.sha256 == right ? right_sha256 : wrong_sha256);
    const std::string location = archive.cached();
    run.questions.asked.clear();
    run.questions.answer = [](const Box&) { return IDYES; };
    unattended_mode = false;
    LogWatch watch;
    install_packages(run.context);
    unattended_mode = true;

    EXPECT_EQ(c.failure == nullptr, file_exists(at("lib\\libz.dll")));
    EXPECT_EQ(c.failure == nullptr, bool(package("zlib").installed));
    if (c.failure) {
      // One question per archive, even with both digests wrong. The box then names the MD5, while
      // the checks below still expect a mismatch line in the log for each of the two.
      ASSERT_EQ(1u, run.questions.asked.size());
      EXPECT_EQ(IDS_CORRUPT_ARCHIVE, run.questions.asked[0].string_id);
      EXPECT_EQ(std::string(c.failure) + " failure for " + location + "\n" +
                    ansi("Удалить данный пакет?"),
                run.questions.asked[0].text);
    } else {
      EXPECT_TRUE(run.questions.asked.empty());
    }
    // One line for each digest given, naming its kind.
    EXPECT_EQ(c.md5 == right,
              watch.count_containing("MD5 verified OK: " + location + " " + right_md5) == 1);
    EXPECT_EQ(c.md5 == wrong, watch.count_containing("INVALID PACKAGE: " + location +
                                                     " - MD5 mismatch: Ini-file: 01020300") == 1);
    EXPECT_EQ(c.sha256 == right,
              watch.count_containing("SHA-256 verified OK: " + location + " " + right_hex) == 1);
    EXPECT_EQ(c.sha256 == wrong,
              watch.count_containing("INVALID PACKAGE: " + location +
                                     " - SHA-256 mismatch: Ini-file: " + wrong_hex +
                                     " != On-disk: " + right_hex) == 1);
    EXPECT_EQ(c.sha256 != none, watch.count_containing("Checking SHA-256 for " + location) == 1);
  }
}

// Both digests come from one read of the archive: bar 1 moves once per block.
TEST_F(InstallTest, BothDigestsFromOneRead) {
  load_catalogue();
  packagesource& archive = version_of("zlib", "1.0-1")->archive();
  // The run without SHA-256 has to come first, because the digest set on the archive in the second
  // round is not taken away again.
  for (bool with_sha256 : {false, true}) {
    SCOPED_TRACE(with_sha256 ? "MD5 and SHA-256" : "MD5 alone");
    if (with_sha256) {
      unsigned char digest[32] = {};
      archive.sha256.set(digest); // wrong: the check still reads the whole archive
    }
    RecordingProgress progress;
    // The mismatch is thrown as a pointer, so the handler has to delete it. Only the round with
    // the wrong SHA-256 may get there; with the catalogue's MD5 alone the check must pass.
    try {
      check_digests(progress, archive);
    } catch (Exception* e) {
      EXPECT_TRUE(with_sha256) << e->what();
      delete e;
    }
    // Rounds up to whole blocks of 16384 bytes: a size of 16384 gives 1, a size of 16385 gives 2.
    const long long blocks = (archive.size + 16383) / 16384;
    // One report comes on top of those for the blocks. A second pass over the file for the SHA-256
    // would add its blocks again and break the equality in the second round.
    EXPECT_EQ(1 + blocks, progress.bar[0].reports);
    EXPECT_EQ(with_sha256 ? "Checking MD5 and SHA-256 for rel/zlib/zlib-1.0-1.tar.bz2"
                          : "Checking MD5 for rel/zlib/zlib-1.0-1.tar.bz2",
              progress.text[0]);
  }
}

// The detail line the download left ("72 %  (...)  ... kb/s") is gone once
// the install checks the archives and when it installs them.
TEST_F(InstallTest, TheDownloadsDetailLineDoesNotStayIntoCheckingOrInstalling) {
  load_catalogue();
  choose("app", "1.0-1");
  const std::string download_detail = "72 %  (42082k/58135k)  2013.9 kb/s";
  run.progress.text[2] = download_detail;
  install_packages(run.context);
  std::string line3 = download_detail;
  int phases_seen = 0;
  for (const auto& report : run.progress.text_history) {
    if (report.first == 2)
      line3 = report.second;
    else if (report.first == 0 &&
             (report.second.rfind("Checking MD5 for ", 0) == 0 || report.second == "Installing")) {
      ++phases_seen;
      EXPECT_NE(line3, download_detail) << "line 3 when line 1 became " << report.second;
    }
  }
  EXPECT_EQ(phases_seen, 2) << "one archive: checked, then installed";
}

// The archive after app's is opened ahead while app's is extracted; what
// is wrong with it is still found and reported once, by its own install.
TEST_F(InstallTest, MissingOrUnreadableArchivesAreCountedErrors) {
  struct Case {
    const char* content; // null: no file at the cached location
    const char* reason;
  } cases[] = {
      {nullptr, "No such file"},
      {"plain text, not an archive\n", "Unrecognisable file format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    PackageDatabase::clear_all();
    load_catalogue();
    choose("app", "1.0-1");
    choose("zlib", "1.0-1");
    packagesource& archive = version_of("zlib", "1.0-1")->archive();
    // Without a digest the replacement gets past the digest check, so the error comes from opening
    // or recognising the archive and not from an MD5 mismatch.
    archive.md5 = MD5Sum();
    std::string file = at("bogus.tar.bz2");
    DeleteFileA(file.c_str());
    if (c.content)
      fixtures::write_file(file, c.content);
    archive.set_cached("file://" + file);
    exit_msg = 0;
    LogWatch watch;
    install_packages(run.context);
    // The count covers this run alone: it is 1 in the second round too, not 2. It also shows that
    // opening the archive ahead does not report the same problem a second time.
    EXPECT_EQ(1, run.state.install_errors);
    EXPECT_EQ(1, watch.count_containing(c.reason));
    EXPECT_EQ(117, exit_msg);
    EXPECT_FALSE(package("zlib").installed);
    EXPECT_TRUE(package("app").installed == version_of("app", "1.0-1"));
    EXPECT_EQ("app version 1\n", read_file(at("bin\\app.exe")));
  }
}

TEST_F(InstallTest, ReinstallUninstallsFirst) {
  load_catalogue();
  choose("app", "1.0-1");
  choose("zlib", "1.0-1");
  install_packages(run.context);
  // A twin of a listed file that only the uninstall removes.
  fixtures::write_file(at("bin\\app.exe.lnk"), "twin");
  // The changed content must be gone afterwards, which shows that the file was really extracted
  // again and not left alone because the version is the same.
  fixtures::write_file(at("bin\\app.exe"), "changed by the user");

  next_run();
  choose("app", "1.0-1"); // the installed version picked again
  LogWatch watch;
  install_packages(run.context);

  // Picking the installed version again still runs its pre-remove script, just as an upgrade does.
  EXPECT_EQ("preremove app v1\r\n", read_file(at("preremove.txt")));
  EXPECT_EQ(1, watch.count_containing("Uninstalling app"));
  EXPECT_EQ(1, run.state.packages_uninstalled);
  EXPECT_FALSE(file_exists(at("bin\\app.exe.lnk"))) << "removed by the file list";
  EXPECT_EQ("app version 1\n", read_file(at("bin\\app.exe")));
  EXPECT_TRUE(package("app").installed == version_of("app", "1.0-1"));
  // The reinstalled package keeps a single line, so its record is replaced and not added a second
  // time.
  EXPECT_EQ("INSTALLED.DB 2\napp app-1.0-1.tar.bz2 0\nzlib zlib-1.0-1.tar.bz2 0\n",
            read_file(at("etc\\setup\\installed.db")));
  EXPECT_EQ(member_list("app\\app-1.0-1.tar.gz"), gunzip_file(at("etc\\setup\\app.lst.gz")));
}

// zlib's archive replaced by another fixture of rel/other (no digest).
class OtherArchiveTest : public InstallTest {
protected:
  // Can be called repeatedly in one test, as the database is cleared and the catalogue loaded each
  // time. The MD5 is dropped because the catalogue's digest belongs to the real zlib archive and
  // would reject the substitute.
  void install_zlib_from(const std::string& file) {
    PackageDatabase::clear_all();
    load_catalogue();
    choose("zlib", "1.0-1");
    packagesource& archive = version_of("zlib", "1.0-1")->archive();
    archive.md5 = MD5Sum();
    archive.set_cached("file://" + fixture_dir() + "/rel/other/" + file);
    exit_msg = 0;
    install_packages(run.context);
  }
};

TEST_F(OtherArchiveTest, ArchiveOfOnlyEndBlocksInstallsNothingAndIsRecorded) {
  for (const char* file : {"empty.tar.bz2", "empty.tar.gz", "empty.tar"}) {
    SCOPED_TRACE(file);
    // The list of the previous round must not stand in for the one this round has to write.
    DeleteFileA(at("etc\\setup\\zlib.lst.gz").c_str());
    LogWatch watch;
    install_zlib_from(file);
    EXPECT_EQ(0, run.state.install_errors);
    EXPECT_EQ(0, watch.count_containing("mbox note: "));
    EXPECT_EQ(0, exit_msg);
    EXPECT_TRUE(package("zlib").installed == version_of("zlib", "1.0-1"));
    // The recorded name comes from the catalogue, not from the file that was read: it is the same
    // for all three substitutes, although two of them are not .tar.bz2 files.
    EXPECT_EQ("INSTALLED.DB 2\nzlib zlib-1.0-1.tar.bz2 0\n",
              read_file(at("etc\\setup\\installed.db")));
    EXPECT_EQ("", gunzip_file(at("etc\\setup\\zlib.lst.gz")));
  }
}

// Members that must not be put in the root are skipped with their line and
// counted as errors; they are not files in use (no question, no ".new" copy)
// and leave the package recorded with what was extracted.
TEST_F(OtherArchiveTest, RefusedMembersAreSkippedAndThePackageRecorded) {
  // A sibling of the root, where both "../outside.txt" and the link target would end up. From
  // usr/share/hostile three steps up reach the root, and the fourth in "../../../../outside.txt"
  // leaves it.
  std::string outside = root() + "\\..\\outside.txt";
  LogWatch watch;
  install_zlib_from("hostile.tar.bz2");

  // One line for each refused member, six in all, which is also the error count expected below. A
  // directory named con and a file in it count separately, and NUL.txt is refused despite its
  // extension, because Windows reserves device names with extensions too. The line feed in a name
  // has to appear as the escape \x0a.
  const char* refusals[] = {
      "Not extracting archive member usr/share/con/: its path part con names a device",
      "Not extracting archive member usr/share/con/x: its path part con names a device",
      "Not extracting archive member usr/share/hostile/NUL.txt: its path part NUL.txt names a "
      "device",
      "Not extracting archive member usr/share/hostile/line\\x0aforged: its name holds a control "
      "character",
      "Not extracting archive member usr/share/hostile/out: its link target "
      "../../../../outside.txt leads outside frxfile:///",
      "Not extracting archive member ../outside.txt: its path leads outside frxfile:///",
  };
  for (const char* line : refusals)
    EXPECT_EQ(1, watch.count_containing(line)) << line;
  EXPECT_EQ(0, watch.count_containing("\nforged")) << "a log line forged by a member name";
  EXPECT_EQ(0, watch.count_containing(".new"));
  EXPECT_EQ(0, watch.count_containing("Installing file frxfile:///../"));
  EXPECT_EQ(6, run.state.install_errors);
  EXPECT_EQ(117, exit_msg);
  EXPECT_FALSE(file_exists(outside));
  EXPECT_EQ("kept\n", read_file(at("usr\\share\\hostile\\kept.txt")));
  // The refused members are missing from the file list, so a later uninstall will not try to
  // remove them.
  EXPECT_EQ("usr/\nusr/share/\nusr/share/hostile/\nusr/share/hostile/kept.txt\n",
            gunzip_file(at("etc\\setup\\zlib.lst.gz")));
  // The directories are listed instead of asking for con or NUL.txt by name, since Windows may
  // resolve such a name to the device and the answer would say nothing about the directory.
  EXPECT_EQ("hostile", names_in(at("usr\\share")));
  EXPECT_EQ("kept.txt", names_in(at("usr\\share\\hostile")));
  EXPECT_TRUE(package("zlib").installed == version_of("zlib", "1.0-1"));
  EXPECT_EQ("INSTALLED.DB 2\nzlib zlib-1.0-1.tar.bz2 0\n",
            read_file(at("etc\\setup\\installed.db")));
}

TEST_F(InstallTest, SourceGoesBelowUsrSrcWithoutFileListOrInstalledVersion) {
  load_catalogue();
  VersionRef source = version_of("zlib", "1.0-1")->source_version();
  ASSERT_TRUE(source);
  package("zlib").chosen = version_of("zlib", "1.0-1");
  // Only the source is picked. The binary version is chosen but not picked, so its files, its file
  // list and its line in installed.db must not appear.
  source->set_picked(true);
  install_packages(run.context);

  EXPECT_EQ("zlib sources\n", read_file(at("usr\\src\\zlib-1.0-1\\README")));
  EXPECT_FALSE(file_exists(at("etc\\setup\\zlib.lst.gz")));
  EXPECT_FALSE(file_exists(at("lib\\libz.dll")));
  EXPECT_FALSE(package("zlib").installed);
  EXPECT_EQ("INSTALLED.DB 2\n", read_file(at("etc\\setup\\installed.db")));
  EXPECT_EQ(0, run.state.install_errors);
}

TEST_F(InstallTest, OldRuntimeDllIsOnlyAskedAboutAndKeptUnattended) {
  char system_dir[MAX_PATH];
  GetSystemDirectoryA(system_dir, sizeof system_dir);
  std::string dll = std::string(system_dir) + "\\ferrix1.dll";
  // The test writes to the system directory of the machine and deletes this file afterwards, so it
  // stops here if one is already there.
  ASSERT_FALSE(file_exists(dll));
  fixtures::write_file(dll, "old runtime");
  load_catalogue();
  choose("zlib", "1.0-1");
  LogWatch watch;
  install_packages(run.context);
  // The result is saved first so that the file can be removed from the system directory before
  // anything is checked.
  bool kept = file_exists(dll);
  DeleteFileA(dll.c_str());

  EXPECT_TRUE(kept) << "the unattended answer is No";
  EXPECT_EQ(1, watch.count_containing("mbox What's that doing there?: An old version of "
                                      "ferrix1.dll was found here:\r\n" +
                                      dll + "\r\nDelete?"));
}

// Unattended, a run without errors keeps the previous status 42, and any error gives 117. On
// screen the files decide first: with none installed the result is 112 if something was
// uninstalled and otherwise 106, even with an error. With files installed it is 107, or 117 when
// there were errors, as in {5, 1, 2, false}.
TEST(InstallStatus, FinalStatusText) {
  struct Case {
    int files, uninstalled, errors;
    bool unattended;
    int expected; // with the previous status 42
  } cases[] = {
      {0, 0, 0, false, 106}, {0, 2, 0, false, 112}, {5, 0, 0, false, 107}, {5, 1, 2, false, 117},
      {0, 0, 1, false, 106}, {0, 0, 0, true, 42},   {0, 2, 0, true, 42},   {5, 0, 0, true, 42},
      {5, 0, 1, true, 117},  {0, 0, 1, true, 117},
  };
  for (const Case& c : cases) {
    RunState run;
    run.files_installed = c.files;
    run.packages_uninstalled = c.uninstalled;
    run.install_errors = c.errors;
    EXPECT_EQ(c.expected, final_exit_msg(run, 42, c.unattended))
        << c.files << " " << c.uninstalled << " " << c.errors << " " << c.unattended;
  }
}

} // namespace
