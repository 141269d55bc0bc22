// The program's command-line options, in registration order (the order of
// the usage text). Other modules read them through these objects.
#pragma once

#include "startup/option.h"

extern BoolOption DisableAntivirusOption;  // -A --disable-buggy-antivirus
extern BoolOption NoShortcutsOption;       // -n --no-shortcuts
extern BoolOption NoStartMenuOption;       // -N --no-startmenu
extern BoolOption NoDesktopOption;         // -d --no-desktop
extern BoolOption NoReplaceOnRebootOption; // -r --no-replaceonreboot
extern StringOption LocalPackageDirOption; // -l --local-package-dir
extern BoolOption UnattendedOption;        // -q --quiet-mode
extern BoolOption HelpOption;              // -h --help
extern StringOption ProxyOption;           // -p --proxy
extern StringOption RootOption;            // -R --root
extern StringOption SiteOption;            // -s --site
extern BoolOption DownloadOption;          // -D --download
extern BoolOption LocalInstallOption;      // -L --local-install
extern BoolOption TestOption;              // -t --test
extern BoolOption AdvancedOption;          // -a --advanced (on unless given)
extern BoolOption SafeModeOption;          // -S --safe
extern BoolOption AllowUnsignedOption;     //    --allow-unsigned (no short form)
extern CountOption ConnectionsOption;      // --connections (archives downloaded at once)
extern StringOption PackagesOption;        // --packages=LIST
extern StringOption RemovePackagesOption;  // --remove-packages=LIST
extern StringOption CategoriesOption;      // --categories=LIST
extern BoolOption NetworkInstallOption;    // --network-install
extern BoolOption DryRunOption;            // --dry-run
extern StringOption ReportOption;          // --report=FILE
extern BoolOption QuietOption;             // --quiet (setup-cli: errors and the summary only)

// --allow-older-catalogue (no short form), beside --allow-unsigned in the usage
extern BoolOption AllowOlderCatalogueOption;
