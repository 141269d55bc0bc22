// The page steps of the run: the wizard's pages are built, created from
// their templates, added to the sheet in wizard order and run.
#include "ui/wizard.h"

#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "resource.h"
#include "ui/antivirus.h"
#include "ui/boxes.h"
#include "ui/chooser.h"
#include "ui/desktop.h"
#include "ui/express_package.h"
#include "ui/localdir.h"
#include "ui/net.h"
#include "ui/prereq.h"
#include "ui/propsheet.h"
#include "ui/root.h"
#include "ui/site_page.h"
#include "ui/splash.h"
#include "ui/summary.h"
#include "ui/threebar.h"

namespace {

struct Wizard {
  explicit Wizard(RunState& run) : express(run), source_page(run), site(run), chooser(run) {
    // The progress page is a global and not a member. Its run() dereferences the pointer set here,
    // so this has to happen before any step starts.
    progress_page.set_run(run);
  }

  SplashPage splash;
  ExpressPackageSetupPage express;
  AntiVirusPage antivirus;
  SourcePage source_page;
  RootPage root;
  LocalDirPage local_dir_page;
  NetPage net;
  SitePage site;
  ChooserPage chooser;
  PrereqPage prereq;
  SummaryPage summary;
  DesktopSetupPage desktop;
  // Declared last so that it is destroyed first, while the pages it was given pointers to still
  // exist.
  PropSheet sheet;
};

std::unique_ptr<Wizard> wizard;

} // namespace

Questions& front_end_questions() {
  static QuestionsOver questions(nullptr);
  return questions;
}

void construct_wizard(RunState& run) {
  wizard = std::make_unique<Wizard>(run);
}

void run_wizard() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  Wizard& w = *wizard;

  w.splash.create();
  w.antivirus.create();
  w.source_page.create();
  w.root.create();
  w.local_dir_page.create();
  w.net.create();
  w.site.create();
  w.express.create();
  w.chooser.create();
  w.prereq.create();
  w.summary.create();
  progress_page.create();
  w.desktop.create();

  PropertyPage* order[] = {
      &w.splash,  &w.antivirus, &w.source_page, &w.root,    &w.local_dir_page, &w.net,    &w.site,
      &w.express, &w.chooser,   &w.prereq,      &w.summary, &progress_page,    &w.desktop};
  for (PropertyPage* page : order)
    w.sheet.add_page(page);
  w.sheet.run(nullptr);
}
