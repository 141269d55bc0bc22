/*
 * Turns the messages and notifications of each page's dialog into calls of the page's virtual
 * hooks and hands their answers back to the sheet. create_page stores the page object in the
 * sheet's description, WM_INITDIALOG ties dialog and page together, and from then on messages go
 * through dialog_proc and dispatch. Activation also tracks whether the user came by Back, which
 * decides if an unattended run may pass the page. The rest moves controls when a page is resized
 * and turns static controls into links.
 */
#include "ui/proppage.h"

#include <shellapi.h>

#include <map>
#include <typeinfo>

#include "resource.h"
#include "startup/exception.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/state.h"
#include "ui/page_rules.h"
#include "ui/propsheet.h"

namespace {

// Notification codes of the sheet and the tooltip (as the page sees them).
const UINT notify_set_active = PSN_SETACTIVE;      // -200
const UINT notify_kill_active = PSN_KILLACTIVE;    // -201
const UINT notify_apply = PSN_APPLY;               // -202
const UINT notify_wizard_back = PSN_WIZBACK;       // -206
const UINT notify_wizard_next = PSN_WIZNEXT;       // -207
const UINT notify_wizard_finish = PSN_WIZFINISH;   // -208
const UINT notify_query_cancel = PSN_QUERYCANCEL;  // -209
const UINT notify_tooltip_text = TTN_GETDISPINFOA; // -520

bool first_activation_done = false;

// The user pressed Back and the sheet has not yet shown the page it goes to.
bool back_pressed = false;
// The page shown last was reached by the user's Back.
bool shown_by_back = false;

// Static controls turned into links, by control id.
struct Link {
  std::string url;
  WNDPROC old_proc = nullptr;
  // Made by link_colours at the first paint and owned here until WM_DESTROY, like the brush.
  HFONT font = nullptr;
  HBRUSH brush = nullptr;
};
// Keyed by control id alone, not by window, so an id can serve one link at a time across all
// pages.
std::map<int, Link>& links() {
  static std::map<int, Link> table;
  return table;
}

LRESULT CALLBACK link_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto entry = links().find(GetDlgCtrlID(window));
  if (entry == links().end())
    return DefWindowProcA(window, message, wparam, lparam);
  Link& link = entry->second;
  // Copied out because WM_DESTROY erases the entry, after which link no longer refers to anything,
  // yet the message must still be passed on.
  WNDPROC old_proc = link.old_proc;
  switch (message) {
  case WM_DESTROY:
    if (link.font)
      DeleteObject(link.font);
    if (link.brush)
      DeleteObject(link.brush);
    links().erase(entry);
    return CallWindowProcA(old_proc, window, message, wparam, lparam);
  case WM_SETCURSOR:
    SetCursor(LoadCursor(nullptr, IDC_HAND));
    return TRUE;
  case WM_NCHITTEST:
    // A plain static control reports itself as transparent to the mouse; claiming the client area
    // is what brings the clicks and cursor messages here.
    return HTCLIENT;
  case WM_LBUTTONDOWN: {
    INT_PTR answer = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", link.url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (answer <= 32)
      log(LOG_NORMAL) << "Unable to launch browser for URL " << link.url << " (rc = " << answer
                      << ")" << end_entry;
    return CallWindowProcA(old_proc, window, message, wparam, lparam);
  }
  default:
    return CallWindowProcA(old_proc, window, message, wparam, lparam);
  }
}

} // namespace

void LayoutAdjuster::set_baseline(HWND window) {
  GetClientRect(window, &baseline_);
  baseline_known_ = true;
}

// Shifts by the change since the last call, not since creation: with a baseline of 400 by 300 and
// a client area now 450 by 320, the rules get dx 50 and dy 20, and 450 by 320 becomes the next
// baseline. Without a baseline the first call just records one.
void LayoutAdjuster::update(HWND window) {
  RECT now{};
  GetClientRect(window, &now);
  if (!baseline_known_) {
    baseline_ = now;
    baseline_known_ = true;
    return;
  }
  long dx = (now.right - now.left) - (baseline_.right - baseline_.left);
  long dy = (now.bottom - now.top) - (baseline_.bottom - baseline_.top);
  for (const LayoutRule* table : tables_) {
    for (const LayoutRule* rule = table; rule->control_id; ++rule) {
      HWND control = GetDlgItem(window, rule->control_id);
      if (!control)
        continue;
      RECT rect{};
      GetWindowRect(control, &rect);
      MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
      LayoutRect moved = apply_rule({rect.left, rect.top, rect.right, rect.bottom}, *rule, dx, dy);
      SetWindowPos(control, nullptr, moved.left, moved.top, moved.width(), moved.height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(control, nullptr, FALSE);
    }
  }
  baseline_ = now;
  // Group boxes are transparent: their old frames go only when the page
  // behind them is painted again.
  InvalidateRect(window, nullptr, TRUE);
}

PropertyPage::PropertyPage() {
  add_layout(page_header_layout);
}

bool PropertyPage::create_page(int template_id) {
  return create_page(nullptr, nullptr, template_id);
}

bool PropertyPage::create_page(DLGPROC dialog_hook, int template_id) {
  return create_page(dialog_hook, nullptr, template_id);
}

// Just fills in the description; the dialog itself is made later, when the sheet needs the page.
// The page object must outlive that moment, since lParam carries its bare address.
bool PropertyPage::create_page(DLGPROC dialog_hook, CommandHook command_hook, int template_id) {
  psp_ = PROPSHEETPAGEA{};
  psp_.dwSize = PROPSHEETPAGEA_V1_SIZE;
  psp_.dwFlags = 0;
  psp_.hInstance = static_cast<HINSTANCE>(app_instance);
  psp_.pszTemplate = MAKEINTRESOURCEA(template_id);
  psp_.pfnDlgProc = first_dialog_proc;
  psp_.lParam = reinterpret_cast<LPARAM>(this);
  dialog_hook_ = dialog_hook;
  command_hook_ = command_hook;
  return true;
}

bool PropertyPage::on_mouse_wheel(UINT, WPARAM, LPARAM) {
  return true;
}

// Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, are left to default handling
// because the page is not known yet. WM_INITDIALOG brings the sheet's description, whose lParam is
// the page; it is kept in DWLP_USER for forwarding_dialog_proc, and the handle is set before
// dialog_proc runs because the hooks use it.
INT_PTR CALLBACK PropertyPage::first_dialog_proc(HWND dialog, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
  if (message != WM_INITDIALOG)
    return FALSE;
  auto* description = reinterpret_cast<PROPSHEETPAGEA*>(lparam);
  auto* page = reinterpret_cast<PropertyPage*>(description->lParam);
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
  SetWindowLongPtrA(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(forwarding_dialog_proc));
  page->set_handle(dialog);
  return page->dialog_proc(message, wparam, lparam);
}

INT_PTR CALLBACK PropertyPage::forwarding_dialog_proc(HWND dialog, UINT message, WPARAM wparam,
                                                      LPARAM lparam) {
  auto* page = reinterpret_cast<PropertyPage*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (!page)
    return FALSE;
  return page->dialog_proc(message, wparam, lparam);
}

// Stops exceptions thrown as pointers here, before they unwind through the Windows code that
// called the dialog procedure.
INT_PTR PropertyPage::dialog_proc(UINT message, WPARAM wparam, LPARAM lparam) {
  try {
    return dispatch(message, wparam, lparam);
  } catch (Exception* e) {
    fatal(process_questions(), BoxOwner::none, IDS_UNCAUGHT_EXCEPTION_WITH_ERRNO, "DialogProc",
          typeid(*e).name(), e->what(), e->error_code());
  } catch (std::exception* e) {
    fatal(process_questions(), BoxOwner::none, IDS_UNCAUGHT_EXCEPTION, "DialogProc",
          typeid(*e).name(), e->what());
  }
}

INT_PTR PropertyPage::dispatch(UINT message, WPARAM wparam, LPARAM lparam) {
  // The hook sees each message first, but its result is ignored and cannot stop the handling
  // below.
  if (dialog_hook_)
    dialog_hook_(handle(), message, wparam, lparam);
  switch (message) {
  case WM_INITDIALOG:
    on_init();
    set_dlg_item_font(IDC_STATIC_HEADER_TITLE, "MS Shell Dlg", 8, FW_BOLD);
    set_dlg_item_font(IDC_SPLASH_TITLE, "Arial", 12, FW_BOLD);
    layout_.set_baseline(handle());
    return TRUE;
  case WM_SIZE:
    layout_.update(handle());
    return FALSE;
  case WM_NOTIFY:
    return on_notify(reinterpret_cast<NMHDR*>(lparam));
  case WM_COMMAND:
    if (on_command(LOWORD(wparam), reinterpret_cast<HWND>(lparam), HIWORD(wparam)))
      return set_result(0);
    if (command_hook_)
      command_hook_(handle(), LOWORD(wparam), reinterpret_cast<HWND>(lparam), HIWORD(wparam));
    return FALSE;
  case WM_CTLCOLORSTATIC:
    return link_colours(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
  case WM_MOUSEWHEEL:
    return on_mouse_wheel(message, wparam, lparam);
  default:
    if (message >= WM_APP && message <= 0xBFFF)
      return on_app_message(message, wparam, lparam);
    return FALSE;
  }
}

INT_PTR PropertyPage::set_result(LRESULT result) {
  // A dialog procedure's return value just says the message was handled; the sheet reads the
  // actual answer from DWLP_MSGRESULT.
  SetWindowLongPtrA(handle(), DWLP_MSGRESULT, result);
  return TRUE;
}

INT_PTR PropertyPage::on_notify(NMHDR* header) {
  switch (header->code) {
  case notify_set_active:
    return set_result(on_page_activating(header));
  case notify_kill_active:
    on_deactivate();
    return set_result(0);
  case notify_apply:
    return set_result(0);
  case notify_wizard_back: {
    LRESULT target = on_back();
    // Noted until the next page activates; -1 means the page stays, so no Back is under way.
    back_pressed = target != -1;
    return set_result(target);
  }
  case notify_wizard_next:
    back_pressed = false;
    return set_result(on_next());
  case notify_wizard_finish:
    on_finish();
    return set_result(0);
  case notify_query_cancel:
    // The sense flips: the sheet takes TRUE as a refusal to close.
    return set_result(on_query_cancel() ? FALSE : TRUE);
  case notify_tooltip_text:
    return tooltip_text(header);
  default:
    return FALSE;
  }
}

LRESULT PropertyPage::on_page_activating(NMHDR* header) {
  // Comes before set_buttons, which posts to the sheet and needs its handle.
  if (!first_activation_done) {
    first_activation_done = true;
    sheet_->set_window_handle(header->hwndFrom);
    sheet_->center_window();
  }
  PropSheet::place_page(handle());
  if (is_first_)
    sheet_->set_buttons(WIZ_NEXT);
  else if (is_last_)
    sheet_->set_buttons(WIZ_BACK | WIZ_FINISH);
  else
    sheet_->set_buttons(WIZ_BACK | WIZ_NEXT);

  // Returns with back_pressed untouched: when Back leads over a page that refuses, the page
  // finally shown still counts as reached by Back and waits for input.
  if (!wants_activation())
    return -1; // the sheet goes on in the same direction
  shown_by_back = back_pressed;
  back_pressed = false;
  on_activate();
  // A page the user went back to waits for input: passing itself would
  // take the user forward again.
  if (!unattended_mode || shown_by_back)
    return 0;
  return unattended_activation_result(on_unattended(), unattended_mode);
}

bool PropertyPage::reached_by_back() {
  return shown_by_back;
}

void PropertyPage::make_clickable_url(int id, const std::string& url) {
  HWND control = get_dlg_item(id);
  // A missing control or an id that is already a link is left alone; taking over twice would make
  // link_proc its own old procedure and recurse without end.
  if (!control || links().count(id))
    return;
  auto old_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(link_proc)));
  if (!old_proc)
    return;
  Link& link = links()[id];
  link.url = url;
  link.old_proc = old_proc;
  add_tooltip(control, handle(), url.c_str());
}

INT_PTR PropertyPage::link_colours(HDC dc, HWND control) {
  auto entry = links().find(GetDlgCtrlID(control));
  if (entry == links().end())
    return FALSE;
  Link& link = entry->second;
  SetTextColor(dc, RGB(0, 0, 255));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  if (!link.font) {
    TEXTMETRICA metrics{};
    char face[LF_FACESIZE] = "";
    GetTextMetricsA(dc, &metrics);
    GetTextFaceA(dc, sizeof face, face);
    // The copy keeps the control's height, weight, slant and face and adds the underline; once
    // made, it serves later paints too.
    link.font = CreateFontA(metrics.tmHeight, 0, 0, 0, metrics.tmWeight, metrics.tmItalic, TRUE,
                            FALSE, metrics.tmCharSet, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, metrics.tmPitchAndFamily, face);
    if (!link.font)
      log(LOG_NORMAL) << "Warning: unable to set font for url " << link.url << end_entry;
  }
  if (link.font)
    SelectObject(dc, link.font);
  if (!link.brush)
    link.brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  // WM_CTLCOLORSTATIC is answered with the brush as the direct return value, not through
  // set_result. Windows paints with it after the return, so the link keeps it.
  return reinterpret_cast<INT_PTR>(link.brush);
}
