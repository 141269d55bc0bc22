// All program options live in this one file so that their registration
// order, and with it the usage text and the lookup, does not depend on the
// order in which modules are linked.
#include "startup/options.h"

BoolOption DisableAntivirusOption(
    false, 'A', "disable-buggy-antivirus",
    "Disable known or suspected buggy anti virus software packages during execution.");
BoolOption NoShortcutsOption(false, 'n', "no-shortcuts",
                             "Disable creation of desktop and start menu shortcuts");
BoolOption NoStartMenuOption(false, 'N', "no-startmenu", "Disable creation of start menu shortcut");
BoolOption NoDesktopOption(false, 'd', "no-desktop", "Disable creation of desktop shortcut");
BoolOption NoReplaceOnRebootOption(false, 'r', "no-replaceonreboot",
                                   "Disable replacing in-use files on next reboot.");
StringOption LocalPackageDirOption("", 'l', "local-package-dir", "Local package directory");
BoolOption UnattendedOption(false, 'q', "quiet-mode", "Unattended setup mode");
BoolOption HelpOption(false, 'h', "help", "print help");
StringOption ProxyOption("", 'p', "proxy", "HTTP/FTP proxy (host:port)");
StringOption RootOption("", 'R', "root", "Root installation directory");
StringOption SiteOption("", 's', "site", "Download site");
BoolOption DownloadOption(false, 'D', "download", "Download from internet");
BoolOption LocalInstallOption(false, 'L', "local-install", "Install from local directory");
BoolOption TestOption(false, 't', "test", "Use setup_test.ini");
BoolOption AdvancedOption(true, 'a', "advanced", "Advanced install (as opposed to Express)");
BoolOption SafeModeOption(false, 'S', "safe", "Safe Mode (Skip some admin actions)");
// Only in a build that checks catalogue signatures: a catalogue without one
// is read (with a warning in the log). No letter: a short form would be
// too easy to give by mistake.
BoolOption AllowUnsignedOption(false, 0, "allow-unsigned",
                               "Accept a catalogue that has no signature");
// Only in a keyed build: a site's signed catalogue older than the one the
// root last used is read (with a warning) instead of refused, for a user
// who means to go back.
BoolOption AllowOlderCatalogueOption(false, 0, "allow-older-catalogue",
                                     "Accept a signed catalogue older than the last one used");
CountOption ConnectionsOption(4, 1, 16, "connections",
                              "Archives downloaded at once, 1 to 16 (default 4)");
// Scripted installs: the package choice, the source, a plan instead of a
// run, and a report of the outcome. No letters: these are for scripts.
StringOption PackagesOption("", 0, "packages", "Packages to install (comma-separated)");
StringOption RemovePackagesOption("", 0, "remove-packages",
                                  "Installed packages to uninstall (comma-separated)");
StringOption CategoriesOption("", 0, "categories",
                              "Install every package of these categories (comma-separated)");
BoolOption NetworkInstallOption(false, 0, "network-install", "Download and install");
BoolOption DryRunOption(false, 0, "dry-run", "Print what would be done, change nothing");
StringOption ReportOption("", 0, "report", "Write a JSON report of the run to this file");
// setup-cli's console output; setup.exe takes it and shows nothing anyway.
// "--quiet-mode" stays the unattended mode: the longer name that matches wins.
BoolOption QuietOption(false, 0, "quiet", "Console: errors and summary only");
