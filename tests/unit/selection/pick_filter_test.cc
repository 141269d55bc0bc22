#include "catalogue/catalogue_helpers.h"

#include "selection/pick_view.h"
#include "startup/text.h"

namespace {

class PickFilterTest : public DatabaseTest {
protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    installed("libfoo", "1.0");
    build({"setup-timestamp: 5\n\n"
           "@ libfoo\ncategory: Libs\nversion: 2.0\ninstall: libfoo-2.0.tar.bz2 1\n\n"
           "@ FooTool\ncategory: Utils Devel\nversion: 1.0\ninstall: FooTool-1.0.tar.bz2 1\n\n"
           "@ bar\ncategory: Utils\nversion: 1.0\ninstall: bar-1.0.tar.bz2 1\n\n"
           "@ bazooka\ncategory: Devel\nversion: 1.0\ninstall: bazooka-1.0.tar.bz2 1\n\n"
           "@ old-foo\ncategory: _obsolete\nversion: 1.0\ninstall: old-foo-1.0.tar.bz2 1\n"});
    PackageDatabase db;
    db.fill_default_categories();
    db.sort_packages();
    view.set_default_trust(TRUST_CURR);
  }
  // The keys of the root's lines and, in the category view, of their packages.
  std::vector<std::string> shown() {
    std::vector<std::string> keys;
    for (const auto& line : view.root.children) {
      keys.push_back(line->key);
      if (line->is_container())
        for (const auto& child : static_cast<PickCategoryLine&>(*line).children)
          keys.push_back("  " + child->key);
    }
    return keys;
  }
  void lay_out() {
    for (PickView::Header* table : {view.category_headers, view.list_headers})
      for (int i = 0; i < 7; ++i)
        table[i] = PickView::Header{"", 100, 100 * i, false};
  }

  PickView view;
};

TEST(FoldCp1251, FoldsLatinAndCyrillicCapitals) {
  // А..Я -> а..я, Ё -> ё, Ї -> ї, A..Z -> a..z; small letters, digits, signs stay.
  EXPECT_EQ("\xE0\xFF\xB8\xBF"
            "az09-_+\xE0",
            fold_cp1251("\xC0\xDF\xA8\xAF"
                        "AZ09-_+\xE0"));
}

TEST_F(PickFilterTest, MatchesSubstringsOfNamesIgnoringCase) {
  struct Case {
    int mode;
    std::string text;
    std::vector<std::string> keys;
  } cases[] = {
      {PickView::VIEW_FULL, "foo", {"FooTool", "libfoo"}},
      {PickView::VIEW_FULL, "FOO", {"FooTool", "libfoo"}},
      {PickView::VIEW_FULL, "ba", {"bar", "bazooka"}},
      {PickView::VIEW_FULL, "zz", {}},
      {PickView::VIEW_FULL, "", {"bar", "bazooka", "FooTool", "libfoo"}},
      {PickView::VIEW_PARTIAL, "foo", {"libfoo"}}, // the view still decides
      // Categories open, only those holding a match; a package in two shows in both.
      {PickView::VIEW_CATEGORY,
       "foo",
       {"Devel", "  FooTool", "Libs", "  libfoo", "Utils", "  FooTool"}},
      {PickView::VIEW_CATEGORY, "zook", {"Devel", "  bazooka"}},
  };
  for (const Case& c : cases) {
    view.set_view(c.mode);
    view.set_filter(c.text);
    EXPECT_EQ(c.keys, shown()) << c.mode << " " << c.text;
  }
  for (const auto& line : view.root.children)
    EXPECT_FALSE(static_cast<PickCategoryLine&>(*line).collapsed);

  view.set_filter("foo"); // obsolete packages only when shown
  view.set_show_obsolete(true);
  view.set_view(PickView::VIEW_FULL);
  EXPECT_EQ((std::vector<std::string>{"FooTool", "libfoo", "old-foo"}), shown());

  view.set_filter(""); // without a text: the usual tree, categories closed
  view.set_view(PickView::VIEW_CATEGORY);
  EXPECT_TRUE(static_cast<PickCategoryLine&>(*view.root.children[1]).collapsed);
}

TEST_F(PickFilterTest, CyrillicNamesMatchInEitherCase) {
  PackageDatabase db;
  db.add_package(new PackageRecord("\xCA\xE0\xF0\xF2\xE0"));             // Карта
  db.add_package(new PackageRecord("\xEA\xE0\xF0\xF2\xEE\xF8\xEA\xE0")); // картошка
  PickFilter filter;
  filter.set_text("\xCA\xC0\xD0\xD2"); // КАРТ
  EXPECT_EQ(2u, filter.matches().size());
  filter.set_text("\xD2\xCE\xD8"); // ТОШ
  ASSERT_EQ(1u, filter.matches().size());
  EXPECT_EQ(db.packages[filter.matches()[0]]->name, "\xEA\xE0\xF0\xF2\xEE\xF8\xEA\xE0");
}

// Typing on compares only what still matched; taking letters back or a new
// database scans every name again.
TEST_F(PickFilterTest, LongerTextsNarrowThePreviousMatches) {
  PickFilter filter;
  const size_t all = PackageDatabase::packages.size();
  struct Step {
    std::string text;
    size_t matches, compared;
  } steps[] = {
      {"o", 4, all},   // libfoo FooTool bazooka old-foo
      {"oo", 4, 4},    // narrowed
      {"foo", 3, 4},   // narrowed
      {"fool", 0, 3},  // narrowed
      {"foo", 3, all}, // a letter taken back
      {"xfoo", 0, 3},  // holds the previous text: narrowed
      {"bar", 1, all}, // another text
  };
  for (const Step& s : steps) {
    filter.set_text(s.text);
    EXPECT_EQ(s.matches, filter.matches().size()) << s.text;
    EXPECT_EQ(s.compared, filter.last_compared()) << s.text;
  }
  PackageDatabase().add_package(new PackageRecord("crowbar"));
  EXPECT_EQ(2u, filter.matches().size()); // the new package is seen
}

TEST_F(PickFilterTest, KeyboardMovesPressesAndJumps) {
  lay_out();
  view.set_view(PickView::VIEW_FULL); // bar bazooka FooTool libfoo
  view.move_selection(-1);
  EXPECT_EQ(0, view.selected_row);
  view.move_selection(10);
  EXPECT_EQ(3, view.selected_row);

  // Space does what a click on New does: libfoo 2.0 -> the installed one (Keep).
  PackageRecord& libfoo = package("libfoo");
  ASSERT_EQ("2.0", libfoo.action_caption());
  view.press_selected();
  EXPECT_EQ("Keep", libfoo.action_caption());

  // Letters: the next package starting with it, from the selected row on, wrapping.
  struct Jump {
    char letter;
    bool found;
    int row;
  } jumps[] = {{'b', true, 0}, {'B', true, 1}, {'b', true, 0}, {'f', true, 2}, {'q', false, 2}};
  for (const Jump& j : jumps) {
    EXPECT_EQ(j.found, view.jump_to_letter(j.letter)) << j.letter;
    EXPECT_EQ(j.row, view.selected_row) << j.letter;
  }

  // The category view: rows are the root, then the closed categories.
  view.set_view(PickView::VIEW_CATEGORY);
  ASSERT_EQ("Devel", view.line_at(1)->key);
  view.move_selection(1);
  EXPECT_TRUE(view.set_selected_open(true));
  EXPECT_EQ("FooTool", view.line_at(2)->key); // the catalogue order of the category
  EXPECT_TRUE(view.set_selected_open(false));
  EXPECT_EQ("Libs", view.line_at(2)->key);
  // A letter opens the category of the package it finds.
  EXPECT_TRUE(view.jump_to_letter('l'));
  EXPECT_EQ("libfoo", view.line_at(view.selected_row)->key);
  EXPECT_EQ("Libs", view.line_at(view.selected_row - 1)->key);
  EXPECT_FALSE(view.set_selected_open(true)); // not a category

  // Space on a category cycles its action, as a click on its label does.
  view.move_selection(-1);
  auto* libs = static_cast<PickCategoryLine*>(view.line_at(view.selected_row));
  libs->label_start = 150;
  view.press_selected();
  EXPECT_EQ(ACTION_INSTALL, libs->action);
  EXPECT_FALSE(libs->collapsed);
}

} // namespace
