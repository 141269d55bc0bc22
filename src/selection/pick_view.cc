#include "selection/pick_view.h"

#include <algorithm>
#include <map>

#include "catalogue/package_db.h"
#include "startup/log.h"

namespace {

void init_headers(PickView::Header* table, const char* const titles[7]) {
  for (int i = 0; i < 7; ++i) {
    std::string title = titles[i];
    table[i] = PickView::Header{title, 0, 0, title != "Bin?" && title != "Src?"};
  }
}

const char* const category_titles[7] = {"Category", "Current", "New",    "Bin?",
                                        "Src?",     "Size",    "Package"};
const char* const list_titles[7] = {"Current",    "New",  "Bin?",   "Src?",
                                    "Categories", "Size", "Package"};

// Hit band of column `col`: from its left edge - 5 to the next one's - 5.
bool in_band(const PickView& view, int col, int x) {
  // With this edge at 100 and the next at 140, the column takes x from 95 to 134. The last column
  // has no right neighbour, so its own width ends the band.
  int from = view.headers[col].x - 5;
  int to = col + 1 < 7 ? view.headers[col + 1].x - 5 : from + view.headers[col].width;
  return x >= from && x < to;
}

} // namespace

void keep_installed_versions() {
  PackageDatabase db;
  for (PackageRecord* pkg : db.packages) {
    pkg->chosen = pkg->installed;
    // The installed version's mark would ask for a reinstall (or a source)
    // and a stale mark on another version would come back with that version.
    for (const VersionRef& v : pkg->versions) {
      v->set_picked(false);
      v->source_version()->set_picked(false);
    }
  }
}

void choose_default_versions(int trust) {
  PackageDatabase db;
  for (PackageRecord* pkg : db.packages) {
    if (pkg->installed || pkg->has_category("Base") || pkg->has_category("Misc")) {
      pkg->chosen = pkg->default_version(trust);
      if (pkg->chosen)
        pkg->chosen->set_picked(pkg->chosen->accessible() && pkg->chosen != pkg->installed);
    } else {
      pkg->chosen = VersionRef();
    }
  }
}

bool nothing_installed() {
  PackageDatabase db;
  for (PackageRecord* pkg : db.packages)
    if (pkg->installed)
      return false;
  return true;
}

bool is_obsolete_category(const std::string& category) {
  // Made once: the chooser asks for every category of every package.
  static const std::string removed("ZZZRemovedPackages");
  return caseequal(category, removed) || (!category.empty() && category[0] == '_');
}

// One obsolete category is enough, even beside ordinary ones. While obsolete categories are
// hidden, a package in "Devel" and "_old" is left out of the list views, but the category view
// still shows it under "Devel".
bool in_obsolete_category(const PackageRecord& pkg) {
  for (const std::string& category : pkg.categories) {
    if (is_obsolete_category(category))
      return true;
  }
  return false;
}

PickPackageLine::PickPackageLine(PickView& view, PackageRecord& package)
    : PickLine(package.name), pkg_(package), view_(view) {}

int PickPackageLine::click(int, int, int x) {
  VersionRef chosen = pkg_.chosen;
  if (in_band(view_, view_.bin_col, x)) {
    if (chosen->accessible())
      chosen->set_picked(!chosen->picked);
  } else if (in_band(view_, view_.src_col, x)) {
    VersionRef src = chosen->source_version();
    if (src->accessible())
      src->set_picked(!src->picked);
  } else if (in_band(view_, view_.new_col, x)) {
    pkg_.cycle_action(pkg_.default_version(view_.default_trust));
  }
  PackageDatabase db;
  db.clear_visited();
  return pkg_.set_requirements(TRUST_CURR, 0);
}

// Leaves the visited marks alone: PickCategoryLine::click clears them once before its walk, so
// they carry over from one package to the next. The added 1 counts this package itself.
int PickPackageLine::apply_action(int action) {
  pkg_.set_action(action, pkg_.default_version(view_.default_trust));
  return pkg_.set_requirements(view_.default_trust, 0) + 1;
}

PickCategoryLine::PickCategoryLine(PickView& view, const std::string& category, int line_depth,
                                   bool label)
    : PickLine(category), depth(line_depth), show_label(label), view_(view) {}

// Ignores this line's own collapsed flag, so click can still ask for the number of affected rows
// after flipping it.
int PickCategoryLine::children_rows() const {
  int rows = 0;
  for (const auto& child : children)
    rows += child->row_count();
  return rows;
}

int PickCategoryLine::row_count() const {
  if (collapsed)
    return 1;
  return (show_label ? 1 : 0) + children_rows();
}

int PickCategoryLine::click(int first_row, int row, int x) {
  if (show_label && row == first_row) {
    if (x < label_start) {
      collapsed = !collapsed;
      // Collapsing a category of 12 packages returns 12, expanding it returns -12.
      return collapsed ? children_rows() : -children_rows();
    }
    int next = (action + 1) % 4;
    PackageDatabase db;
    db.clear_visited();
    return apply_action(next);
  }
  if (collapsed)
    return 0;
  // With first_row 0, a label and children of 1 and 3 rows, the children start at rows 1 and 2;
  // row 3 fails 3 < 2, passes 3 < 5 and goes to the second child. A row past the last child
  // changes nothing and returns 0.
  int start = first_row + (show_label ? 1 : 0);
  for (const auto& child : children) {
    int rows = child->row_count();
    if (row < start + rows)
      return child->click(start, row, x);
    start += rows;
  }
  return 0;
}

// Nested categories store the action too, so after a click on the root's label each category
// cycles on from the same value.
int PickCategoryLine::apply_action(int new_action) {
  action = new_action;
  int count = 0;
  for (const auto& child : children)
    count += child->apply_action(new_action);
  return count;
}

PickView::PickView() : root(*this, "All", 0, false) {
  init_headers(category_headers, category_titles);
  init_headers(list_headers, list_titles);
  // Table and indices match the initial VIEW_CATEGORY, but the tree stays empty until set_view
  // runs.
  headers = category_headers;
  cat_col = 0;
  cur_col = 1;
  new_col = 2;
  bin_col = 3;
  src_col = 4;
  size_col = 5;
  pkg_col = 6;
}

const char* PickView::view_name() const {
  switch (view_mode) {
  case VIEW_FULL:
    return "Full";
  case VIEW_PARTIAL:
    return "Partial";
  case VIEW_UPTODATE:
    return "Up To Date";
  case VIEW_NOTINSTALLED:
    return "Not Installed";
  case VIEW_CATEGORY:
    return "Category";
  default:
    return "";
  }
}

bool PickView::view_shows(int mode, PackageRecord& pkg) {
  switch (mode) {
  case VIEW_FULL:
    return true;
  case VIEW_PARTIAL:
    // An installed package with nothing chosen is a pending removal, so it counts as a change
    // although no archive is picked.
    return (pkg.installed && !pkg.chosen) || pkg.chosen->picked ||
           pkg.chosen->source_version()->picked;
  case VIEW_UPTODATE:
    return pkg.installed && pkg.chosen && !pkg.chosen->picked &&
           !pkg.chosen->source_version()->picked;
  case VIEW_NOTINSTALLED:
    return !pkg.installed && !pkg.chosen;
  default:
    return false;
  }
}

void PickView::set_column_edges() {
  int x = 0;
  for (int i = 0; i < 7; ++i) {
    headers[i].x = x;
    x += headers[i].width;
  }
}

bool PickView::measure_due() {
  const unsigned generation = PackageDatabase::generation();
  if (measured_ && measured_generation_ == generation && measured_show_obsolete_ == show_obsolete)
    return false;
  measured_ = true;
  measured_generation_ = generation;
  measured_show_obsolete_ = show_obsolete;
  return true;
}

void PickView::set_view(int mode) {
  view_mode = mode;
  if (mode == VIEW_CATEGORY) {
    headers = category_headers;
    cat_col = 0, cur_col = 1, new_col = 2, bin_col = 3, src_col = 4;
  } else {
    headers = list_headers;
    cur_col = 0, new_col = 1, bin_col = 2, src_col = 3, cat_col = 4;
  }
  size_col = 5;
  pkg_col = 6;

  root.children.clear();
  root.collapsed = false;
  selected_row = 0;
  if (mode == VIEW_CATEGORY) {
    root.show_label = true;
    if (filter_.active())
      build_filtered_category_tree();
    else
      build_category_tree();
  } else {
    root.show_label = false;
    build_list(mode);
  }
  view_changed();
}

bool PickView::shown_in_list(int mode, PackageRecord& pkg) const {
  return view_shows(mode, pkg) && (show_obsolete || !in_obsolete_category(pkg));
}

bool PickView::shows_category(const std::string& name) const {
  return !caseequal(name, "All") && (show_obsolete || !is_obsolete_category(name));
}

void PickView::build_category_tree() {
  PackageDatabase db;
  for (const auto& entry : db.categories) {
    const std::string& name = entry.first;
    if (!shows_category(name))
      continue;
    auto line = std::make_unique<PickCategoryLine>(*this, name, 1, true);
    line->collapsed = name.empty() || name[0] != '.';
    for (PackageRecord* pkg : entry.second)
      line->add_child(std::make_unique<PickPackageLine>(*this, *pkg));
    root.add_child(std::move(line));
  }
}

// Only the matches are visited: each goes to its categories, which are open
// so that what was found shows.
void PickView::build_filtered_category_tree() {
  PackageDatabase db;
  std::map<std::string, std::unique_ptr<PickCategoryLine>, casecompare_less> lines;
  for (uint32_t index : filter_.matches()) {
    PackageRecord* pkg = db.packages[index];
    for (const std::string& name : pkg->categories) {
      if (!shows_category(name))
        continue;
      std::unique_ptr<PickCategoryLine>& line = lines[name];
      if (!line) {
        auto known = db.categories.find(name); // the spelling the full tree shows
        line = std::make_unique<PickCategoryLine>(
            *this, known != db.categories.end() ? known->first : name, 1, true);
      }
      line->add_child(std::make_unique<PickPackageLine>(*this, *pkg));
    }
  }
  for (auto& entry : lines)
    root.add_child(std::move(entry.second));
}

void PickView::build_list(int mode) {
  PackageDatabase db;
  if (filter_.active()) {
    for (uint32_t index : filter_.matches())
      if (shown_in_list(mode, *db.packages[index]))
        root.add_child(std::make_unique<PickPackageLine>(*this, *db.packages[index]));
    return;
  }
  for (PackageRecord* pkg : db.packages)
    if (shown_in_list(mode, *pkg))
      root.add_child(std::make_unique<PickPackageLine>(*this, *pkg));
}

void PickView::set_filter(const std::string& text) {
  filter_.set_text(text);
  set_view(view_mode);
}

namespace {

// The line in `row` below `line` (which begins in row `start`).
PickLine* find_row(PickCategoryLine& line, int start, int row, int* first_row) {
  if (line.show_label) {
    if (row == start) {
      if (first_row)
        *first_row = start;
      return &line;
    }
    ++start;
  }
  if (line.collapsed)
    return nullptr;
  for (const auto& child : line.children) {
    int rows = child->row_count();
    if (row < start + rows) {
      if (child->is_container())
        return find_row(static_cast<PickCategoryLine&>(*child), start, row, first_row);
      if (first_row)
        *first_row = start;
      return child.get();
    }
    start += rows;
  }
  return nullptr;
}

// The row `target` is drawn in below `line` (beginning in row `start`), or -1.
int row_of(const PickCategoryLine& line, int start, const PickLine* target) {
  if (&line == target)
    return start;
  if (line.show_label)
    ++start;
  if (line.collapsed)
    return -1;
  for (const auto& child : line.children) {
    if (child.get() == target)
      return start;
    if (child->is_container()) {
      int found = row_of(static_cast<const PickCategoryLine&>(*child), start, target);
      if (found >= 0)
        return found;
    }
    start += child->row_count();
  }
  return -1;
}

struct PackageEntry {
  PickCategoryLine* category; // the line holding it
  PickLine* line;
};

// The package lines in drawing order, open or not. `begin` gets the index of
// the first one after `selected` (a category: its first package).
void collect_packages(PickCategoryLine& line, const PickLine* selected,
                      std::vector<PackageEntry>& out, size_t& begin) {
  if (&line == selected)
    begin = out.size();
  for (const auto& child : line.children) {
    if (child->is_container()) {
      collect_packages(static_cast<PickCategoryLine&>(*child), selected, out, begin);
      continue;
    }
    out.push_back({&line, child.get()});
    if (child.get() == selected)
      begin = out.size();
  }
}

} // namespace

PickLine* PickView::line_at(int row, int* first_row) {
  if (row < 0)
    return nullptr;
  return find_row(root, 0, row, first_row);
}

void PickView::move_selection(int delta) {
  int rows = root.row_count();
  selected_row = std::max(0, std::min(selected_row + delta, rows - 1));
}

int PickView::press_selected() {
  PickLine* line = line_at(selected_row);
  if (!line)
    return 0;
  // Where a click cycles the action: a category's label, a package's New column.
  int x =
      line->is_container() ? static_cast<PickCategoryLine*>(line)->label_start : headers[new_col].x;
  return click_at(selected_row, x);
}

bool PickView::set_selected_open(bool open) {
  PickLine* line = line_at(selected_row);
  if (!line || !line->is_container())
    return false;
  static_cast<PickCategoryLine*>(line)->collapsed = !open;
  return true;
}

bool PickView::jump_to_letter(char letter) {
  std::vector<PackageEntry> entries;
  size_t begin = 0;
  collect_packages(root, line_at(selected_row), entries, begin);
  const char wanted = fold_cp1251(letter);
  for (size_t i = 0; i < entries.size(); ++i) {
    const PackageEntry& entry = entries[(begin + i) % entries.size()];
    if (entry.line->key.empty() || fold_cp1251(entry.line->key[0]) != wanted)
      continue;
    entry.category->collapsed = false;
    selected_row = row_of(root, 0, entry.line);
    return true;
  }
  return false;
}

void PickView::next_view() {
  // Wraps from 5 to 1: 5 % 5 + 1 is 1, while 2 % 5 + 1 is 3.
  set_view(view_mode % VIEW_CATEGORY + 1);
}

void PickView::set_show_obsolete(bool flag) {
  show_obsolete = flag;
  refresh();
}

void PickView::set_default_trust(int trust) {
  default_trust = trust;
  choose_default_versions(trust);
  PackageDatabase db;
  for (auto it = db.categories.begin(); it != db.categories.end();) {
    if (it->second.empty()) {
      log(LOG_DETAIL) << "Removing empty category " << it->first << end_entry;
      it = db.categories.erase(it);
    } else {
      ++it;
    }
  }
}
