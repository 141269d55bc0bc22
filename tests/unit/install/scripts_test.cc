// The script runner and the post-install worker.
#include "install_support.h"

#include "install/install.h"
#include "install/script_runner.h"

namespace {

using fixtures::file_exists;
using fixtures::LogWatch;
using fixtures::read_file;
using fixtures::write_file;

class ScriptTest : public InstallTest {
protected:
  // The base class has to go first, because at() needs the root. CreateDirectoryA makes only the
  // last level of a path, so etc must already exist by then.
  void SetUp() override {
    InstallTest::SetUp();
    CreateDirectoryA(at("etc\\postinstall").c_str(), nullptr);
  }
  // A batch script under /etc/postinstall that appends `marker` to ran.txt.
  void batch(const std::string& name, const std::string& body) {
    write_file(at("etc\\postinstall\\" + name), body);
  }
  // For "right" this gives the line @echo right>>"%KARTOVA_ROOT%\ran.txt". There is no blank
  // before >> because echo would write it to the file, and the quotes keep a root with blanks in
  // one piece. The variable has to be in the environment before the script runs.
  static std::string appends(const std::string& marker, const std::string& file = "ran.txt") {
    return "@echo " + marker + ">>\"%KARTOVA_ROOT%\\" + file + "\"\r\n";
  }
};

TEST_F(ScriptTest, NamesWithSpacesAndCommandCharactersRunTheRightScript) {
  struct Case {
    const char* name;
    // For "a b & c.bat" an unquoted command line would start "a" with an argument and then
    // "c.bat", so both a.bat and c.bat are laid out as traps.
    std::vector<std::string> decoys; // what a split command line would start
  } cases[] = {
      {"a b & c.bat", {"a.bat", "c.bat"}},
      {"x ^ y.bat", {"x.bat"}},
      {"p&q.bat", {"p.bat", "q.bat"}},
      {"r ^& s.bat", {"r.bat", "s.bat"}},
  };
  // Sets up the environment in which the scripts find KARTOVA_ROOT; without it they could not
  // locate ran.txt.
  setup_script_environment();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileA(at("ran.txt").c_str());
    batch(c.name, appends("right"));
    for (const std::string& decoy : c.decoys) {
      // The decoys lie both in the root and beside the script, so a wrongly split name finds one
      // from either directory. They append to the same ran.txt, so the exact comparison below also
      // fails if a decoy runs in addition to the right script.
      write_file(at(decoy), appends("decoy"));
      write_file(at("etc\\postinstall\\" + decoy), appends("decoy"));
    }
    Script script(std::string("/etc/postinstall/") + c.name);
    EXPECT_EQ(0, script.run());
    EXPECT_EQ("right\r\n", read_file(at("ran.txt")));
    EXPECT_FALSE(file_exists(at("etc\\postinstall\\" + std::string(c.name))));
    EXPECT_TRUE(file_exists(at("etc\\postinstall\\" + std::string(c.name) + ".done")));
  }
}

TEST_F(ScriptTest, ExitCodesOutputAndScriptsThatCannotRun) {
  setup_script_environment();
  // The .sh case below depends on this: with a bash in the root, plain.sh would be run instead of
  // being turned down.
  ASSERT_EQ("", shell_path) << "no bash in this root";
  batch("three.bat", "@echo hello from the script\r\n@exit /b 3\r\n");
  batch("quiet.bat", "@rem nothing\r\n");
  batch("plain.sh", "echo never\n");
  batch("noext", "x");
  {
    LogWatch watch;
    EXPECT_EQ(3, Script("/etc/postinstall/three.bat").run());
    EXPECT_EQ(1, watch.count_containing("abnormal exit: exit code=3"));
    EXPECT_EQ(1, watch.count_containing("hello from the script"));
    EXPECT_TRUE(file_exists(at("etc\\postinstall\\three.bat.done")));
  }
  {
    // Counting the entries before the run lets the test prove that a silent script adds exactly
    // one line and no empty output entry.
    LogWatch watch;
    size_t before = watch.texts().size();
    EXPECT_EQ(0, Script("/etc/postinstall/quiet.bat").run());
    std::vector<std::string> lines = watch.texts();
    ASSERT_EQ(before + 1, lines.size()) << "only the running line, no output entry";
    EXPECT_NE(std::string::npos, lines.back().find("running: cmd.exe /c "));
  }
  struct Case {
    const char* path;
    const char* log; // expected log text, or "" for none
  } cases[] = {
      {"/etc/postinstall/plain.sh", ""},
      {"/etc/postinstall/noext", ""},
      {"/etc/postinstall/absent.bat", "can't run /etc/postinstall/absent.bat: No such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LogWatch watch;
    // The same -13 stands for a script that nothing can run and for one that does not exist. Only
    // the missing file is logged; the other two stay silent and are not renamed to .done.
    EXPECT_EQ(-13, Script(c.path).run());
    if (*c.log)
      EXPECT_EQ(1, watch.count_containing(c.log));
    else
      EXPECT_TRUE(watch.texts().empty());
  }
  EXPECT_TRUE(file_exists(at("etc\\postinstall\\plain.sh"))) << "not moved";
  EXPECT_FALSE(file_exists(at("var\\log\\setup.log.postinstall"))) << "capture files are gone";
}

TEST_F(ScriptTest, PostInstallRunsScriptsInDependencyOrderThenLeftovers) {
  load_catalogue();
  choose("app", "2.0-1");
  choose("zlib", "1.0-1");
  install_packages(run.context);
  ASSERT_EQ(0, run.state.install_errors);

  // Belongs to no package, so it is run only after the scripts of the installed packages.
  batch("left.bat", appends("left", "order.txt"));
  // The .done ending marks a script that has already run; "old" must therefore not appear in
  // order.txt.
  batch("old.bat.done", appends("old", "order.txt"));
  CreateDirectoryA(at("etc\\postinstall\\sub").c_str(), nullptr);
  batch("sub\\inner.bat", appends("inner", "order.txt"));
  // The apostrophe and the blanks would break the command line if the path were not quoted
  // properly for bash.
  batch("it's a b.sh", "echo hi\n");
  ASSERT_TRUE(CopyFileA((fixture_dir() + "\\..\\fake_bash.exe").c_str(),
                        at("bin\\bash.exe").c_str(), FALSE));

  LogWatch watch;
  run_postinstall(run.context);

  EXPECT_EQ("zlib\r\napp\r\nleft\r\n", read_file(at("order.txt")))
      << "app requires zlib: zlib's script first, though app sorts first";
  for (const char* done :
       {"zlib.bat.done", "app.bat.done", "left.bat.done", "old.bat.done", "it's a b.sh.done"})
    EXPECT_TRUE(file_exists(at("etc\\postinstall\\" + std::string(done)))) << done;
  EXPECT_FALSE(file_exists(at("etc\\postinstall\\app.bat")));
  EXPECT_EQ(1, watch.count_containing("can't run /etc/postinstall/inner.bat: No such file"));
  EXPECT_EQ(1, watch.count_containing("fake bash ran /etc/postinstall/it's a b.sh"))
      << "bash output in the detailed log";

  // What the bash was given: one word naming the script, and the environment.
  std::string msys = "/" + root().substr(0, 1) + replace_all(root().substr(2), "\\", "/");
  // "words=1" shows that the path with blanks and an apostrophe arrived as a single word. The root
  // is given in two forms, so C:\x\y is also passed as /C/x/y.
  std::string run = read_file(at("bash-run.txt"));
  EXPECT_NE(std::string::npos, run.find("args=2\nwords=1\nscript=/etc/postinstall/it's a b.sh\n"
                                        "exists=1\nroot=" +
                                        root() + "\nmsys=" + msys + "\n"))
      << run;
  EXPECT_NE(std::string::npos, run.find("/Kartova\nferrix=")) << "start-menu folder";
  // The directory appears twice because /usr/bin and /bin lead to the same place in the root.
  EXPECT_NE(std::string::npos, run.find("path=" + root() + "\\bin;" + root() + "\\bin;"))
      << "/usr/bin is mounted on the root's bin";
}

// The path must start at the root, with or without a leading slash and in any case, so
// "usr/etc/postinstall/x.sh" does not count. Names ending in a slash are directories and are
// turned down. The conversion to the msys form keeps the case of the drive letter.
TEST(ScriptNames, PostInstallMembers) {
  struct Case {
    const char* name;
    bool expected;
  } cases[] = {
      {"etc/postinstall/setup.sh", true},  {"/etc/postinstall/x.bat", true},
      {"ETC/PostInstall/x.SH", true},      {"etc/postinstall/", false},
      {"etc/postinstall/sub/", false},     {"etc/postinstal", false},
      {"usr/etc/postinstall/x.sh", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, is_postinstall_script(c.name)) << c.name;
  EXPECT_EQ("/C/Kartova", msys_root_path("C:\\Kartova"));
  EXPECT_EQ("/d/a b/c", msys_root_path("d:\\a b\\c"));
}

} // namespace
