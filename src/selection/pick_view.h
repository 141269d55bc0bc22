// The model behind the package chooser's list: view modes, the tree of
// category and package lines, the column tables, and what clicks and the
// trust buttons do to the package choices. Drawing and the window are the
// chooser page's; it derives from or wraps PickView and reads the lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "selection/pick_filter.h"

class PackageRecord;
class PickView;

class PickLine {
public:
  explicit PickLine(const std::string& key_text) : key(key_text) {}
  virtual ~PickLine() = default;
  PickLine(const PickLine&) = delete;
  PickLine& operator=(const PickLine&) = delete;

  // A click in `row` (this line starts at `first_row`) at list position `x`.
  virtual int click(int first_row, int row, int x) = 0;
  virtual int apply_action(int action) = 0;
  virtual int row_count() const = 0;
  virtual bool is_container() const = 0;
  virtual void add_child(std::unique_ptr<PickLine> line) = 0;

  std::string key; // category or package name
};

class PickPackageLine : public PickLine {
public:
  PickPackageLine(PickView& view, PackageRecord& package);

  int click(int first_row, int row, int x) override;
  int apply_action(int action) override;
  int row_count() const override { return 1; }
  bool is_container() const override { return false; }
  void add_child(std::unique_ptr<PickLine>) override {}

  PackageRecord& package() const { return pkg_; }

private:
  PackageRecord& pkg_;
  PickView& view_;
};

class PickCategoryLine : public PickLine {
public:
  PickCategoryLine(PickView& view, const std::string& category, int line_depth, bool label);

  int click(int first_row, int row, int x) override;
  int apply_action(int action) override;
  int row_count() const override;
  bool is_container() const override { return true; }
  void add_child(std::unique_ptr<PickLine> line) override { children.push_back(std::move(line)); }

  int action = 0; // ACTION_DEFAULT .. ACTION_UNINSTALL
  bool collapsed = false;
  int name_width = 0;  // pixel width of the name, measured once by the painter
  int label_start = 0; // where the action label starts, set by the painter
  int depth;           // 0 for the root, 1 for categories
  bool show_label;     // has a row of its own
  std::vector<std::unique_ptr<PickLine>> children;

private:
  int children_rows() const;
  PickView& view_;
};

// Keep: every package's installed version becomes its chosen one and no
// archive stays picked, so that nothing is fetched, installed or removed.
void keep_installed_versions();

// The chooser's first choices: each package that is installed or in the
// Base or Misc category takes its default version under `trust` (picked
// when that can be fetched and is not the installed one), the others none.
void choose_default_versions(int trust);

// Whether no package of the database has an installed version.
bool nothing_installed();

// Whether `category` is obsolete ("ZZZRemovedPackages" or a leading "_").
bool is_obsolete_category(const std::string& category);
bool in_obsolete_category(const PackageRecord& pkg);

class PickView {
public:
  enum ViewMode {
    VIEW_FULL = 1,
    VIEW_PARTIAL = 2,
    VIEW_UPTODATE = 3,
    VIEW_NOTINSTALLED = 4,
    VIEW_CATEGORY = 5,
  };

  struct Header {
    std::string title;
    int width;
    int x; // left edge: the sum of the widths before it
    bool needs_clip;
  };

  PickView();
  virtual ~PickView() = default;
  PickView(const PickView&) = delete;
  PickView& operator=(const PickView&) = delete;

  void set_view(int mode);
  void next_view();
  void set_default_trust(int trust);
  void set_show_obsolete(bool flag);
  int click_at(int row, int x) { return root.click(0, row, x); }
  // Shows only the packages whose names hold `text` (ignoring case); the
  // categories then open, and those without such a package go.
  void set_filter(const std::string& text);
  const std::string& filter_text() const { return filter_.text(); }

  // The keyboard's row: moved by the arrows, acted on by Space.
  int selected_row = 0;
  // Moves the selected row by `delta`, kept inside the rows there are.
  void move_selection(int delta);
  // Space: what a click on the selected row does to its action (a package
  // cycles its version, a category its action for all its packages).
  int press_selected();
  // Left/right on a category row: closes/opens it; false on other rows.
  bool set_selected_open(bool open);
  // Selects the next package after the selected row whose name starts
  // with `letter` (ignoring case), opening its category; false when none.
  bool jump_to_letter(char letter);
  // The line drawn in `row` (nullptr past the end); `first_row` gets the
  // row its category begins in, as click() takes it.
  PickLine* line_at(int row, int* first_row = nullptr);
  const char* view_name() const;
  // Whether a list view (1-4) shows the package, obsolete categories aside.
  static bool view_shows(int mode, PackageRecord& pkg);
  // Recomputes the left edges of the current column table from the widths.
  void set_column_edges();
  // Whether the column widths are to be measured (again): the first time,
  // then once after each change of the packages (PackageDatabase::
  // generation) or of show_obsolete since it last said so.
  bool measure_due();

  int view_mode = VIEW_CATEGORY;
  int default_trust = 0;
  bool show_obsolete = false;
  Header category_headers[7];
  Header list_headers[7];
  Header* headers; // the table of the current view
  int cat_col, cur_col, new_col, bin_col, src_col, size_col, pkg_col;
  PickCategoryLine root;

protected:
  // After set_view rebuilt the tree: the window resets its columns and scrolling.
  virtual void view_changed() {}
  // set_show_obsolete's refresh; the window also recomputes column widths.
  virtual void refresh() { set_view(view_mode); }

private:
  void build_category_tree();
  void build_filtered_category_tree();
  void build_list(int mode);
  bool shown_in_list(int mode, PackageRecord& pkg) const;
  bool shows_category(const std::string& name) const;

  PickFilter filter_;
  bool measured_ = false;
  unsigned measured_generation_ = 0;
  bool measured_show_obsolete_ = false;
};
