/*
 * Ties a Win32 window to a Window object and gives it helpers for geometry, fonts and tooltips.
 * create passes the object to the system, first_window_proc stores it with the window at
 * WM_NCCREATE, and from then on forwarding_window_proc sends the messages to the object's
 * window_proc. The helpers work on handle_, so they need a created window. Fonts and the tooltip
 * window belong to the object and are released by its destructor.
 */
#include "ui/window.h"

#include <commctrl.h>

#include <cstdio>

#include "startup/log.h"
#include "startup/msg.h"
#include "startup/state.h"

namespace {
const char* const window_class_name = "MainWindowClass";
bool class_registered = false;
const int max_tooltip_text = 2048;
} // namespace

bool Window::register_class() {
  // The class is registered once and shared by all Window objects. A failed attempt leaves the
  // flag false, so the next create tries again.
  if (class_registered)
    return true;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = first_window_proc;
  wc.cbWndExtra = 4;
  wc.hInstance = static_cast<HINSTANCE>(app_instance);
  // A class brush given as a system colour must be the colour index plus one, so that index 0 is
  // not taken for a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BACKGROUND + 1);
  wc.lpszClassName = window_class_name;
  class_registered = RegisterClassExA(&wc) != 0;
  return class_registered;
}

Window::~Window() {
  for (HFONT font : fonts_)
    DeleteObject(font);
  if (tooltip_)
    DestroyWindow(tooltip_);
  tooltip_strings_.clear();
}

bool Window::create(Window* parent, DWORD style) {
  if (!register_class())
    return false;
  // Set before the window is created, because messages already reach the object during
  // CreateWindowExA. handle_ is also filled in during that call, by first_window_proc.
  parent_ = parent;
  HWND window = CreateWindowExA(0, window_class_name, "Hello", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, parent ? parent->handle() : nullptr,
                                nullptr, static_cast<HINSTANCE>(app_instance), this);
  return window != nullptr;
}

LRESULT Window::window_proc(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(handle_, message, wparam, lparam);
}

void Window::message_loop() {
  MSG msg;
  // GetMessageA returns 0 for WM_QUIT and -1 for an error; testing for > 0 ends the loop on both.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // IsDialogMessageA handles keys such as Tab and has already dispatched a message it accepts,
    // so dispatching it again would deliver it twice.
    if (handle_ && IsDialogMessageA(handle_, &msg))
      continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

bool Window::on_app_message(UINT, WPARAM, LPARAM) {
  return false;
}

bool Window::on_command(int, HWND, UINT) {
  return false;
}

// Serves a window only until WM_NCCREATE, the first message that carries the object pointer given
// to CreateWindowExA. Any other message before that, apart from the size query below, ends in
// fatal.
LRESULT CALLBACK Window::first_window_proc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    auto* self = static_cast<Window*>(create->lpCreateParams);
    // The object is stored before the procedure is swapped, since forwarding_window_proc
    // dereferences it for every message. handle_ must likewise be set before window_proc runs, as
    // that passes it to DefWindowProcA.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(forwarding_window_proc));
    self->handle_ = window;
    return self->window_proc(message, wparam, lparam);
  }
  // The system asks a new top-level window for its size limits before it
  // creates it; there is no object to ask yet.
  if (message == WM_GETMINMAXINFO)
    return DefWindowProcA(window, message, wparam, lparam);
  fatal(process_questions(), BoxOwner::none, 121, message);
}

LRESULT CALLBACK Window::forwarding_window_proc(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  return self->window_proc(message, wparam, lparam);
}

void Window::show(int show_command) {
  ShowWindow(handle_, show_command);
}

RECT Window::window_rect() const {
  RECT rect{};
  GetWindowRect(handle_, &rect);
  return rect;
}

RECT Window::client_rect() const {
  RECT rect{};
  GetClientRect(handle_, &rect);
  return rect;
}

bool Window::move(int x, int y, int width, int height, bool repaint) {
  return MoveWindow(handle_, x, y, width, height, repaint) != 0;
}

bool Window::move(const RECT& rect, bool repaint) {
  // MoveWindow wants a size, not a second corner: {10, 20, 110, 70} becomes position 10, 20 with
  // width 100 and height 50.
  return move(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}

bool Window::set_text(const std::string& text) {
  return SetWindowTextA(handle_, text.c_str()) != 0;
}

bool Window::post_message(UINT message, WPARAM wparam, LPARAM lparam) {
  return PostMessageA(handle_, message, wparam, lparam) != 0;
}

bool Window::is_button_checked(int id) const {
  return IsDlgButtonChecked(handle_, id) == BST_CHECKED;
}

// Converts both corners by themselves. With the client area starting at screen point (100, 50),
// {110, 60, 210, 160} becomes {10, 10, 110, 110}.
RECT Window::screen_to_client(const RECT& rect) const {
  POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  ScreenToClient(handle_, &corners[0]);
  ScreenToClient(handle_, &corners[1]);
  return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// Centres over the parent's client area, or over the desktop without a parent. For an 800 by 600
// client area at screen (100, 100) the centre is (400, 300), or (500, 400) on the screen, so a 300
// by 200 window goes to (350, 300).
void Window::center_window() {
  HWND over = parent_ && parent_->handle() ? parent_->handle() : GetDesktopWindow();
  RECT area{};
  GetClientRect(over, &area);
  POINT centre = {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
  ClientToScreen(over, &centre);
  RECT own = window_rect();
  int width = own.right - own.left, height = own.bottom - own.top;
  move(centre.x - width / 2, centre.y - height / 2, width, height, true);
}

bool Window::set_dlg_item_font(int id, const char* face, int point_size, int weight, bool italic,
                               bool underline, bool strike_out) {
  HWND control = get_dlg_item(id);
  if (!control)
    return false;
  HDC dc = GetDC(control);
  // Points are 1/72 inch, so 12 points at 96 dots per inch give 12 * 96 / 72 = 16. The minus sign
  // asks for that character height rather than the height of the whole cell.
  int height = -MulDiv(point_size, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(control, dc);
  HFONT font = CreateFontA(height, 0, 0, 0, weight, italic, underline, strike_out, ANSI_CHARSET,
                           OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH, face);
  if (!font)
    return false;
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // WM_SETFONT does not hand over ownership: the font must exist while the control uses it, so it
  // is kept for the destructor to delete.
  fonts_.push_back(font);
  return true;
}

// Creates the tooltip window on first use; later calls reuse it. After a failure tooltip_ stays
// null, so the next call tries again.
bool Window::make_tooltip_window() {
  if (tooltip_)
    return true;
  tooltip_ = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, handle_,
                             nullptr, static_cast<HINSTANCE>(app_instance), nullptr);
  if (!tooltip_) {
    char text[128];
    snprintf(text, sizeof text,
             "Warning: call to CreateWindowEx failed when initializing tooltips.  Error = %8.8lx",
             GetLastError());
    log(LOG_NORMAL) << text << end_entry;
    return false;
  }
  SetWindowPos(tooltip_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Keeps a tip up for 30000 ms, that is 30 seconds, while the pointer rests on the control.
  SendMessageA(tooltip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
  return true;
}

void Window::add_tooltip(HWND target, HWND parent, const char* text) {
  if (!make_tooltip_window())
    return;
  TOOLINFOA tool{};
  // The V1 size is accepted by old and new versions of the common controls; an older one rejects a
  // larger structure.
  tool.cbSize = TTTOOLINFOA_V1_SIZE;
  // TTF_IDISHWND makes uId a window handle instead of a number, and TTF_SUBCLASS lets the tooltip
  // watch the control's mouse messages without a relay in the message loop.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = parent;
  tool.uId = reinterpret_cast<UINT_PTR>(target);
  // A null text makes the tooltip ask `parent` for it when the tip is needed; tooltip_text can
  // answer that request.
  tool.lpszText = text ? const_cast<char*>(text) : LPSTR_TEXTCALLBACKA;
  SendMessageA(tooltip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void Window::add_tooltip(int id, const char* text) {
  HWND control = get_dlg_item(id);
  if (control)
    add_tooltip(control, handle_, text);
}

void Window::add_string_tooltip(int id, int string_id) {
  tooltip_strings_[id] = string_id;
  add_tooltip(id, nullptr);
}

void Window::activate_tooltips(bool active) {
  if (tooltip_)
    SendMessageA(tooltip_, TTM_ACTIVATE, active, 0);
}

bool Window::tooltip_text(NMHDR* header) {
  auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
  // Without this flag idFrom is a plain number and must not be used as the window handle below.
  if (!(info->uFlags & TTF_IDISHWND))
    return false;
  int id = GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom));
  auto entry = tooltip_strings_.find(id);
  if (id == 0 || entry == tooltip_strings_.end())
    return false;
  // Setting a maximum width is what lets a tip wrap onto several lines, here at 450 pixels.
  SendMessageA(header->hwndFrom, TTM_SETMAXTIPWIDTH, 0, 450);
  char buffer[max_tooltip_text + 1];
  int length =
      LoadStringA(static_cast<HINSTANCE>(app_instance), entry->second, buffer, sizeof buffer);
  // LoadStringA returns 0 for a missing string, which gives an empty tip. The text goes into a
  // member because the tooltip reads it after this method has returned, when `buffer` is gone.
  tooltip_buffer_.assign(buffer, length > 0 ? length : 0);
  info->lpszText = &tooltip_buffer_[0];
  info->hinst = nullptr;
  // Tells the tooltip to keep the text, so it does not ask again for this control.
  info->uFlags |= TTF_DI_SETITEM;
  return true;
}
