// The chooser's list window: a custom-drawn tree of categories and packages
// under a header control, with both scroll bars and click handling. The
// model (views, lines, columns, what clicks do) is PickView's; this class
// measures, paints and scrolls it.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "selection/pick_view.h"
#include "ui/window.h"

class PickList : public Window, public PickView {
public:
  PickList();
  ~PickList() override;

  // Creates the window over `area` (client coordinates of `parent`) with its
  // font, bitmaps and header. Ends the process with exit code 10 when the
  // header cannot be made, 11 when the window or the header layout fails.
  void create_list(HWND parent, const RECT& area);
  LRESULT window_proc(UINT message, WPARAM wparam, LPARAM lparam) override;

  // Sets the column widths of both tables (measured again only when the
  // packages or show_obsolete changed) and rebuilds the current view. The
  // window shows nothing before the first refresh.
  void refresh() override;
  // A wheel message forwarded by the page.
  void on_mouse_wheel(WPARAM wparam);

  int row_height = 0;
  int header_height = 0;

protected:
  void view_changed() override;

private:
  static LRESULT CALLBACK first_list_proc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK list_proc(HWND, UINT, WPARAM, LPARAM);

  // Measuring.
  int text_width(const std::string& text) const;
  int grouped_width(long long value) const;
  int package_text_width(const PackageRecord& pkg) const;
  int category_list_width(const PackageRecord& pkg) const;
  void note_width(Header* table, int col, const std::string& text, int padding);
  // Text widths (with their padding) wanted by each logical column, measured
  // once for both column tables.
  struct Wanted {
    int cur = 0, new_ = 0, size = 0, pkg = 0, categories = 0, compound = 0;
  };
  void measure(Wanted& wanted);
  void apply_widths(Header* table, bool list_view, const Wanted& wanted);
  void rebuild_header_items();
  void place_header();

  // Painting.
  void on_paint();
  void draw_icon(HDC dc, int bitmap, int x, int y);
  void text_at(HDC dc, int x, int y, const std::string& text);
  int paint_category(HDC dc, const RECT& clip, PickCategoryLine& line, int left, int top, int row,
                     bool show_categories);
  void paint_packages(HDC dc, const RECT& clip, PickCategoryLine& line, int left, int top, int row,
                      bool show_categories);
  void paint_cell(HDC dc, int col, PackageRecord& pkg, int left, int y, bool show_categories);

  // Keyboard.
  void on_key(WPARAM key);
  void on_char(WPARAM character);
  void after_keyboard_change();
  void scroll_into_view(int row);

  // Mouse, scrolling, sizing.
  void on_left_button(int x, int y);
  void set_vertical_range(bool reset_position);
  void scroll_to(int bar, int position);
  void on_scroll(int bar, int code);
  void on_size();
  void on_header_changed(NMHEADERA* change);
  int content_height() const;
  int total_width() const { return headers[6].x + headers[6].width; }

  HFONT font_ = nullptr;
  TEXTMETRICA metrics_{};
  int char_width_[256] = {};
  HWND header_ = nullptr;
  int scroll_x_ = 0;
  int scroll_y_ = 0;
  HBITMAP bitmaps_[6] = {};
  HDC bitmap_dc_ = nullptr;
  HBRUSH icon_brush_ = nullptr;
  RECT last_rect_{};
  bool rect_known_ = false;
  Wanted wanted_;              // as last measured
  int selected_top_ = 0;       // y of the selected row in the paint under way
  bool show_selected_ = false; // the list has the focus and the row exists
};
