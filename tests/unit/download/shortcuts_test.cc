// The launcher, its icon and the shell links, made in a private root and
// in Wine's own desktop and start-menu folders.
#include "download_support.h"

#include <objbase.h>
#include <shlobj.h>

#include "install/shortcuts.h"
#include "streams/fixtures.h"
#include "streams/mount.h"

namespace {

// The index starts at -1 so that a 0 read back must have come from the link and cannot be mistaken
// for an untouched field.
struct LinkContents {
  std::string path, arguments, icon;
  int icon_index = -1;
};

// Reads a .lnk file back through the shell's link object.
LinkContents read_link(const std::string& link_path) {
  // COM must already be initialised on this thread, which the Shortcuts fixture does in SetUp. If
  // the object cannot be created, the test is marked as failed and the caller gets empty contents.
  LinkContents contents;
  IShellLinkA* link = nullptr;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)));
  if (!link)
    return contents;
  IPersistFile* file = nullptr;
  link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  // IPersistFile::Load takes a wide string, so the path is converted first; the length of -1 makes
  // the conversion include the terminating null.
  WCHAR wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, link_path.c_str(), -1, wide, MAX_PATH);
  EXPECT_EQ(S_OK, file->Load(wide, STGM_READ)) << link_path;
  char text[MAX_PATH] = "";
  // SLGP_RAWPATH asks for the path as stored, without expanding environment variables in it.
  link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
  contents.path = text;
  // The buffer is reused, so it is emptied before each call; otherwise a getter that wrote nothing
  // would seem to return the previous answer.
  text[0] = '\0';
  link->GetArguments(text, sizeof text);
  contents.arguments = text;
  text[0] = '\0';
  link->GetIconLocation(text, sizeof text, &contents.icon_index);
  contents.icon = text;
  file->Release();
  link->Release();
  return contents;
}

class Shortcuts : public ::testing::Test {
protected:
  Shortcuts() : tmp_("shortcuts") {}
  void SetUp() override {
    CoInitialize(nullptr);
    load_mounts();
    // Points the root at the private directory, so launcher_path() and icon_path() lead there; two
    // tests assert this before they write.
    set_root_dir(tmp_.path());
    target_ = tmp_.file("Kartova.bat");
    // This is the same path as launcher_path(), so a launcher already exists when each test of
    // this fixture begins.
    write_file(target_, "@cmd.exe\r\n");
  }
  void TearDown() override { CoUninitialize(); }

  fixtures::PrivateMounts mounts_;
  TempDir tmp_;
  std::string target_;
};

TEST(LauncherText, IsTheBatchFileLineForLine) {
  // The text itself uses bare "\n"; the carriage returns appear only when the file is written. In
  // a batch file the loop variable needs its percent sign doubled.
  EXPECT_EQ("@echo off\n"
            "set KARTOVA_ROOT=C:\\Program Files\\Kartova\n"
            "PATH=%KARTOVA_ROOT%\\bin;%PATH%\n"
            "for %%f in (%KARTOVA_ROOT%\\etc\\ini\\*.bat) do call %%f\n"
            "@echo on\n"
            "\n"
            "@cmd.exe\n"
            "\n",
            launcher_text("C:\\Program Files\\Kartova"));
}

TEST_F(Shortcuts, LauncherIsWrittenOnceInTextMode) {
  ASSERT_EQ(tmp_.file("Kartova.bat"), launcher_path());
  // An existing launcher is kept, so the one made by SetUp has to go before a new one can be
  // written.
  DeleteFileA(target_.c_str());
  write_launcher_file(launcher_path());
  EXPECT_EQ("@echo off\r\n"
            "set KARTOVA_ROOT=" +
                tmp_.path() +
                "\r\n"
                "PATH=%KARTOVA_ROOT%\\bin;%PATH%\r\n"
                "for %%f in (%KARTOVA_ROOT%\\etc\\ini\\*.bat) do call %%f\r\n"
                "@echo on\r\n\r\n@cmd.exe\r\n\r\n",
            read_file(launcher_path()));

  write_file(launcher_path(), "edited by the user\r\n");
  write_launcher_file(launcher_path());
  EXPECT_EQ("edited by the user\r\n", read_file(launcher_path()));
}

TEST_F(Shortcuts, IconFileIsTheProgramIconAndIsReplaced) {
  ASSERT_EQ(tmp_.file("Kartova.ico"), icon_path());
  // Far larger than the icon: writing over the start without truncating would leave the size at
  // 100000.
  write_file(icon_path(), std::string(100000, 'x'));
  write_icon_file(icon_path());
  std::string icon = read_file(icon_path());
  // A 6-byte header and two 16-byte directory entries, 38 bytes in all, must be there before the
  // offsets below are read.
  ASSERT_GE(icon.size(), 6u + 2 * 16);
  EXPECT_EQ(std::string("\0\0\1\0\2\0", 6), icon.substr(0, 6)) << "an icon file of two images";
  // Each entry begins with the image width, so bytes 6 and 22 hold the 16 and 32 pixels of the two
  // images.
  EXPECT_EQ(16, static_cast<unsigned char>(icon[6]));
  EXPECT_EQ(32, static_cast<unsigned char>(icon[6 + 16]));
  EXPECT_LT(icon.size(), 100000u) << "the old file was replaced, not overwritten in place";
}

TEST_F(Shortcuts, LinkIsMadeWithItsFoldersAndKeptWhenPresent) {
  const std::string folder = tmp_.file("menu\\Kartova\\Kartova");
  const std::string icon = tmp_.file("Kartova.ico");
  // The third argument comes back when the shortcut is missing, and 0 once it exists.
  EXPECT_EQ(538, shortcut_absent(folder, "Kartova Shell", 538));

  // None of the three nested folders exists yet, so this succeeds only if the missing parents are
  // created as well.
  make_link(folder, "Kartova Shell", target_, icon);
  const std::string link = folder + "/Kartova Shell.lnk";
  ASSERT_TRUE(file_exists(link));
  LinkContents contents = read_link(link);
  EXPECT_TRUE(caseequal(target_, contents.path)) << contents.path;
  EXPECT_EQ(" ", contents.arguments);
  EXPECT_TRUE(caseequal(icon, contents.icon)) << contents.icon;
  EXPECT_EQ(0, contents.icon_index);
  EXPECT_EQ(0, shortcut_absent(folder, "Kartova Shell", 538));

  // An existing link is left as it is.
  const std::string other = tmp_.file("other.bat");
  write_file(other, "x");
  make_link(folder, "Kartova Shell", other, icon);
  EXPECT_TRUE(caseequal(target_, read_link(link).path));
}

TEST_F(Shortcuts, PifFileCountsAsPresentShortcut) {
  // The content is no real PIF, so the answer rests on the file's presence. The "Other" check
  // shows that the name has to match too.
  write_file(tmp_.file("Kartova.pif"), "pif");
  EXPECT_EQ(0, shortcut_absent(tmp_.path(), "Kartova", 537));
  EXPECT_EQ(537, shortcut_absent(tmp_.path(), "Other", 537));
}

TEST_F(Shortcuts, LinksLandInWineDesktopAndStartMenuFolders) {
  // These are real folders of the Wine profile and not the private root, so everything made here
  // has to be removed again.
  for (int scope : {ROOT_ALL_USERS, ROOT_JUST_ME}) {
    root_scope = scope;
    const std::string desktop = desktop_dir();
    const std::string menu = start_menu_dir();
    ASSERT_FALSE(desktop.empty());
    // Guards the substr below: with fewer than 8 characters, the length of "/Kartova", the
    // subtraction would wrap around and substr would throw.
    ASSERT_GT(menu.size(), 8u);
    EXPECT_EQ("/Kartova", menu.substr(menu.size() - 8));

    make_link(desktop, "KartovaUnitTest", target_, icon_path());
    make_link(menu + "/Kartova", "KartovaUnitTest", target_, icon_path());
    const std::string links[] = {desktop + "/KartovaUnitTest.lnk",
                                 menu + "/Kartova/KartovaUnitTest.lnk"};
    for (const std::string& link : links) {
      EXPECT_TRUE(file_exists(link)) << link;
      EXPECT_TRUE(caseequal(target_, read_link(link).path)) << link;
      DeleteFileA(link.c_str());
    }
    // Inner folder first, since RemoveDirectoryA removes only empty directories; for the same
    // reason a folder that holds anything else is left alone.
    RemoveDirectoryA((menu + "\\Kartova").c_str());
    RemoveDirectoryA(menu.c_str());
  }
}

} // namespace
