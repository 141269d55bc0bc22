// One wizard page: a modeless dialog made from a dialog template, whose
// notifications are dispatched to small overridable hooks.
//
// Layer: ui/ is the front end, on top of the engine: it may include every
// module below it, and no module below includes it (the entry reaches it
// through the hooks declared in ui/wizard.h). It implements the
// engine's Progress (the progress page) and Questions (ui/boxes), owns the
// worker threads (ui/workers) and collects the user's choices.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "ui/layout.h"
#include "ui/window.h"

class PropSheet;

// Called for commands the page's on_command does not handle.
typedef void (*CommandHook)(HWND dialog, int id, HWND control, UINT code);

// Keeps a page's layout tables and applies them when its size changes.
class LayoutAdjuster {
public:
  void add(const LayoutRule* table) { tables_.push_back(table); }
  // Records the client rectangle of `window` as the baseline.
  void set_baseline(HWND window);
  // Moves the controls of `window` by its size change since the baseline.
  void update(HWND window);

private:
  std::vector<const LayoutRule*> tables_;
  bool baseline_known_ = false;
  RECT baseline_{};
};

class PropertyPage : public Window {
public:
  PropertyPage();

  // The results of on_next/on_back: 0 = neighbour in sheet order, -1 = stay,
  // otherwise the template id of the page to show.
  // The results of on_unattended: -2 = show the page and leave unattended
  // mode, -1 = show, 0 = skip in the current direction, else a template id.
  virtual INT_PTR dialog_proc(UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool on_mouse_wheel(UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool create_page(int template_id);
  virtual bool create_page(DLGPROC dialog_hook, int template_id);
  virtual bool create_page(DLGPROC dialog_hook, CommandHook command_hook, int template_id);
  virtual void on_init() {}
  virtual void on_activate() {}
  virtual bool wants_activation() { return true; }
  virtual void on_deactivate() {}
  virtual int on_next() { return 0; }
  virtual int on_back() { return 0; }
  virtual bool on_finish() { return true; }
  virtual int on_unattended() { return -2; }
  // Cancel was pressed on this page: true lets the wizard close.
  virtual bool on_query_cancel() { return true; }

  PROPSHEETPAGEA* sheet_page() { return &psp_; }
  void set_sheet(PropSheet* sheet) { sheet_ = sheet; }
  PropSheet* sheet() const { return sheet_; }
  void set_position(bool is_first, bool is_last) {
    is_first_ = is_first;
    is_last_ = is_last;
  }
  // Posts to the page's own window (how workers report).
  void post_app_message(UINT message, WPARAM wparam, LPARAM lparam) {
    post_message(message, wparam, lparam);
  }
  void add_layout(const LayoutRule* table) { layout_.add(table); }
  // Turns an existing static control into a link that opens `url`.
  void make_clickable_url(int id, const std::string& url);
  // Whether the page being shown was reached by the user's Back (such a
  // page waits for input even in unattended mode).
  static bool reached_by_back();

private:
  static INT_PTR CALLBACK first_dialog_proc(HWND, UINT, WPARAM, LPARAM);
  static INT_PTR CALLBACK forwarding_dialog_proc(HWND, UINT, WPARAM, LPARAM);
  INT_PTR dispatch(UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR on_notify(NMHDR* header);
  LRESULT on_page_activating(NMHDR* header);
  INT_PTR set_result(LRESULT result);
  INT_PTR link_colours(HDC dc, HWND control);

  PROPSHEETPAGEA psp_{};
  DLGPROC dialog_hook_ = nullptr;
  CommandHook command_hook_ = nullptr;
  PropSheet* sheet_ = nullptr;
  bool is_first_ = false;
  bool is_last_ = false;
  LayoutAdjuster layout_;
};
