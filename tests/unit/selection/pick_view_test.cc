#include "catalogue/catalogue_helpers.h"

#include "selection/pick_view.h"

namespace {

class PickViewTest : public DatabaseTest {
protected:
  // keep: installed 1.0, current 1.0.   upd: installed 1.0, current 2.0.
  // gone: installed 1.0, not in any catalogue.   new: not installed, category Base.
  // opt: not installed.   old: not installed, obsolete category.
  void SetUp() override {
    DatabaseTest::SetUp();
    installed("keep", "1.0");
    installed("upd", "1.0");
    installed("gone", "1.0");
    build({"setup-timestamp: 5\n\n"
           "@ keep\ncategory: Libs\nversion: 1.0\ninstall: keep-1.0.tar.bz2 1\n\n"
           "@ upd\ncategory: Libs .Hot\nversion: 2.0\ninstall: upd-2.0.tar.bz2 1\n\n"
           "@ new\ncategory: Base\nversion: 1.0\ninstall: new-1.0.tar.bz2 1\n"
           "[test]\nversion: 1.1\ninstall: new-1.1.tar.bz2 1\n\n"
           "@ opt\ncategory: Devel\nversion: 1.0\ninstall: opt-1.0.tar.bz2 1\n"
           "[test]\nversion: 1.5\ninstall: opt-1.5.tar.bz2 1\n\n"
           "@ old\ncategory: _obsolete zzzremovedpackages\nversion: 1.0\n"
           "install: old-1.0.tar.bz2 1\n"});
    PackageDatabase().fill_default_categories();
    view.set_default_trust(TRUST_CURR);
  }
  std::vector<std::string> shown() {
    std::vector<std::string> keys;
    for (const auto& line : view.root.children)
      keys.push_back(line->key);
    return keys;
  }
  // Lays the columns of both tables out 100 pixels wide each.
  void lay_out() {
    for (PickView::Header* table : {view.category_headers, view.list_headers}) {
      for (int i = 0; i < 7; ++i) {
        table[i].width = 100;
        table[i].x = 100 * i;
      }
    }
  }

  PickView view;
};

TEST_F(PickViewTest, ListViewFilters) {
  struct Case {
    int mode;
    bool show_obsolete;
    std::vector<std::string> keys;
  } cases[] = {
      {PickView::VIEW_FULL, false, {"gone", "keep", "new", "opt", "upd"}},
      {PickView::VIEW_FULL, true, {"gone", "keep", "new", "old", "opt", "upd"}},
      {PickView::VIEW_PARTIAL, false, {"new", "upd"}},
      {PickView::VIEW_UPTODATE, false, {"gone", "keep"}},
      {PickView::VIEW_NOTINSTALLED, false, {"opt"}},
      {PickView::VIEW_NOTINSTALLED, true, {"old", "opt"}},
      {0, false, {}},
  };
  for (const Case& c : cases) {
    view.show_obsolete = c.show_obsolete;
    view.set_view(c.mode);
    EXPECT_EQ(c.keys, shown()) << c.mode << " " << c.show_obsolete;
    EXPECT_FALSE(view.root.show_label);
  }
  PackageRecord& gone = package("gone");
  gone.chosen = VersionRef(); // to be removed
  view.set_view(PickView::VIEW_PARTIAL);
  EXPECT_EQ((std::vector<std::string>{"gone", "new", "upd"}), shown());
}

TEST_F(PickViewTest, CategoryViewLinesAndColumns) {
  view.set_view(PickView::VIEW_CATEGORY);
  EXPECT_EQ((std::vector<std::string>{".Hot", "Base", "Devel", "Libs", "Misc"}), shown());
  EXPECT_TRUE(view.root.show_label);
  EXPECT_EQ("All", view.root.key);
  std::vector<bool> collapsed;
  for (const auto& line : view.root.children)
    collapsed.push_back(static_cast<PickCategoryLine&>(*line).collapsed);
  EXPECT_EQ((std::vector<bool>{false, true, true, true, true}), collapsed);
  EXPECT_EQ(1 + 2 + 4, view.root.row_count()); // root, .Hot + upd, four collapsed
  EXPECT_EQ("Category", view.headers[view.cat_col].title);
  EXPECT_EQ("New", view.headers[view.new_col].title);
  EXPECT_FALSE(view.headers[view.bin_col].needs_clip);
  EXPECT_TRUE(view.headers[view.pkg_col].needs_clip);

  view.set_show_obsolete(true);
  EXPECT_EQ((std::vector<std::string>{".Hot", "Base", "Devel", "Libs", "Misc", "zzzremovedpackages",
                                      "_obsolete"}),
            shown());
  view.set_view(PickView::VIEW_FULL);
  EXPECT_EQ("Categories", view.headers[view.cat_col].title);
  EXPECT_EQ(4, view.cat_col);
  EXPECT_EQ(0, view.cur_col);
}

TEST_F(PickViewTest, ClickingCategoryLabelsTogglesOrCyclesTheAction) {
  view.set_view(PickView::VIEW_CATEGORY);
  auto& devel = static_cast<PickCategoryLine&>(*view.root.children[2]);
  ASSERT_EQ("Devel", devel.key);
  devel.label_start = 80;
  int devel_row = 1 + 2 + 1;                   // root label, .Hot and its package, Base
  EXPECT_EQ(-1, view.click_at(devel_row, 20)); // the name: expands one row
  EXPECT_FALSE(devel.collapsed);
  EXPECT_EQ(1, view.click_at(devel_row, 20));
  EXPECT_TRUE(devel.collapsed);

  EXPECT_EQ(1, view.click_at(devel_row, 90)); // the action label: Install
  EXPECT_EQ(ACTION_INSTALL, devel.action);
  EXPECT_EQ("1.0", package("opt").action_caption());
  EXPECT_TRUE(package("opt").chosen->picked);
  view.click_at(devel_row, 90); // Reinstall: nothing installed
  view.click_at(devel_row, 90); // Uninstall
  EXPECT_EQ(ACTION_UNINSTALL, devel.action);
  EXPECT_EQ("Skip", package("opt").action_caption());
  view.click_at(devel_row, 90);
  EXPECT_EQ(ACTION_DEFAULT, devel.action);

  // The root's action reaches every category.
  view.root.label_start = 80;
  view.click_at(0, 90);
  EXPECT_EQ(ACTION_INSTALL, view.root.action);
  EXPECT_EQ("1.0", package("opt").action_caption());
  EXPECT_EQ("2.0", package("upd").action_caption());
}

TEST_F(PickViewTest, ClickBandsOfAPackageLine) {
  lay_out(); // list view: Current 0, New 100, Bin? 200, Src? 300, ...
  view.set_view(PickView::VIEW_FULL);
  PackageRecord& upd = package("upd"); // row 4 of gone, keep, new, opt, upd
  ASSERT_TRUE(upd.chosen->picked);
  view.click_at(4, 196); // inside the Bin? band (from 195)
  EXPECT_FALSE(upd.chosen->picked);
  view.click_at(4, 294);
  EXPECT_TRUE(upd.chosen->picked);
  view.click_at(4, 350); // Src?: no source version, nothing changes
  EXPECT_TRUE(upd.chosen->picked);
  EXPECT_EQ("2.0", upd.action_caption());
  view.click_at(4, 95); // New: on to the first other version, the installed one
  EXPECT_EQ("Keep", upd.action_caption());
  view.click_at(4, 10); // Current: nothing
  EXPECT_EQ("Keep", upd.action_caption());

  PackageRecord& keep = package("keep"); // Bin? of the installed version marks a reinstall
  view.click_at(1, 250);
  EXPECT_TRUE(keep.chosen->picked);
  EXPECT_EQ("Reinstall", keep.action_caption());

  source = SOURCE_LOCALDIR; // nothing cached: Bin? cannot be ticked
  view.click_at(1, 250);
  EXPECT_TRUE(keep.chosen->picked);
}

TEST_F(PickViewTest, ClickSelectsRequirementsWithCurrentTrust) {
  build({"setup-timestamp: 6\n\n@ opt\nversion: 1.0\n[test]\nversion: 1.5\nrequires: dep\n\n"
         "@ dep\nversion: 1.0\ninstall: dep-1.0.tar.bz2 1\n[test]\nversion: 3.0\n"
         "install: dep-3.0.tar.bz2 1\n"});
  lay_out();
  view.set_default_trust(TRUST_TEST);
  view.set_view(PickView::VIEW_FULL);
  PackageRecord& opt = package("opt");
  opt.chosen = VersionRef();
  int row = 0;
  for (const auto& line : view.root.children) {
    if (line->key == "opt")
      break;
    ++row;
  }
  EXPECT_EQ(1, view.click_at(row, 150)); // New: Skip -> 1.5 (exp), needs dep
  EXPECT_EQ("1.5", opt.action_caption());
  EXPECT_EQ("1.0", package("dep").chosen->version_text()); // trust 2 for clicks
}

TEST_F(PickViewTest, NextViewCyclesThroughFiveViews) {
  view.set_view(PickView::VIEW_CATEGORY);
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    view.next_view();
    names.push_back(view.view_name());
  }
  EXPECT_EQ(
      (std::vector<std::string>{"Full", "Partial", "Up To Date", "Not Installed", "Category"}),
      names);
  EXPECT_EQ(PickView::VIEW_CATEGORY, view.view_mode);
}

TEST_F(PickViewTest, DefaultTrustExpAndEmptyCategories) {
  PackageDatabase db;
  db.categories["Empty"];
  size_t mark = log_mark();
  view.set_default_trust(TRUST_TEST);
  EXPECT_EQ(0u, db.categories.count("Empty"));
  EXPECT_EQ((std::vector<std::string>{"Removing empty category Empty"}), log_since(mark));

  EXPECT_EQ("1.1", package("new").action_caption());  // Base: experimental version
  EXPECT_EQ("Skip", package("opt").action_caption()); // outside Base and Misc
  PackageRecord& keep = package("keep");              // installed, no exp
  EXPECT_TRUE(keep.chosen == keep.installed);
  EXPECT_FALSE(keep.chosen->picked);
  EXPECT_EQ("Keep", keep.action_caption());
}

} // namespace

TEST_F(PickViewTest, KeepLeavesEveryPackageAsInstalled) {
  // A reinstall, an update and a new package chosen, as before an install.
  package("keep").set_action(ACTION_REINSTALL, package("keep").curr);
  package("opt").set_action(ACTION_INSTALL, package("opt").curr);
  ASSERT_TRUE(package("upd").chosen->picked);
  keep_installed_versions();
  for (const char* name : {"keep", "upd", "gone"})
    EXPECT_EQ("Keep", package(name).action_caption()) << name;
  for (const char* name : {"new", "opt", "old"})
    EXPECT_EQ("Skip", package(name).action_caption()) << name;
  for (PackageRecord* pkg : PackageDatabase::packages) {
    for (const VersionRef& v : pkg->versions) {
      EXPECT_FALSE(v->picked) << pkg->name << " " << v->version_text();
      EXPECT_FALSE(v->source_version()->picked) << pkg->name << " " << v->version_text();
    }
  }
  // Nothing for the Partial view: nothing is fetched, installed or removed.
  view.set_view(PickView::VIEW_PARTIAL);
  EXPECT_TRUE(view.root.children.empty());
}

// The chooser measures its columns only when measure_due says so: once, then
// after each change of what it shows, never for a choice or a view change.
TEST_F(PickViewTest, MeasureDueOnlyAfterAChangeOfThePackages) {
  EXPECT_TRUE(view.measure_due()) << "the first time";
  EXPECT_FALSE(view.measure_due());
  view.set_default_trust(TRUST_TEST);
  view.next_view();
  keep_installed_versions();
  EXPECT_FALSE(view.measure_due()) << "choices and views leave the widths";
  view.show_obsolete = true;
  EXPECT_TRUE(view.measure_due()) << "obsolete categories shown";
  EXPECT_FALSE(view.measure_due());
  PackageDatabase().prepare_choices();
  EXPECT_TRUE(view.measure_due()) << "a catalogue read";
  EXPECT_FALSE(view.measure_due());
  PackageDatabase::reset();
  EXPECT_TRUE(view.measure_due()) << "the catalogue forgotten";
}
