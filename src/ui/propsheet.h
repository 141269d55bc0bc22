// The wizard: a resizable property sheet in wizard mode over the pages.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "ui/window.h"

class PropertyPage;

// Shows a property sheet: the system's PropertySheetA unless a test build
// puts a stand-in here that fails as the system can.
extern INT_PTR(WINAPI* show_property_sheet)(LPCPROPSHEETHEADERA header);

// Wizard button flags of set_buttons and buttons of press_button.
enum { WIZ_BACK = PSWIZB_BACK, WIZ_NEXT = PSWIZB_NEXT, WIZ_FINISH = PSWIZB_FINISH };
enum { BUTTON_BACK = PSBTN_BACK, BUTTON_NEXT = PSBTN_NEXT, BUTTON_FINISH = PSBTN_FINISH };

class PropSheet : public Window {
public:
  // Shows the sheet modally; true after the wizard has closed. A sheet whose
  // window cannot be made is a fatal error (exit code 1).
  virtual bool run(Window* parent = nullptr, DWORD style = 0);

  void add_page(PropertyPage* page);
  const std::vector<PropertyPage*>& pages() const { return pages_; }
  void set_active_page(int index);
  void set_active_page_by_id(int template_id);
  void set_buttons(DWORD flags);
  void press_button(int button);
  void set_window_handle(HWND window) { set_handle(window); }

  // Moves a page into the sheet's page rectangle (fixed by the first page
  // that activates after the sheet's first size message).
  static void place_page(HWND page);

private:
  // One attempt to show the sheet; false when its window could not be made.
  bool show_sheet();
  [[noreturn]] static void fail_without_window(unsigned long error);

  std::vector<PropertyPage*> pages_;
  std::vector<HPROPSHEETPAGE> page_handles_;
};
