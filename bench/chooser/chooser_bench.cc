// Opens the real chooser page over a generated database of N packages (50
// categories, one in ten installed, each needing the package before it) in
// a plain top-level window and times: the page's initialisation, its
// activation up to the first complete paint in the Category and the Full
// view, page-down repaints of the Full view, and each key typed into the
// search field up to its repaint. Prints "name: value" lines.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/frxpackage.h"
#include "catalogue/package_db.h"
#include "startup/log.h"
#include "startup/state.h"
#include "resource.h"
#include "ui/chooser.h"

namespace {

double now_ms() {
  static LARGE_INTEGER frequency{};
  // The tick rate is fixed while the system runs, so the first call fetches it and later calls
  // reuse the static value.
  if (!frequency.QuadPart)
    QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  // Multiplying by 1000.0 first moves the sum into floating point, which keeps fractions: 25000
  // ticks at 10000000 per second give 2.5 ms.
  return t.QuadPart * 1000.0 / frequency.QuadPart;
}

VersionRef make_version(const std::string& name, const std::string& text, uint32_t size) {
  VersionRef v(new frxpackage(name, 0));
  v->set_version_text(text);
  // Skips the three letters of "pkg", so "pkg00042" gives "00042"; substr throws for a name
  // shorter than three characters.
  v->set_short_description("generated package number " + name.substr(3));
  packagesource& archive = v->archive();
  archive.set_canonical("release/" + name + "/" + name + "-" + text + ".tar.bz2");
  archive.size = size;
  archive.sites.push_back("http://mirror.example/kartova/");
  return v;
}

void fill_database(int count) {
  PackageDatabase db;
  for (int i = 0; i < count; ++i) {
    char name[32];
    // Zero padding keeps the names in numeric order when sorted as text, up to pkg99999.
    std::snprintf(name, sizeof name, "pkg%05d", i);
    PackageRecord* pkg = db.add_package(new PackageRecord(name));
    VersionRef curr = make_version(name, "1." + std::to_string(i % 7) + "-1", 1000 + i * 37);
    VersionRef prev = make_version(name, "0.9-1", 900 + i * 31);
    if (i > 0) {
      char needed[32];
      std::snprintf(needed, sizeof needed, "pkg%05d", i - 1);
      curr->depends.push_back(DependencyClause{DependencySpec(needed)});
    }
    pkg->add_version(curr);
    pkg->add_version(prev);
    pkg->curr = curr;
    pkg->prev = prev;
    // Installs the older version, so these packages have a newer one on offer. As 50 is a multiple
    // of 10, they fall only into Base and Category10, 20, 30 and 40.
    if (i % 10 == 0)
      pkg->set_installed(prev);
    // Must follow set_installed, or the choice would not match the installed version.
    pkg->chosen = pkg->installed;
    pkg->add_category(i % 50 == 0 ? "Base" : "Category" + std::to_string(i % 50));
  }
  db.fill_default_categories();
}

void pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Time from the start of `action` to the end of the paint it causes.
template <typename Action> double paint_after(HWND list, Action action) {
  // Handles messages left from earlier steps first, so that their cost stays out of the measured
  // time.
  pump();
  double t0 = now_ms();
  action();
  // Sends WM_PAINT straight to the window procedure instead of waiting for the queue, and sends
  // nothing when no area is invalid.
  UpdateWindow(list);
  return now_ms() - t0;
}

// Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty; 25
// values give index 12, an even count the upper of the middle two.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  LogSingleton::set_instance(*new LogFile);
  app_instance = GetModuleHandleA(nullptr);
  source = SOURCE_NETINST;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);

  double t0 = now_ms();
  fill_database(count);
  double fill = now_ms() - t0;

  HWND host =
      CreateWindowExA(0, "STATIC", "chooser bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700,
                      500, nullptr, nullptr, static_cast<HINSTANCE>(app_instance), nullptr);
  if (!host) {
    std::fprintf(stderr, "cannot create the host window: %lu\n", GetLastError());
    return 1;
  }
  RunState run;
  ChooserPage page(run);
  page.create();
  PROPSHEETPAGEA* psp = page.sheet_page();
  t0 = now_ms();
  HWND dialog = CreateDialogParamA(static_cast<HINSTANCE>(app_instance), MAKEINTRESOURCEA(213),
                                   host, psp->pfnDlgProc, reinterpret_cast<LPARAM>(psp));
  double init = now_ms() - t0;
  if (!dialog) {
    std::fprintf(stderr, "cannot create the page: %lu\n", GetLastError());
    return 1;
  }
  ShowWindow(dialog, SW_SHOW);
  HWND list = page.list().handle();
  UpdateWindow(host);
  pump();

  double category = paint_after(list, [&] { page.on_activate(); });
  page.list().set_view(PickView::VIEW_FULL);
  double full = paint_after(list, [&] { page.on_activate(); });
  std::vector<double> page_downs;
  for (int i = 0; i < 25; ++i)
    page_downs.push_back(
        paint_after(list, [&] { SendMessageA(list, WM_VSCROLL, SB_PAGEDOWN, 0); }));
  double bottom = paint_after(list, [&] { SendMessageA(list, WM_VSCROLL, SB_BOTTOM, 0); });

  const int rows_full = page.list().root.row_count();

  // The search field typed into letter by letter, then emptied, in both views:
  // each key's change of the text up to the end of the paint it causes.
  const char* const typed[] = {"p", "pk", "pkg", "pkg1", "pkg19", "pkg199", "pkg1999", "pkg19995"};
  std::vector<double> keys;
  double clear_full = 0, clear_category = 0;
  for (int view : {PickView::VIEW_FULL, PickView::VIEW_CATEGORY}) {
    page.list().set_view(view);
    for (const char* text : typed)
      keys.push_back(paint_after(list, [&] { SetDlgItemTextA(dialog, IDC_CHOOSE_SEARCH, text); }));
    double clear = paint_after(list, [&] { SetDlgItemTextA(dialog, IDC_CHOOSE_SEARCH, ""); });
    (view == PickView::VIEW_FULL ? clear_full : clear_category) = clear;
  }

  std::printf("packages: %d\n", count);
  std::printf("rows_full_view: %d\n", rows_full);
  std::printf("database_fill_ms: %.1f\n", fill);
  std::printf("page_init_ms: %.1f\n", init);
  std::printf("activation_to_first_paint_category_ms: %.1f\n", category);
  std::printf("activation_to_first_paint_full_ms: %.1f\n", full);
  std::printf("page_down_repaint_median_ms: %.2f\n", median(page_downs));
  std::printf("page_down_repaint_max_ms: %.2f\n",
              *std::max_element(page_downs.begin(), page_downs.end()));
  std::printf("scroll_to_bottom_repaint_ms: %.2f\n", bottom);
  std::printf("search_key_median_ms: %.2f\n", median(keys));
  std::printf("search_key_max_ms: %.2f\n", *std::max_element(keys.begin(), keys.end()));
  std::printf("search_cleared_full_ms: %.2f\n", clear_full);
  std::printf("search_cleared_category_ms: %.2f\n", clear_category);
  DestroyWindow(host);
  return 0;
}
