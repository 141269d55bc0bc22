#include "ui/propsheet.h"

#include <cstring>

#include "resource.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/state.h"
#include "ui/layout.h"
#include "ui/proppage.h"

namespace {

// Process-wide resizing state of the one sheet of the run.
struct SheetResizing {
  WNDPROC old_proc = nullptr;
  bool have_client = false; // a previous client rectangle is known
  RECT client{};
  bool have_minimum = false;
  POINT minimum{};
  bool sized = false; // the sheet has received its first size message
  bool have_page_rect = false;
  RECT page_rect{};
};
SheetResizing resizing;

// The sheet's window was made: a sheet that returns without it never ran.
bool sheet_initialized = false;

// How long to wait before the one more try to make the sheet's window.
const DWORD sheet_retry_ms = 2000;

const DWORD resizable_styles = WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX; // 0x70000

void move_sheet_controls(HWND sheet, long dx, long dy) {
  for (const LayoutRule* rule = sheet_layout; rule->control_id; ++rule) {
    HWND control = GetDlgItem(sheet, rule->control_id);
    if (!control)
      continue;
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, sheet, reinterpret_cast<POINT*>(&rect), 2);
    LayoutRect moved = apply_rule({rect.left, rect.top, rect.right, rect.bottom}, *rule, dx, dy);
    SetWindowPos(control, nullptr, moved.left, moved.top, moved.width(), moved.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(control, nullptr, FALSE);
  }
}

BOOL CALLBACK move_page_dialog(HWND child, LPARAM) {
  char class_name[16] = "";
  GetClassNameA(child, class_name, sizeof class_name);
  if (strcmp(class_name, "#32770") == 0) {
    const RECT& r = resizing.page_rect;
    SetWindowPos(child, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

void on_sheet_size(HWND sheet) {
  RECT now{};
  GetClientRect(sheet, &now);
  if (resizing.have_client) {
    long dx = (now.right - now.left) - (resizing.client.right - resizing.client.left);
    long dy = (now.bottom - now.top) - (resizing.client.bottom - resizing.client.top);
    move_sheet_controls(sheet, dx, dy);
    resizing.page_rect.right += dx;
    resizing.page_rect.bottom += dy;
    if (resizing.have_page_rect)
      EnumChildWindows(sheet, move_page_dialog, 0);
  }
  if (!resizing.have_minimum) {
    RECT outer{};
    GetWindowRect(sheet, &outer);
    resizing.minimum = {outer.right - outer.left, outer.bottom - outer.top};
    resizing.have_minimum = true;
  }
  resizing.have_client = true;
  resizing.sized = true;
  resizing.client = now;
}

LRESULT CALLBACK sheet_resize_proc(HWND sheet, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SIZE && wparam != SIZE_MINIMIZED)
    on_sheet_size(sheet);
  else if (message == WM_GETMINMAXINFO && resizing.have_minimum) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
    info->ptMinTrackSize = resizing.minimum;
  }
  return CallWindowProcA(resizing.old_proc, sheet, message, wparam, lparam);
}

int CALLBACK sheet_callback(HWND sheet, UINT message, LPARAM lparam) {
  if (message == PSCB_PRECREATE) {
    auto* words = reinterpret_cast<WORD*>(lparam);
    bool extended = words[1] == 0xFFFF;
    auto* style = reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(lparam) + (extended ? 12 : 0));
    *style |= resizable_styles;
  } else if (message == PSCB_INITIALIZED) {
    sheet_initialized = true;
    resizing.old_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(sheet, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sheet_resize_proc)));
  }
  return 0;
}

} // namespace

void PropSheet::place_page(HWND page) {
  HWND sheet = GetParent(page);
  // Wine sends the sheet no size message between its creation and the first
  // activation; the sheet has its final first size by then.
  if (!resizing.sized && resizing.old_proc)
    on_sheet_size(sheet);
  if (!resizing.have_page_rect) {
    if (!resizing.sized)
      return;
    // The page rectangle is where the sheet put its first page.
    RECT rect{};
    GetWindowRect(page, &rect);
    MapWindowPoints(nullptr, sheet, reinterpret_cast<POINT*>(&rect), 2);
    resizing.page_rect = rect;
    resizing.have_page_rect = true;
  }
  const RECT& r = resizing.page_rect;
  SetWindowPos(page, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void PropSheet::add_page(PropertyPage* page) {
  pages_.push_back(page);
  page->set_sheet(this);
}

INT_PTR(WINAPI* show_property_sheet)(LPCPROPSHEETHEADERA header) = nullptr;

bool PropSheet::run(Window* parent, DWORD) {
  set_parent(parent);
  if (show_sheet())
    return true;
  // Under Wine the desktop process may still be starting on a loaded
  // machine: one more try after a pause before giving up.
  const unsigned long error = GetLastError();
  log(LOG_NORMAL) << "Could not create the wizard window (Win32 Error " << error
                  << "), trying again" << end_entry;
  Sleep(sheet_retry_ms);
  if (!show_sheet())
    fail_without_window(GetLastError());
  return true;
}

bool PropSheet::show_sheet() {
  // Fresh page handles: a sheet that failed may have destroyed the old ones.
  page_handles_.clear();
  for (size_t i = 0; i < pages_.size(); ++i) {
    pages_[i]->set_position(i == 0, i != 0 && i + 1 == pages_.size());
    page_handles_.push_back(CreatePropertySheetPageA(pages_[i]->sheet_page()));
  }
  PROPSHEETHEADERA header{};
  header.dwSize = PROPSHEETHEADERA_V1_SIZE;
  header.dwFlags = PSH_USEICONID | PSH_WIZARD | PSH_NOAPPLYNOW | PSH_USECALLBACK;
  header.hwndParent = parent() ? parent()->handle() : nullptr;
  header.hInstance = static_cast<HINSTANCE>(app_instance);
  header.pszIcon = MAKEINTRESOURCEA(IDI_KARTOVA);
  header.nStartPage = 0;
  header.nPages = static_cast<UINT>(page_handles_.size());
  header.phpage = page_handles_.data();
  header.pfnCallback = sheet_callback;
  SetLastError(0);
  sheet_initialized = false;
  if (show_property_sheet)
    show_property_sheet(&header);
  else
    PropertySheetA(&header);
  set_handle(nullptr);
  return sheet_initialized;
}

// No window could be made (under Wine: no display, or its desktop process
// did not start): the run cannot go on, also unattended, and must not end as
// a normal one. The box is shown if it can be.
void PropSheet::fail_without_window(unsigned long error) {
  log(LOG_NORMAL) << "Unable to create the wizard window (Win32 Error " << error << ")"
                  << end_entry;
  fatal_system_error("Unable to create the wizard window", error);
}

void PropSheet::set_active_page(int index) {
  SendMessageA(handle(), PSM_SETCURSEL, index, 0);
}

void PropSheet::set_active_page_by_id(int template_id) {
  SendMessageA(handle(), PSM_SETCURSELID, 0, template_id);
}

void PropSheet::set_buttons(DWORD flags) {
  PostMessageA(handle(), PSM_SETWIZBUTTONS, 0, flags);
}

void PropSheet::press_button(int button) {
  SendMessageA(handle(), PSM_PRESSBUTTON, button, 0);
}
