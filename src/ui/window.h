// A window handle with the fonts and tooltips it owns. Base of the wizard's
// pages and of the property sheet.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "ui/dialog.h"

class Window {
public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Registers "MainWindowClass" once; true when registered now or before.
  virtual bool register_class();
  virtual ~Window();
  virtual bool create(Window* parent = nullptr,
                      DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS);
  virtual LRESULT window_proc(UINT message, WPARAM wparam, LPARAM lparam);
  // Runs until the quit message; dialog messages go to the dialog first.
  virtual void message_loop();
  virtual bool on_app_message(UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool on_command(int id, HWND control, UINT code);

  HWND handle() const { return handle_; }
  void set_handle(HWND window) { handle_ = window; }
  Window* parent() const { return parent_; }
  HWND get_dlg_item(int id) const { return GetDlgItem(handle_, id); }

  void show(int show_command);
  RECT window_rect() const;
  RECT client_rect() const;
  bool move(int x, int y, int width, int height, bool repaint = true);
  bool move(const RECT& rect, bool repaint = true);
  bool set_text(const std::string& text);
  bool post_message(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
  bool is_button_checked(int id) const;
  RECT screen_to_client(const RECT& rect) const;
  // Centres over the parent's client area, or over the desktop.
  void center_window();

  // Creates a font for control `id` and keeps it until the window goes.
  bool set_dlg_item_font(int id, const char* face, int point_size, int weight = FW_NORMAL,
                         bool italic = false, bool underline = false, bool strike_out = false);

  // Tooltips. A null text asks the window for it (string tooltips).
  void add_tooltip(HWND target, HWND parent, const char* text);
  void add_tooltip(int id, const char* text);
  void add_string_tooltip(int id, int string_id);
  void activate_tooltips(bool active);
  // Answers the tooltip's get-text notification; true when answered.
  bool tooltip_text(NMHDR* header);

protected:
  void set_parent(Window* parent) { parent_ = parent; }

private:
  static LRESULT CALLBACK first_window_proc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK forwarding_window_proc(HWND, UINT, WPARAM, LPARAM);
  bool make_tooltip_window();

  HWND handle_ = nullptr;
  Window* parent_ = nullptr;
  std::vector<HFONT> fonts_;
  HWND tooltip_ = nullptr;
  std::map<int, int> tooltip_strings_;
  std::string tooltip_buffer_; // the text last given to the tooltip
};
