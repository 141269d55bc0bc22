#include "ui/pick_list.h"

#include <commctrl.h>

#include <algorithm>

#include "catalogue/package_db.h"
#include "resource.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/state.h"
#include "startup/text.h"
#include "ui/page_words.h"

namespace {

const char* const list_class_name = "listview";
bool list_class_registered = false;
// Once a download-only run has shown it, the empty list keeps this text.
int nothing_text = IDS_NOTHING_TO_INSTALL;

// Index of each logical column in the two column tables.
struct ColumnIndex {
  int cat, cur, new_, bin, src, size, pkg;
};
const ColumnIndex category_columns{0, 1, 2, 3, 4, 5, 6};
// The list view's order is cur, new_, bin, src, cat, size, pkg: only the category column moves,
// from first to fifth.
const ColumnIndex list_columns{4, 0, 1, 2, 3, 5, 6};

// Draws a monochrome bitmap: black pixels take the brush colour XOR the
// window colour inverted (the window-text colour over the window colour),
// white pixels leave what is underneath.
const DWORD rop_icon = 0x00A90189; // DPSoxn

// Rounds towards minus infinity for a positive b, where plain division rounds towards zero:
// floor_div(-1, 19) is -1, not 0. paint_packages needs this when the clip starts above row 0.
int floor_div(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

void set_table_edges(PickView::Header* table) {
  int x = 0;
  for (int i = 0; i < 7; ++i) {
    table[i].x = x;
    x += table[i].width;
  }
}

// Rounds up to whole k, so 1 byte shows as 1k and 1025 as 2k. A size of 0, which archive_size also
// gives for a version without archives, shows as "?".
std::string size_text(long long bytes) {
  if (bytes == 0)
    return "?";
  return group_digits((bytes + 1023) / 1024) + "k";
}

long long archive_size(const VersionRef& v) {
  return v->archives.empty() ? 0 : v->archives.front().size;
}

std::string package_text(const PackageRecord& pkg) {
  const std::string& description = pkg.short_description();
  return description.empty() ? pkg.name : pkg.name + ": " + description;
}

// The package's categories other than "All", joined with ", ".
std::string category_list(const PackageRecord& pkg) {
  std::string text;
  for (const std::string& category : pkg.categories) {
    if (caseequal(category, "All"))
      continue;
    if (!text.empty())
      text += ", ";
    text += category;
  }
  return text;
}

} // namespace

PickList::PickList() = default;

// draw_icon puts the old bitmap back after each use, so none of these is still selected into
// bitmap_dc_ when deleted. font_ is a stock object and is not deleted.
PickList::~PickList() {
  for (HBITMAP bitmap : bitmaps_)
    if (bitmap)
      DeleteObject(bitmap);
  if (bitmap_dc_)
    DeleteDC(bitmap_dc_);
  if (icon_brush_)
    DeleteObject(icon_brush_);
}

LRESULT CALLBACK PickList::first_list_proc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    // create_list passes a Window pointer, so the cast goes back through Window; going straight
    // from void* to PickList would be wrong if the base did not sit at offset 0.
    auto* self = static_cast<PickList*>(static_cast<Window*>(create->lpCreateParams));
    // The object pointer must be stored before the procedure is swapped, because list_proc uses it
    // without a check. Messages that arrive before WM_NCCREATE have no object yet and get default
    // handling.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(list_proc));
    self->set_handle(window);
    return self->window_proc(message, wparam, lparam);
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

LRESULT CALLBACK PickList::list_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<PickList*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  return self->window_proc(message, wparam, lparam);
}

void PickList::create_list(HWND parent, const RECT& area) {
  HINSTANCE instance = static_cast<HINSTANCE>(app_instance);
  if (!list_class_registered) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = first_list_proc;
    wc.cbWndExtra = 4;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = list_class_name;
    list_class_registered = RegisterClassExA(&wc) != 0;
    if (!list_class_registered)
      log(LOG_DETAIL) << "Failed to register listview " << GetLastError() << end_entry;
  }

  HWND window = CreateWindowExA(
      WS_EX_CLIENTEDGE, list_class_name, "listviewwindow",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | WS_CLIPCHILDREN, area.left,
      area.top + 2, area.right - area.left, area.bottom - area.top - 4, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_CHOOSE_LIST)), instance,
      static_cast<Window*>(this));
  if (!window) {
    log(LOG_DETAIL) << "Failed to create PickView " << GetLastError() << end_entry;
    LogSingleton::get_instance().exit(11);
  }

  HDC dc = GetDC(window);
  font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  SelectObject(dc, font_);
  GetTextMetricsA(dc, &metrics_);
  GetCharWidth32A(dc, 0, 255, char_width_);
  row_height = std::max(metrics_.tmHeight + metrics_.tmExternalLeading + 5,
                        metrics_.tmExternalLeading + metrics_.tmDescent + 16);
  for (int i = 0; i < 6; ++i)
    bitmaps_[i] = LoadBitmapA(instance, MAKEINTRESOURCEA(IDB_SPIN + i));
  bitmap_dc_ = CreateCompatibleDC(dc);
  ReleaseDC(window, dc);

  header_ = CreateWindowExA(
      0, WC_HEADERA, nullptr, WS_CHILD | WS_BORDER | HDS_HORZ | HDS_HOTTRACK, 0, 0, 0, 0, window,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_CHOOSE_HEADER)), instance, nullptr);
  if (!header_)
    LogSingleton::get_instance().exit(10);
  SendMessageA(header_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  RECT client = client_rect();
  WINDOWPOS position{};
  HDLAYOUT layout{&client, &position};
  if (!SendMessageA(header_, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout)))
    LogSingleton::get_instance().exit(11);
  SetWindowPos(header_, position.hwndInsertAfter, position.x, position.y, position.cx, position.cy,
               position.flags | SWP_SHOWWINDOW);
  header_height = position.cy;
}

// ---- Measuring ----

int PickList::text_width(const std::string& text) const {
  int width = 0;
  // Taking the bytes as unsigned keeps characters above 127 from giving a negative index.
  for (unsigned char c : text)
    width += char_width_[c];
  return width;
}

// The width of group_digits(value) for a value of 0 or more, without making
// the text.
int PickList::grouped_width(long long value) const {
  int width = 0;
  int digits = 0;
  // The body runs at least once, so 0 is measured as one digit.
  do {
    width += char_width_['0' + value % 10];
    value /= 10;
    ++digits;
  } while (value != 0);
  // One comma for each full group of three after the first digit: 1234567 has 7 digits and (7 - 1)
  // / 3 = 2 commas, while 999 has none.
  return width + (digits - 1) / 3 * char_width_[static_cast<unsigned char>(',')];
}

// The width of package_text(pkg).
int PickList::package_text_width(const PackageRecord& pkg) const {
  const std::string& description = pkg.short_description();
  int width = text_width(pkg.name);
  return description.empty() ? width : width + text_width(": ") + text_width(description);
}

// The width of category_list(pkg).
int PickList::category_list_width(const PackageRecord& pkg) const {
  static const std::string all("All");
  int width = 0;
  bool empty = true; // the text so far
  for (const std::string& category : pkg.categories) {
    if (caseequal(category, all))
      continue;
    if (!empty)
      width += text_width(", ");
    // Mirrors category_list, which puts ", " only after text that is not empty: leading empty
    // names add no separator.
    empty = empty && category.empty();
    width += text_width(category);
  }
  return width;
}

void PickList::note_width(Header* table, int col, const std::string& text, int padding) {
  table[col].width = std::max(table[col].width, text_width(text) + padding);
}

void PickList::measure(Wanted& w) {
  auto note = [this](int& width, const std::string& text, int padding) {
    width = std::max(width, text_width(text) + padding);
  };
  auto note_at = [](int& width, int text, int padding) { width = std::max(width, text + padding); };
  PackageDatabase db;
  for (const auto& entry : db.categories)
    if (show_obsolete || !is_obsolete_category(entry.first))
      note(w.categories, entry.first, 10);
  for (PackageRecord* pkg : db.packages) {
    if (!show_obsolete && in_obsolete_category(*pkg))
      continue;
    if (pkg->installed)
      note(w.cur, pkg->installed->version_text(), 10);
    for (const VersionRef& v : pkg->versions) {
      if (v != pkg->installed)
        note(w.new_, v->version_text(), 21);
      note_at(w.size, grouped_width(archive_size(v)), 10);
      note_at(w.size, grouped_width(archive_size(v->source_version())), 10);
    }
    note_at(w.pkg, package_text_width(*pkg), 10);
    // The list views draw all of a package's categories in one cell.
    if (pkg->categories.size() > 1)
      note_at(w.compound, category_list_width(*pkg), 10);
  }
  int count = 0;
  const std::string* words = action_caption_words(&count);
  for (int i = 0; i < count; ++i)
    note(w.new_, words[i], 21);
}

void PickList::apply_widths(Header* table, bool list_view, const Wanted& w) {
  const ColumnIndex& c = list_view ? list_columns : category_columns;
  for (int i = 0; i < 7; ++i) {
    table[i].width = 0;
    table[i].x = 0;
  }
  // A column is never narrower than its title.
  for (int i = 0; i < 7; ++i)
    note_width(table, i, column_title_text(table[i].title), 12);
  note_width(table, c.bin, "0", 21);
  note_width(table, c.src, "0", 21);
  auto wide = [table](int col, int width) { table[col].width = std::max(table[col].width, width); };
  wide(c.cat, list_view ? std::max(w.categories, w.compound) : w.categories);
  wide(c.cur, w.cur);
  wide(c.new_, w.new_);
  wide(c.size, w.size);
  wide(c.pkg, w.pkg);
  set_table_edges(table);
}

void PickList::rebuild_header_items() {
  while (SendMessageA(header_, HDM_GETITEMCOUNT, 0, 0) > 0)
    SendMessageA(header_, HDM_DELETEITEM, 0, 0);
  for (int i = 0; i < 7; ++i) {
    HDITEMA item{};
    item.mask = HDI_TEXT | HDI_FORMAT | HDI_WIDTH;
    item.pszText = const_cast<char*>(column_title_text(headers[i].title).c_str());
    item.cxy = headers[i].width;
    item.fmt = HDF_LEFT | HDF_STRING;
    SendMessageA(header_, HDM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
  }
}

// Moving the whole header left by scroll_x_ keeps the titles over cells that are painted with the
// same shift.
void PickList::place_header() {
  SetWindowPos(header_, nullptr, -scroll_x_, 0, total_width(), header_height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Package texts are measured again only when due; otherwise both tables are rebuilt from the
// widths kept in wanted_.
void PickList::refresh() {
  if (measure_due()) {
    wanted_ = Wanted();
    measure(wanted_);
  }
  apply_widths(category_headers, false, wanted_);
  apply_widths(list_headers, true, wanted_);
  set_view(view_mode);
}

// ---- Views and scroll ranges ----

int PickList::content_height() const {
  RECT client = client_rect();
  // A window shorter than its header gives 0 rather than a negative page size.
  return std::max(0L, client.bottom - header_height);
}

void PickList::set_vertical_range(bool reset_position) {
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  info.nMax = root.row_count() * row_height;
  info.nPage = content_height();
  if (reset_position || static_cast<int>(info.nPage) >= info.nMax)
    scroll_y_ = 0;
  // Pulls the position back when the list got shorter: 100 rows of 19 pixels with a page of 400
  // allow at most 1500, so 1700 becomes 1500.
  scroll_y_ = std::min(scroll_y_, std::max(0, info.nMax - static_cast<int>(info.nPage)));
  info.nPos = scroll_y_;
  SetScrollInfo(handle(), SB_VERT, &info, TRUE);
}

void PickList::view_changed() {
  // Before create_list has made both windows there is nothing to update.
  if (!handle() || !header_)
    return;
  rebuild_header_items();
  // A new view starts at the top left. The position is cleared before place_header, which reads
  // it.
  scroll_x_ = 0;
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  info.nMax = total_width();
  info.nPage = client_rect().right;
  SetScrollInfo(handle(), SB_HORZ, &info, TRUE);
  set_vertical_range(true);
  place_header();
  InvalidateRect(handle(), nullptr, FALSE);
}

// ---- Painting ----

void PickList::text_at(HDC dc, int x, int y, const std::string& text) {
  // Every text of a row is drawn at the row's top.
  const bool selected = show_selected_ && y == selected_top_;
  COLORREF old = selected ? SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT)) : 0;
  TextOutA(dc, x, y, text.c_str(), static_cast<int>(text.size()));
  if (selected)
    SetTextColor(dc, old);
}

void PickList::draw_icon(HDC dc, int bitmap, int x, int y) {
  // The icons' colours are made against the window colour: give them that
  // behind them on the selected row too.
  if (show_selected_ && y >= selected_top_ && y < selected_top_ + row_height) {
    RECT box{x, y, x + 11, y + 11};
    FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
  }
  HGDIOBJ old_bitmap = SelectObject(bitmap_dc_, bitmaps_[bitmap - IDB_SPIN]);
  HGDIOBJ old_brush = SelectObject(dc, icon_brush_);
  COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
  COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
  BitBlt(dc, x, y, 11, 11, bitmap_dc_, 0, 0, rop_icon);
  SetTextColor(dc, text);
  SetBkColor(dc, back);
  SelectObject(dc, old_brush);
  SelectObject(bitmap_dc_, old_bitmap);
}

void PickList::on_paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(handle(), &ps);
  COLORREF window = GetSysColor(COLOR_WINDOW);
  COLORREF window_text = GetSysColor(COLOR_WINDOWTEXT);
  FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_WINDOW));
  SelectObject(dc, font_);
  SetTextColor(dc, window_text);
  SetBkColor(dc, window);
  SetBkMode(dc, TRANSPARENT); // the background is filled; the selected row's too
  selected_top_ = header_height - scroll_y_ + selected_row * row_height;
  show_selected_ = GetFocus() == handle() && selected_row < root.row_count();
  if (show_selected_) {
    RECT row{ps.rcPaint.left, std::max(selected_top_, header_height), ps.rcPaint.right,
             selected_top_ + row_height};
    if (row.top < row.bottom)
      FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  if (icon_brush_)
    DeleteObject(icon_brush_);
  icon_brush_ = CreateSolidBrush((window_text ^ ~window) & 0xFFFFFF);

  RECT clip = ps.rcPaint;
  clip.top = std::max(clip.top, static_cast<LONG>(header_height));
  if (clip.top < clip.bottom) {
    int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    int left = -scroll_x_;
    int top = header_height - scroll_y_;
    paint_category(dc, clip, root, left, top, 0, view_mode != VIEW_CATEGORY);
    if (root.row_count() == 0) {
      if (source == SOURCE_DOWNLOAD)
        nothing_text = IDS_NOTHING_TO_FETCH;
      text_at(dc, left + 10, top, load_string(nothing_text));
    }
    RestoreDC(dc, saved);
  }
  EndPaint(handle(), &ps);
}

int PickList::paint_category(HDC dc, const RECT& clip, PickCategoryLine& line, int left, int top,
                             int row, bool show_categories) {
  int first_row = row;
  if (line.show_label) {
    int x = headers[cat_col].x + left + line.depth * 12 + 5;
    int y = top + row * row_height;
    const std::string& name = category_name_text(line.key, line.depth);
    if (!line.name_width)
      line.name_width = text_width(name);
    // Clicks come in list coordinates, whatever the horizontal scroll.
    line.label_start = x + line.name_width + 19 - left;
    if (y < clip.bottom && y + row_height > clip.top) {
      draw_icon(dc, line.collapsed ? IDB_TREE_PLUS : IDB_TREE_MINUS, x,
                y + metrics_.tmHeight / 2 - 5);
      text_at(dc, x + 15, y, name);
      int label = line.label_start + left;
      draw_icon(dc, IDB_SPIN, label, y + metrics_.tmHeight / 2 - 5);
      text_at(dc, label + 15, y, category_action_text(line.action));
    }
    ++row;
  }
  if (line.collapsed)
    return row - first_row;
  if (!line.children.empty() && line.children.front()->is_container()) {
    for (const auto& child : line.children) {
      if (top + row * row_height >= clip.bottom)
        break;
      auto& category = static_cast<PickCategoryLine&>(*child);
      int rows = category.row_count();
      if (top + (row + rows) * row_height > clip.top)
        paint_category(dc, clip, category, left, top, row, show_categories);
      row += rows;
    }
    return row - first_row;
  }
  paint_packages(dc, clip, line, left, top, row, show_categories);
  return row - first_row + static_cast<int>(line.children.size());
}

// Package children start at `row`; only the rows and columns inside the
// clip rectangle are painted, each text column under one clip region.
void PickList::paint_packages(HDC dc, const RECT& clip, PickCategoryLine& line, int left, int top,
                              int row, bool show_categories) {
  int count = static_cast<int>(line.children.size());
  // Turns the clip's edges into child indexes. With top 20, rows of 19 and `row` 3, a clip from
  // 100 to 150 gives 4 - 3 = 1 and 6 - 3 = 3. The bottom edge is exclusive, hence the - 1.
  int first = std::max(0, floor_div(clip.top - top, row_height) - row);
  int last = std::min(count - 1, floor_div(clip.bottom - 1 - top, row_height) - row);
  if (first > last)
    return;
  for (int col = 0; col < 7; ++col) {
    int cl = left + headers[col].x;
    int cr = cl + headers[col].width;
    if (cr <= clip.left || cl >= clip.right || cr <= cl)
      continue;
    // 0 means that no state was saved, so RestoreDC is skipped for columns that need no clipping.
    int saved = 0;
    if (headers[col].needs_clip) {
      saved = SaveDC(dc);
      IntersectClipRect(dc, cl, top + row * row_height, cr, top + (row + count) * row_height);
    }
    for (int i = first; i <= last; ++i) {
      auto& package = static_cast<PickPackageLine&>(*line.children[i]);
      paint_cell(dc, col, package.package(), left, top + (row + i) * row_height, show_categories);
    }
    if (saved)
      RestoreDC(dc, saved);
  }
}

void PickList::paint_cell(HDC dc, int col, PackageRecord& pkg, int left, int y,
                          bool show_categories) {
  int cl = left + headers[col].x;
  int ty = y + metrics_.tmHeight - 11;
  if (col == cur_col) {
    if (pkg.installed)
      text_at(dc, cl + 5, y, pkg.installed->version_text());
  } else if (col == new_col) {
    draw_icon(dc, IDB_SPIN, cl + 5, ty);
    text_at(dc, cl + 18, y, action_caption_text(pkg));
  } else if (col == bin_col) {
    int icon = IDB_CHECK_NA;
    if (pkg.chosen && pkg.chosen != pkg.installed && pkg.chosen->accessible())
      icon = pkg.chosen->picked ? IDB_CHECK_YES : IDB_CHECK_NO;
    draw_icon(dc, icon, cl + 5, ty);
  } else if (col == src_col) {
    int icon = IDB_CHECK_NA;
    if (pkg.chosen) {
      VersionRef src = pkg.chosen->source_version();
      if (src->accessible())
        icon = src->picked ? IDB_CHECK_YES : IDB_CHECK_NO;
    }
    draw_icon(dc, icon, cl + 5, ty);
  } else if (col == cat_col) {
    if (show_categories && !pkg.categories.empty())
      text_at(dc, cl + 5, y, category_list(pkg));
  } else if (col == size_col) {
    VersionRef v = pkg.chosen
                       ? pkg.chosen
                       : (pkg.installed ? pkg.installed : pkg.default_version(default_trust));
    long long size = archive_size(v);
    VersionRef src = v->source_version();
    if (src->picked)
      size += archive_size(src);
    std::string text = size_text(size);
    text_at(dc, cl + headers[col].width - 5 - text_width(text), y, text);
  } else if (col == pkg_col) {
    text_at(dc, cl + 5, y, package_text(pkg));
  }
}

// ---- Mouse, scrolling and sizing ----

void PickList::on_left_button(int x, int y) {
  // A click gives the list the keyboard: Space then acts on the row, not on
  // the button pressed last.
  SetFocus(handle());
  int rows = root.row_count();
  if (rows == 0 || y < header_height)
    return;
  int row = (y + scroll_y_ - header_height + 2) / row_height;
  if (row < 0 || row >= rows)
    return;
  selected_row = row;
  click_at(row, x + scroll_x_);
  set_vertical_range(false);
  InvalidateRect(handle(), nullptr, FALSE);
}

// ---- Keyboard ----

void PickList::scroll_into_view(int row) {
  int top = row * row_height;
  int height = content_height();
  if (top < scroll_y_)
    scroll_to(SB_VERT, top);
  else if (top + row_height > scroll_y_ + height)
    scroll_to(SB_VERT, top + row_height - height);
}

void PickList::after_keyboard_change() {
  set_vertical_range(false);
  scroll_into_view(selected_row);
  InvalidateRect(handle(), nullptr, FALSE);
}

void PickList::on_key(WPARAM key) {
  const int rows = root.row_count();
  const int page = std::max(1, content_height() / std::max(1, row_height) - 1);
  switch (key) {
  case VK_UP:
    move_selection(-1);
    break;
  case VK_DOWN:
    move_selection(1);
    break;
  case VK_PRIOR:
    move_selection(-page);
    break;
  case VK_NEXT:
    move_selection(page);
    break;
  case VK_HOME:
    move_selection(-rows);
    break;
  case VK_END:
    move_selection(rows);
    break;
  case VK_LEFT:
  case VK_RIGHT:
    if (!set_selected_open(key == VK_RIGHT))
      return;
    break;
  case VK_SPACE: // the key, not its character: a posted key may bring both
    press_selected();
    break;
  default:
    return;
  }
  after_keyboard_change();
}

void PickList::on_char(WPARAM character) {
  if (character > ' ' && character < 256 && jump_to_letter(static_cast<char>(character)))
    after_keyboard_change();
}

void PickList::scroll_to(int bar, int position) {
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  GetScrollInfo(handle(), bar, &info);
  int& current = bar == SB_VERT ? scroll_y_ : scroll_x_;
  // The outer max comes last, so a page larger than the range gives 0 and not a negative position.
  position = std::max(0, std::min(position, info.nMax - static_cast<int>(info.nPage)));
  int delta = current - position;
  if (delta == 0)
    return;
  current = position;
  SCROLLINFO pos{sizeof pos, SIF_POS, 0, 0, 0, position, 0};
  SetScrollInfo(handle(), bar, &pos, TRUE);
  RECT area = client_rect();
  // The header is left out of the scrolled area; for a horizontal move place_header shifts it
  // instead.
  area.top = header_height;
  if (bar == SB_VERT) {
    ScrollWindowEx(handle(), 0, delta, &area, &area, nullptr, nullptr, SW_INVALIDATE);
  } else {
    ScrollWindowEx(handle(), delta, 0, &area, &area, nullptr, nullptr, SW_INVALIDATE);
    place_header();
  }
}

void PickList::on_scroll(int bar, int code) {
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(handle(), bar, &info);
  int position = bar == SB_VERT ? scroll_y_ : scroll_x_;
  // A page step keeps a tenth of the old view in sight: a page of 400 moves by 360.
  int page = static_cast<int>(info.nPage) * 9 / 10;
  switch (code) {
  case SB_LINEUP:
    position -= row_height;
    break;
  case SB_LINEDOWN:
    position += row_height;
    break;
  case SB_PAGEUP:
    position -= page;
    break;
  case SB_PAGEDOWN:
    position += page;
    break;
  case SB_THUMBTRACK:
  case SB_THUMBPOSITION:
    // The message itself carries only 16 bits of the position; nTrackPos has the full value for
    // long lists.
    position = info.nTrackPos;
    break;
  case SB_TOP:
    position = 0;
    break;
  case SB_BOTTOM:
    // This lies beyond the last valid position; scroll_to limits it.
    position = info.nMax;
    break;
  default:
    return;
  }
  scroll_to(bar, position);
}

void PickList::on_mouse_wheel(WPARAM wparam) {
  UINT lines = 0;
  SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  if (lines == 0)
    return;
  // The high word is signed: positive when the wheel turns away from the user, which scrolls up.
  int delta = static_cast<short>(HIWORD(wparam));
  int notches = delta / WHEEL_DELTA;
  // WHEEL_PAGESCROLL is a marker, not a line count, so it must be handled before the
  // multiplication below.
  if (lines == WHEEL_PAGESCROLL) {
    on_scroll(SB_VERT, delta > 0 ? SB_PAGEUP : SB_PAGEDOWN);
    return;
  }
  // Two notches at 3 lines each with rows of 19 pixels move the list by 114.
  int amount = static_cast<int>(lines) * std::abs(notches) * row_height;
  scroll_to(SB_VERT, scroll_y_ + (delta > 0 ? -amount : amount));
}

void PickList::on_size() {
  RECT now = window_rect();
  // The first size message has no earlier width to compare with, so it only records the rectangle.
  if (!rect_known_) {
    rect_known_ = true;
    last_rect_ = now;
    return;
  }
  int d = (now.right - now.left) - (last_rect_.right - last_rect_.left);
  last_rect_ = now;
  if (d != 0 && header_) {
    // The package column takes up the whole change: a window growing from 600 to 650 turns a width
    // of 300 into 350. It stops at 0.
    headers[pkg_col].width = std::max(0, headers[pkg_col].width + d);
    set_column_edges();
    rebuild_header_items();
    place_header();
  }
  if (!header_)
    return;
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  info.nMax = total_width();
  info.nPage = client_rect().right;
  SetScrollInfo(handle(), SB_HORZ, &info, TRUE);
  // scroll_to reads the range back from the scroll bar, so the new range must be set first. It
  // then pulls in a position that no longer fits.
  scroll_to(SB_HORZ, scroll_x_);
  set_vertical_range(false);
  InvalidateRect(handle(), nullptr, FALSE);
}

void PickList::on_header_changed(NMHEADERA* change) {
  // Changes that carry no width, such as a new title, are ignored, as are indexes outside the
  // table.
  if (!change->pitem || !(change->pitem->mask & HDI_WIDTH) || change->iItem < 0 ||
      change->iItem >= 7)
    return;
  int old_total = total_width();
  headers[change->iItem].width = change->pitem->cxy;
  set_column_edges();
  int new_total = total_width();
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  info.nMax = new_total;
  info.nPage = client_rect().right;
  SetScrollInfo(handle(), SB_HORZ, &info, TRUE);
  // When the columns shrink, the view moves back by the same amount: scrolled by 50, a total going
  // from 700 to 670 leaves 20.
  if (scroll_x_ > 0 && new_total < old_total) {
    scroll_x_ = std::max(0, scroll_x_ - (old_total - new_total));
    SCROLLINFO pos{sizeof pos, SIF_POS, 0, 0, 0, scroll_x_, 0};
    SetScrollInfo(handle(), SB_HORZ, &pos, TRUE);
  }
  place_header();
  InvalidateRect(handle(), nullptr, FALSE);
}

LRESULT PickList::window_proc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
  case WM_PAINT:
    on_paint();
    return 0;
  case WM_ERASEBKGND:
    return 1; // painting fills the background
  case WM_GETDLGCODE:
    return DLGC_WANTARROWS | DLGC_WANTCHARS;
  case WM_KEYDOWN:
    on_key(wparam);
    return 0;
  case WM_CHAR:
    on_char(wparam);
    return 0;
  case WM_SETFOCUS:
  case WM_KILLFOCUS:
    InvalidateRect(handle(), nullptr, FALSE);
    return 0;
  case WM_LBUTTONDOWN:
    on_left_button(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
    return 0;
  case WM_VSCROLL:
    on_scroll(SB_VERT, LOWORD(wparam));
    return 0;
  case WM_HSCROLL:
    on_scroll(SB_HORZ, LOWORD(wparam));
    return 0;
  case WM_MOUSEWHEEL:
    on_mouse_wheel(wparam);
    return 0;
  case WM_SIZE:
    on_size();
    return 0;
  case WM_NOTIFY: {
    auto* notify = reinterpret_cast<NMHDR*>(lparam);
    if (notify->hwndFrom == header_ &&
        (notify->code == HDN_ITEMCHANGEDA || notify->code == HDN_ITEMCHANGEDW))
      on_header_changed(reinterpret_cast<NMHEADERA*>(lparam));
    return 0;
  }
  default:
    return DefWindowProcA(handle(), message, wparam, lparam);
  }
}
