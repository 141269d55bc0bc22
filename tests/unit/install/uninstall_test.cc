// Removal by file list, and files in use during an install.
#include "install_support.h"

#include <vector>

#include "catalogue/frxpackage.h"
#include "install/install.h"
#include "string_ids.h"
#include "streams/compress_gz.h"

namespace {

using fixtures::file_exists;
using fixtures::LogWatch;
using fixtures::read_file;
using fixtures::write_file;

// Windows keeps the renames to be done at the next start in the value PendingFileRenameOperations
// of this key.
const char* const session_manager = "System\\CurrentControlSet\\Control\\Session Manager";

// The pending rename operations as a list of texts; restores the value it
// found when it goes away.
class PendingRenames {
public:
  // Has to be created before the install under test, so that the saved value is the one from
  // before the run.
  PendingRenames() { saved_ = read(&existed_); }
  // Without this the machine would carry out the test's renames at its next restart. A value that
  // did not exist before is deleted instead of being written back empty. Opening the key for
  // writing needs administrator rights; if that fails, nothing is restored.
  ~PendingRenames() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, session_manager, 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
      return;
    if (existed_)
      RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                     reinterpret_cast<const BYTE*>(saved_.data()),
                     static_cast<DWORD>(saved_.size()));
    else
      RegDeleteValueA(key, "PendingFileRenameOperations");
    RegCloseKey(key);
  }
  std::vector<std::string> entries() const {
    bool existed;
    std::string raw = read(&existed);
    std::vector<std::string> list;
    size_t start = 0;
    // Empty strings are kept, because the value holds pairs of source and target and a pending
    // deletion has an empty target; dropping it would shift every later pair. "a\0\0b\0c\0\0"
    // gives "a", "", "b", "c" and "", where the last one comes from the terminator of the whole
    // list.
    while (start < raw.size()) {
      size_t end = raw.find('\0', start);
      // A last string without its NUL still counts and runs to the end of the data.
      if (end == std::string::npos)
        end = raw.size();
      list.push_back(raw.substr(start, end - start));
      start = end + 1;
    }
    return list;
  }

private:
  static std::string read(bool* existed) {
    *existed = false;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, session_manager, 0, KEY_READ, &key) != ERROR_SUCCESS)
      return std::string();
    DWORD size = 0, type;
    std::string value;
    // The first query passes no buffer and only asks for the size; the second fills a string of
    // that size. The bytes are kept raw, with their NULs, so that the destructor can write back
    // exactly what was found.
    if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, nullptr, &size) ==
        ERROR_SUCCESS) {
      *existed = true;
      value.resize(size);
      RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type,
                       reinterpret_cast<BYTE*>(&value[0]), &size);
      value.resize(size);
    }
    RegCloseKey(key);
    return value;
  }
  std::string saved_;
  bool existed_ = false;
};

// Lower case with '\' separators, for comparing paths Windows rewrote.
std::string folded(std::string path) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // letters outside ASCII can have. "C:/Root/Bin" becomes "c:\root\bin".
  for (char& c : path)
    c = c == '/' ? '\\' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return path;
}

class InUseTest : public InstallTest {
protected:
  // A run that installs app 1.0-1, then the next run with app 2.0-1 chosen
  // to replace it.
  void app_1_installed_then_2_chosen() {
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    // A copy put aside by an earlier round would otherwise fail the check that no .new file was
    // made.
    DeleteFileA(at("bin\\app.exe.new").c_str());
    load_catalogue();
    choose("app", "1.0-1");
    choose("zlib", "1.0-1");
    install_packages(run.context);
    // A failed ASSERT leaves only this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    ASSERT_EQ("app version 1\n", read_file(at("bin\\app.exe")));

    next_run();
    choose("app", "2.0-1");
  }
};

TEST_F(InUseTest, InUseFileGoesToNewNameAndIsReplacedAtRestart) {
  struct Case {
    bool no_replace;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.no_replace ? "no-replaceonreboot" : "replace on reboot");
    ASSERT_NO_FATAL_FAILURE(app_1_installed_then_2_chosen());
    // The option is global and is switched on as if it had been given on the command line. It is
    // reset at the end of the round so that later tests start without it.
    if (c.no_replace)
      NoReplaceOnRebootOption.process(nullptr);
    ASSERT_EQ(c.no_replace, NoReplaceOnRebootOption.value());
    // Lives for one round, so each case starts and ends with the pending renames that the machine
    // had before.
    PendingRenames renames;
    // A share mode of 0 keeps everyone else from opening the file, so the installer can neither
    // delete nor overwrite it while the handle is open.
    HANDLE held = CreateFileA(at("bin\\app.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    exit_msg = 0;
    LogWatch watch;
    install_packages(run.context);
    // Must come before the checks, because the exclusive handle would keep read_file from opening
    // the file too.
    CloseHandle(held);

    EXPECT_EQ("app version 1\n", read_file(at("bin\\app.exe"))) << "the file in use stays";
    EXPECT_EQ("new only\n", read_file(at("usr\\share\\app\\new-only.txt")));
    std::string target = "frxfile:///usr/bin/app.exe";
    if (c.no_replace) {
      EXPECT_FALSE(file_exists(at("bin\\app.exe.new")));
      EXPECT_EQ(1, watch.count_containing("Not replacing in-use file " + target));
      // The old version had already been uninstalled when the new file could not be put in place,
      // so neither version is recorded.
      EXPECT_FALSE(package("app").installed) << "left uninstalled";
      EXPECT_EQ(1, run.state.install_errors);
      EXPECT_EQ(117, exit_msg);
      EXPECT_FALSE(run.state.reboot_needed);
      EXPECT_EQ(1, watch.count_containing("new-only.txt")) << "the next members still came";
    } else {
      EXPECT_EQ("app version 2\n", read_file(at("bin\\app.exe.new")));
      EXPECT_EQ(1, watch.count_containing("Scheduled reboot replacement of file "));
      EXPECT_TRUE(run.state.reboot_needed);
      EXPECT_EQ(1, watch.count_containing("mbox note: ")) << "the restart note";
      EXPECT_EQ(0, run.state.install_errors);
      EXPECT_TRUE(package("app").installed == version_of("app", "2.0-1"));
      std::vector<std::string> pending = renames.entries();
      bool found = false;
      for (size_t i = 0; i + 1 < pending.size(); i += 2)
        if (folded(pending[i]).find(folded(at("bin\\app.exe.new"))) != std::string::npos &&
            folded(pending[i + 1]).find(folded(at("bin\\app.exe"))) != std::string::npos)
          found = true;
      EXPECT_TRUE(found) << "no pending rename of app.exe.new onto app.exe";
    }
    NoReplaceOnRebootOption.reset();
  }
}

// Asked on screen: one question per attempt at the file in use (its Cancel
// button relabelled "Continue"); Retry extracts it again, Continue puts
// the new file aside for the restart.
TEST_F(InUseTest, InteractiveQuestionRetriesOrGoesOn) {
  const std::string first_text =
      "Unable to extract /usr/bin/app.exe -- the file is in use.\r\nPlease stop all Ferrix "
      "processes and select \"Retry\", or\r\nselect \"Continue\" to go on anyway (you will "
      "need to reboot).\r\n";
  struct Case {
    const char* what;
    std::vector<int> answers; // to the in-use questions, in turn
    bool free_on_retry;       // the file is let go before Retry is pressed
    bool replaced_now;
  } cases[] = {
      {"continue", {IDCANCEL}, false, false},
      {"retry once the file is free", {IDRETRY}, true, true},
      {"retry while still in use, then continue", {IDRETRY, IDCANCEL}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(app_1_installed_then_2_chosen());
    PendingRenames renames;
    HANDLE held = CreateFileA(at("bin\\app.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    run.questions.asked.clear();
    size_t turn = 0;
    // Called from within the install, so it can change the state of the file between two attempts.
    // It uses held, turn and the case by reference.
    run.questions.answer = [&](const Box& box) {
      // Only the in-use question has a relabelled Cancel button, so only that box uses up an
      // answer. The check on turn keeps an unexpected extra question from reading past the list.
      if (!box.cancel_label || turn >= c.answers.size())
        return IDOK; // the restart note; a question too many is counted below
      int answer = c.answers[turn++];
      // Letting go of the file just before returning Retry makes the next attempt succeed. The
      // handle is marked invalid so that it is not closed again after the run.
      if (answer == IDRETRY && c.free_on_retry && held != INVALID_HANDLE_VALUE) {
        CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
      }
      return answer;
    };
    unattended_mode = false;
    install_packages(run.context);
    unattended_mode = true;
    if (held != INVALID_HANDLE_VALUE)
      CloseHandle(held);

    std::vector<Box> in_use;
    bool restart_noted = false;
    for (const Box& box : run.questions.asked) {
      if (box.caption == "In-use files detected")
        in_use.push_back(box);
      restart_noted = restart_noted || box.string_id == IDS_REBOOT_REQUIRED;
    }
    // An ASSERT, because the lines below read in_use[0]. It also proves one question per attempt:
    // {IDRETRY, IDCANCEL} must give exactly two.
    ASSERT_EQ(c.answers.size(), in_use.size());
    EXPECT_EQ(first_text, in_use[0].text);
    EXPECT_EQ(unsigned(MB_RETRYCANCEL | MB_ICONWARNING | MB_TASKMODAL), in_use[0].type);
    EXPECT_STREQ("Continue", in_use[0].cancel_label);
    EXPECT_EQ(BoxOwner::none, in_use[0].owner);
    // After a failed retry the wording changes from "Unable" to "Still unable" and asks to stop
    // ALL processes; only the beginning of the text is compared.
    if (in_use.size() > 1) {
      EXPECT_EQ(0u, in_use[1].text.find("Still unable to extract /usr/bin/app.exe -- the file is "
                                        "in use.\r\nPlease stop ALL Ferrix processes"))
          << in_use[1].text;
    }
    // Putting the new file aside for the restart is not an error, and the package counts as
    // installed at its new version in all three cases.
    EXPECT_EQ(0, run.state.install_errors);
    EXPECT_TRUE(package("app").installed == version_of("app", "2.0-1"));
    EXPECT_EQ(c.replaced_now ? "app version 2\n" : "app version 1\n",
              read_file(at("bin\\app.exe")));
    EXPECT_EQ(!c.replaced_now, file_exists(at("bin\\app.exe.new")));
    EXPECT_EQ(!c.replaced_now, run.state.reboot_needed);
    EXPECT_EQ(!c.replaced_now, restart_noted);
  }
}

class UninstallTest : public InstallTest {
protected:
  // An installed package whose file list holds `lines`.
  PackageRecord& installed_with_list(const std::string& name, const std::string& lines) {
    io_stream* raw = io_stream::open("frxfile:///etc/setup/" + name + ".lst.gz", "wb");
    EXPECT_NE(nullptr, raw);
    {
      // The inner block ends the life of the compressor before the package is used, so that the
      // compressed list is complete on disk by then.
      compress_gz out(raw, "w9");
      out.write(lines.data(), lines.size());
    }
    return installed(name, "1.0-1");
  }
  void make_file(const std::string& relative) {
    std::string path = at(relative);
    // CreateDirectoryA makes one level at a time, so each parent is created from the top down: usr
    // first and then usr\bin for "usr\bin\a.exe". The search starts behind the root, which already
    // exists, and a level that is already there just makes the call fail without effect.
    for (size_t slash = path.find('\\', root().size() + 1); slash != std::string::npos;
         slash = path.find('\\', slash + 1))
      CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
    write_file(path, "x");
  }
};

TEST_F(UninstallTest, FilesTwinsAndDirectoriesDeepestFirst) {
  make_file("usr\\bin\\a.exe");
  make_file("usr\\bin\\a.exe.lnk");
  make_file("usr\\share\\doc\\a\\README");
  make_file("usr\\share\\keep.txt"); // not in the list: usr/share stays
  // DeleteFileA refuses a read-only file, so the uninstall has to clear the attribute first.
  SetFileAttributesA(at("usr\\share\\doc\\a\\README").c_str(), FILE_ATTRIBUTE_READONLY);
  std::string outside = root() + "\\..\\outside.txt";
  write_file(outside, "not ours");
  // The .lnk twin is not in the list and has to go along with a.exe. The directories above README
  // are not listed either, so they have to be derived from its path. The last line points out of
  // the root and must be passed over.
  PackageRecord& a =
      installed_with_list("a", "usr/bin/a.exe\nusr/bin/\nusr/share/doc/a/README\n../outside.txt\n");
  LogWatch watch;
  uninstall_package(run.context, a);

  EXPECT_FALSE(file_exists(at("usr\\bin\\a.exe")));
  EXPECT_FALSE(file_exists(at("usr\\bin\\a.exe.lnk")));
  EXPECT_FALSE(file_exists(at("usr\\share\\doc\\a\\README"))) << "read-only is no obstacle";
  EXPECT_TRUE(file_exists(at("usr\\share\\keep.txt")));
  EXPECT_EQ("not ours", read_file(outside)) << "a list line leading out of the root";
  DeleteFileA(outside.c_str());
  EXPECT_FALSE(file_exists(at("etc\\setup\\a.lst.gz")));
  EXPECT_FALSE(a.installed);
  EXPECT_EQ(1, run.state.packages_uninstalled);

  std::vector<std::string> removed;
  // The log keeps the order of the removals, which the state of the disk afterwards could not
  // show. The prefix "rmdir " is 6 characters long and is cut off.
  for (const std::string& line : watch.texts())
    if (line.compare(0, 6, "rmdir ") == 0)
      removed.push_back(line.substr(6));
  std::string r = root();
  // A directory can be removed only when it is empty, so usr/share/doc/a has to go before
  // usr/share/doc. The extra parentheses keep the commas of the braced list from splitting the
  // macro's arguments.
  EXPECT_EQ(
      (std::vector<std::string>{r + "/usr/share/doc/a", r + "/usr/share/doc", r + "/usr/bin"}),
      removed)
      << "usr/share and usr still hold files";
}

} // namespace
