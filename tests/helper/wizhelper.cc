// wizhelper: a console program that drives the windows of another program
// running under the same wineserver. Used only by the end-to-end tests.
//
//   wizhelper serve                  (runs the commands below read from stdin, see serve())
//   wizhelper windows
//   wizhelper wait [-t CAPTION] [-s SUBSTRING] [-c CLASS] [-i ID] [-T MS]
//   wizhelper gone HWND [-T MS]    (until destroyed or hidden)
//   wizhelper controls HWND
//   wizhelper text HWND ID
//   wizhelper items HWND ID
//   wizhelper settext HWND ID TEXT
//   wizhelper click HWND ID          (posts BM_CLICK; exit 3 when hidden or disabled)
//   wizhelper command HWND ID        (posts WM_COMMAND/BN_CLICKED to its parent)
//   wizhelper check HWND ID [0|1]    (clicks until the state is reached)
//   wizhelper select HWND ID INDEX   (combo or list box, notifies the parent)
//   wizhelper key HWND NAME...       (RETURN, ESCAPE, TAB, SPACE, arrows or one character)
//   wizhelper close HWND
//   wizhelper rect HWND [ID]         (window rectangle in screen coordinates)
//   wizhelper resize HWND W H        (new outer size, same position)
//   wizhelper minmax HWND            (minimum tracking size the window asks for)
//   wizhelper mouse HWND ID X Y      (left click at client coordinates of the control)
//   wizhelper post HWND ID MSG WPARAM LPARAM [parent]   (posts to the control or its parent)
//   wizhelper drawn HWND ID [-T MS]  (repaints a "listview" control and prints what it drew:
//                                     paint, scroll, header, text (with its width) and
//                                     bitmap lines)
//
// Output lines have tab-separated fields; texts are converted from the ANSI
// code page to UTF-8 with "\\", "\n", "\r" and "\t" escaped. An ID may be
// decimal or 0x-hex. Exit codes: 0 done, 1 bad use or no such control,
// 2 timed out, 3 the control cannot be clicked (as for a user).
#include <windows.h>
#include <commctrl.h>

#include "drawspy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kSendTimeout = 5000;
constexpr DWORD kPoll = 50;

void write_out(const std::string& s) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s.data(), static_cast<DWORD>(s.size()), &written,
            nullptr);
}

// In serve mode error texts are collected and sent after the command's output.
bool serving = false;
std::string errors;

void fail(const std::string& why) {
  if (serving) {
    errors += (errors.empty() ? "" : "; ") + why;
    return;
  }
  std::string line = "wizhelper: " + why + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

std::string ansi_to_utf8(const std::string& ansi) {
  if (ansi.empty())
    return ansi;
  int wide_len =
      MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::vector<wchar_t> wide(wide_len);
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), wide_len);
  int len = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_len, nullptr, 0, nullptr, nullptr);
  std::string out(len, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_len, &out[0], len, nullptr, nullptr);
  return out;
}

std::string escaped(const std::string& ansi) {
  std::string out;
  for (char c : ansi_to_utf8(ansi)) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string hex(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%08lx",
                static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(p)));
  return buf;
}

bool parse_number(const char* s, long& out) {
  char* end = nullptr;
  out = std::strtol(s, &end, 0);
  return *s && end && *end == '\0';
}

bool parse_hwnd(const char* s, HWND& out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(s, &end, 0);
  out = reinterpret_cast<HWND>(static_cast<UINT_PTR>(v));
  return *s && *end == '\0' && IsWindow(out);
}

// Window text through WM_GETTEXT, which also works for another process's controls.
std::string window_text(HWND hwnd) {
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutA(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeout, &len))
    return "";
  std::vector<char> buf(len + 2, '\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutA(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()),
                      SMTO_ABORTIFHUNG, kSendTimeout, &got);
  return std::string(buf.data(), got <= len ? got : len);
}

std::string class_name(HWND hwnd) {
  char buf[256] = "";
  GetClassNameA(hwnd, buf, sizeof buf);
  return buf;
}

struct WindowFilter {
  const char* caption = nullptr;
  const char* substring = nullptr;
  const char* cls = nullptr;
  long control_id = -1;
};

HWND find_control(HWND top, long id);

bool matches(HWND hwnd, const WindowFilter& f) {
  if (!IsWindowVisible(hwnd))
    return false;
  if (f.cls && _stricmp(class_name(hwnd).c_str(), f.cls) != 0)
    return false;
  char title[1024] = "";
  GetWindowTextA(hwnd, title, sizeof title);
  if (f.caption && std::strcmp(title, f.caption) != 0)
    return false;
  if (f.substring && !std::strstr(title, f.substring))
    return false;
  return f.control_id < 0 || find_control(hwnd, f.control_id);
}

BOOL CALLBACK collect(HWND hwnd, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> top_windows() {
  std::vector<HWND> found;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<HWND> descendants(HWND top) {
  std::vector<HWND> found;
  EnumChildWindows(top, collect, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The control with that id among all descendants; a visible one wins over
// hidden ones (property sheets keep pages visited earlier as hidden children).
HWND find_control(HWND top, long id) {
  HWND hidden = nullptr;
  for (HWND hwnd : descendants(top)) {
    if (GetWindowLongA(hwnd, GWL_ID) != id)
      continue;
    if (IsWindowVisible(hwnd))
      return hwnd;
    if (!hidden)
      hidden = hwnd;
  }
  return hidden;
}

std::string window_line(HWND hwnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char title[1024] = "";
  GetWindowTextA(hwnd, title, sizeof title);
  return "window\t" + hex(hwnd) + "\t" + std::to_string(pid) + "\t" +
         (IsWindowVisible(hwnd) ? "1" : "0") + "\t" + escaped(class_name(hwnd)) + "\t" +
         escaped(title) + "\n";
}

bool is_button(HWND hwnd) {
  return _stricmp(class_name(hwnd).c_str(), "Button") == 0;
}

LRESULT send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(hwnd, msg, wp, lp, SMTO_ABORTIFHUNG, kSendTimeout, &result);
  return static_cast<LRESULT>(result);
}

// Controls that keep their text themselves; for all others the window text
// is read without a message round trip to the owning thread.
bool keeps_own_text(HWND hwnd) {
  std::string cls = class_name(hwnd);
  for (const char* name : {"Edit", "ComboBox", "RichEdit", "RichEdit20A", "RICHEDIT50W"})
    if (_stricmp(cls.c_str(), name) == 0)
      return true;
  return false;
}

std::string control_text(HWND hwnd) {
  if (keeps_own_text(hwnd))
    return window_text(hwnd);
  std::vector<char> buf(32768, '\0');
  int len = GetWindowTextA(hwnd, buf.data(), static_cast<int>(buf.size()));
  return std::string(buf.data(), len > 0 ? len : 0);
}

bool has_check_state(HWND hwnd) {
  if (!is_button(hwnd))
    return false;
  switch (GetWindowLongA(hwnd, GWL_STYLE) & BS_TYPEMASK) {
  case BS_CHECKBOX:
  case BS_AUTOCHECKBOX:
  case BS_RADIOBUTTON:
  case BS_AUTORADIOBUTTON:
  case BS_3STATE:
  case BS_AUTO3STATE:
    return true;
  default:
    return false;
  }
}

std::string control_line(HWND hwnd) {
  std::string checked = !is_button(hwnd)        ? "-"
                        : has_check_state(hwnd) ? std::to_string(send(hwnd, BM_GETCHECK, 0, 0))
                                                : "0";
  char style[16];
  std::snprintf(style, sizeof style, "0x%08lx",
                static_cast<unsigned long>(GetWindowLongA(hwnd, GWL_STYLE)));
  return "control\t" + hex(hwnd) + "\t" + hex(GetParent(hwnd)) + "\t" +
         std::to_string(GetWindowLongA(hwnd, GWL_ID)) + "\t" + (IsWindowVisible(hwnd) ? "1" : "0") +
         "\t" + (IsWindowEnabled(hwnd) ? "1" : "0") + "\t" + checked + "\t" + style + "\t" +
         escaped(class_name(hwnd)) + "\t" + escaped(control_text(hwnd)) + "\n";
}

// Option parsing shared by wait and gone: "-T MS" and the filter flags.
bool parse_flags(int argc, char** argv, int first, WindowFilter& f, DWORD& timeout) {
  for (int i = first; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc)
      return false;
    const char* value = argv[++i];
    long n = 0;
    if (flag == "-t")
      f.caption = value;
    else if (flag == "-s")
      f.substring = value;
    else if (flag == "-c")
      f.cls = value;
    else if (flag == "-i" && parse_number(value, n))
      f.control_id = n;
    else if (flag == "-T" && parse_number(value, n))
      timeout = static_cast<DWORD>(n);
    else
      return false;
  }
  return true;
}

int cmd_windows() {
  for (HWND hwnd : top_windows())
    write_out(window_line(hwnd));
  return 0;
}

int cmd_wait(int argc, char** argv) {
  WindowFilter f;
  DWORD timeout = 10000;
  if (!parse_flags(argc, argv, 2, f, timeout))
    return fail("bad wait flags"), 1;
  DWORD start = GetTickCount();
  for (;;) {
    for (HWND hwnd : top_windows()) {
      if (matches(hwnd, f)) {
        write_out(window_line(hwnd));
        return 0;
      }
    }
    if (GetTickCount() - start >= timeout)
      return fail("no such window"), 2;
    Sleep(kPoll);
  }
}

int cmd_gone(HWND hwnd, int argc, char** argv) {
  WindowFilter unused;
  DWORD timeout = 10000;
  if (!parse_flags(argc, argv, 3, unused, timeout))
    return fail("bad gone flags"), 1;
  DWORD start = GetTickCount();
  while (IsWindow(hwnd) && IsWindowVisible(hwnd)) {
    if (GetTickCount() - start >= timeout)
      return fail("window still there"), 2;
    Sleep(kPoll);
  }
  return 0;
}

int cmd_controls(HWND top) {
  write_out(window_line(top));
  for (HWND hwnd : descendants(top))
    write_out(control_line(hwnd));
  return 0;
}

int cmd_items(HWND control) {
  std::string cls = class_name(control);
  bool combo = _stricmp(cls.c_str(), "ComboBox") == 0;
  UINT count_msg = combo ? CB_GETCOUNT : LB_GETCOUNT;
  UINT len_msg = combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
  UINT text_msg = combo ? CB_GETLBTEXT : LB_GETTEXT;
  UINT sel_msg = combo ? CB_GETCURSEL : LB_GETCURSEL;
  LRESULT selected = send(control, sel_msg, 0, 0);
  LRESULT count = send(control, count_msg, 0, 0);
  // A list box with several selected items answers each item's state.
  bool multiple =
      !combo && (GetWindowLongA(control, GWL_STYLE) & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL));
  for (LRESULT i = 0; i < count; ++i) {
    // Item texts are read in the wide form and converted here: a list box
    // created as a wide window hands its wide text across processes as is.
    DWORD_PTR len = 0;
    SendMessageTimeoutW(control, len_msg, i, 0, SMTO_ABORTIFHUNG, kSendTimeout, &len);
    std::vector<wchar_t> wide(len + 2, L'\0');
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(control, text_msg, i, reinterpret_cast<LPARAM>(wide.data()),
                        SMTO_ABORTIFHUNG, kSendTimeout, &ignored);
    std::vector<char> buf(wide.size() * 2 + 2, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, buf.data(), static_cast<int>(buf.size()),
                        nullptr, nullptr);
    bool is_selected = multiple ? send(control, LB_GETSEL, i, 0) > 0 : i == selected;
    write_out("item\t" + std::to_string(i) + "\t" + (is_selected ? "1" : "0") + "\t" +
              escaped(buf.data()) + "\n");
  }
  return 0;
}

void notify_parent(HWND control, WORD code) {
  PostMessageA(GetParent(control), WM_COMMAND, MAKEWPARAM(GetWindowLongA(control, GWL_ID), code),
               reinterpret_cast<LPARAM>(control));
}

int cmd_check(HWND control, int want) {
  DWORD start = GetTickCount();
  bool clicked = false;
  while (send(control, BM_GETCHECK, 0, 0) != want) {
    if (!clicked) {
      PostMessageA(control, BM_CLICK, 0, 0);
      clicked = true;
    }
    if (GetTickCount() - start >= kSendTimeout)
      return fail("check state not reached"), 2;
    Sleep(kPoll);
  }
  return 0;
}

int cmd_select(HWND control, long index) {
  bool combo = _stricmp(class_name(control).c_str(), "ComboBox") == 0;
  LRESULT r = send(control, combo ? CB_SETCURSEL : LB_SETCURSEL, index, 0);
  if (r == (combo ? CB_ERR : LB_ERR) && index >= 0)
    return fail("no such item"), 1;
  notify_parent(control, combo ? CBN_SELCHANGE : LBN_SELCHANGE);
  return 0;
}

UINT key_code(const std::string& name) {
  struct Named {
    const char* name;
    UINT vk;
  };
  static const Named names[] = {
      {"RETURN", VK_RETURN}, {"ESCAPE", VK_ESCAPE}, {"TAB", VK_TAB},   {"SPACE", VK_SPACE},
      {"DOWN", VK_DOWN},     {"UP", VK_UP},         {"LEFT", VK_LEFT}, {"RIGHT", VK_RIGHT},
      {"HOME", VK_HOME},     {"END", VK_END},       {"BACK", VK_BACK}, {"DELETE", VK_DELETE}};
  for (const Named& n : names)
    if (name == n.name)
      return n.vk;
  return 0;
}

// Posts key strokes to the focused control of the window's thread.
int cmd_key(HWND top, int argc, char** argv) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  DWORD thread = GetWindowThreadProcessId(top, nullptr);
  HWND target = GetGUIThreadInfo(thread, &info) && info.hwndFocus ? info.hwndFocus : top;
  for (int i = 3; i < argc; ++i) {
    std::string name = argv[i];
    UINT vk = key_code(name);
    if (vk) {
      PostMessageA(target, WM_KEYDOWN, vk, 1);
      if (vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_TAB || vk == VK_SPACE || vk == VK_BACK)
        PostMessageA(target, WM_CHAR, vk == VK_RETURN ? '\r' : vk, 1);
      PostMessageA(target, WM_KEYUP, vk, 0xC0000001);
    } else if (name.size() == 1) {
      PostMessageA(target, WM_CHAR, static_cast<unsigned char>(name[0]), 1);
    } else {
      return fail("unknown key " + name), 1;
    }
  }
  return 0;
}

// The id of the focused control of the window's thread ("-" for none).
int cmd_focus(HWND top) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  DWORD thread = GetWindowThreadProcessId(top, nullptr);
  if (!GetGUIThreadInfo(thread, &info) || !info.hwndFocus)
    return write_out("-\n"), 0;
  return write_out(std::to_string(GetDlgCtrlID(info.hwndFocus)) + "\n"), 0;
}

int write_rect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  write_out("rect\t" + std::to_string(r.left) + "\t" + std::to_string(r.top) + "\t" +
            std::to_string(r.right) + "\t" + std::to_string(r.bottom) + "\n");
  return 0;
}

int cmd_resize(HWND top, int argc, char** argv) {
  long width = 0, height = 0;
  if (argc < 5 || !parse_number(argv[3], width) || !parse_number(argv[4], height))
    return fail("bad size"), 1;
  return SetWindowPos(top, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER) ? 0 : 1;
}

// The system marshals WM_GETMINMAXINFO between processes.
int cmd_minmax(HWND top) {
  MINMAXINFO info{};
  send(top, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  write_out("minmax\t" + std::to_string(info.ptMinTrackSize.x) + "\t" +
            std::to_string(info.ptMinTrackSize.y) + "\n");
  return 0;
}

int cmd_mouse(HWND control, long x, long y) {
  LPARAM at = MAKELPARAM(x, y);
  PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
  return PostMessageA(control, WM_LBUTTONUP, 0, at) ? 0 : 1;
}

// The spy DLL lies next to this program.
std::string spy_path() {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string dir = path;
  return dir.substr(0, dir.find_last_of("\\/") + 1) + "drawspy.dll";
}

SpyShared* open_spy() {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(SpyShared), DRAWSPY_MAPPING);
  return mapping ? static_cast<SpyShared*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0))
                 : nullptr;
}

// Loads the spy into the control's thread through a message hook; the spy
// pins itself, so the hook can go again.
bool inject_spy(HWND control, SpyShared* spy, DWORD timeout) {
  if (spy->installed)
    return true;
  HMODULE dll = LoadLibraryA(spy_path().c_str());
  auto proc =
      dll ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(dll, "spy_hook")))
          : nullptr;
  if (!proc)
    return false;
  HHOOK hook =
      SetWindowsHookExA(WH_GETMESSAGE, proc, dll, GetWindowThreadProcessId(control, nullptr));
  if (!hook)
    return false;
  DWORD start = GetTickCount();
  while (!spy->installed && GetTickCount() - start < timeout) {
    PostMessageA(control, WM_NULL, 0, 0);
    Sleep(kPoll);
  }
  UnhookWindowsHookEx(hook);
  return spy->installed != 0;
}

int cmd_drawn(HWND control, int argc, char** argv) {
  WindowFilter unused;
  DWORD timeout = 10000;
  if (!parse_flags(argc, argv, 4, unused, timeout))
    return fail("bad drawn flags"), 1;
  SpyShared* spy = open_spy();
  if (!spy)
    return fail("no shared memory for the draw spy"), 1;
  if (!inject_spy(control, spy, timeout))
    return fail("cannot load the draw spy " + spy_path() + ": " + std::to_string(GetLastError())),
           1;
  RECT client{};
  GetClientRect(control, &client);
  // The header child is left out of the update area.
  LONG top = 0;
  if (HWND header = FindWindowExA(control, nullptr, WC_HEADERA, nullptr)) {
    RECT r{};
    GetWindowRect(header, &r);
    MapWindowPoints(nullptr, control, reinterpret_cast<POINT*>(&r), 2);
    top = r.bottom;
  }
  DWORD start = GetTickCount();
  // Wait for a paint of the whole client area that began after this request.
  for (;;) {
    LONG before = spy->paints;
    InvalidateRect(control, nullptr, FALSE);
    while (spy->paints == before) {
      if (GetTickCount() - start >= timeout) {
        const RECT& r = spy->paint_rect;
        return fail("no complete paint: last " + std::to_string(r.left) + "," +
                    std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                    std::to_string(r.bottom) + " of " + std::to_string(client.right) + "x" +
                    std::to_string(client.bottom)),
               2;
      }
      Sleep(10);
    }
    const RECT& r = spy->paint_rect;
    if (reinterpret_cast<HWND>(static_cast<LONG_PTR>(spy->paint_window)) == control &&
        r.left <= 0 && r.top <= top && r.right >= client.right && r.bottom >= client.bottom)
      break;
  }
  write_out("paint\t" + std::to_string(client.right) + "\t" + std::to_string(client.bottom) + "\n");
  const char* bars[2] = {"h", "v"};
  for (int b = 0; b < 2; ++b)
    write_out(std::string("scroll\t") + bars[b] + "\t" + std::to_string(spy->scroll[b][0]) + "\t" +
              std::to_string(spy->scroll[b][1]) + "\t" + std::to_string(spy->scroll[b][2]) + "\n");
  for (LONG i = 0; i < spy->header_count; ++i)
    write_out("header\t" + std::to_string(i) + "\t" + std::to_string(spy->header[i].x) + "\t" +
              escaped(spy->header[i].text) + "\n");
  for (LONG i = 0; i < spy->count; ++i) {
    const SpyRecord& r = spy->records[i];
    std::string at = std::to_string(r.x) + "\t" + std::to_string(r.y) + "\t";
    if (r.kind == SPY_TEXT)
      write_out("text\t" + at + escaped(r.text) + "\t" + std::to_string(r.value) + "\n");
    else
      write_out("bitmap\t" + at + std::to_string(r.value) + "\n");
  }
  return 0;
}

int usage() {
  fail("usage: wizhelper windows|wait|gone|controls|text|items|settext|click|command|check|"
       "select|key|focus|close|mouse|post|drawn ...");
  return 1;
}

int dispatch(int argc, char** argv);

std::string utf8_to_ansi(const std::string& utf8) {
  if (utf8.empty())
    return utf8;
  int wide_len =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::vector<wchar_t> wide(wide_len);
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                      wide_len);
  int len = WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_len, nullptr, 0, nullptr, nullptr);
  std::string out(len, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_len, &out[0], len, nullptr, nullptr);
  return out;
}

// One request line: tab-separated UTF-8 arguments with "\\", "\t", "\n" and
// "\r" escaped, turned into ANSI arguments as a command line would give them.
std::vector<std::string> request_args(const std::string& line) {
  std::vector<std::string> args{"wizhelper"};
  std::string field;
  for (size_t i = 0; i <= line.size(); ++i) {
    char c = i < line.size() ? line[i] : '\t';
    if (c == '\t') {
      args.push_back(utf8_to_ansi(field));
      field.clear();
    } else if (c == '\\' && i + 1 < line.size()) {
      char e = line[++i];
      field += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
    } else {
      field += c;
    }
  }
  return args;
}

// Reads requests from stdin, one per line, until it closes. After each
// command's output comes the line "\x1e" exit-code "\t" error-text.
int serve() {
  serving = true;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  std::string pending;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0) {
    pending.append(buf, got);
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      std::vector<std::string> args = request_args(line);
      std::vector<char*> argv;
      for (std::string& a : args)
        argv.push_back(&a[0]);
      argv.push_back(nullptr);
      errors.clear();
      int rc = dispatch(static_cast<int>(args.size()), argv.data());
      write_out("\x1e" + std::to_string(rc) + "\t" + escaped(errors) + "\n");
    }
  }
  return 0;
}

int dispatch(int argc, char** argv) {
  if (argc < 2)
    return usage();
  std::string cmd = argv[1];
  if (cmd == "windows")
    return cmd_windows();
  if (cmd == "wait")
    return cmd_wait(argc, argv);
  HWND top = nullptr;
  if (argc < 3 || !parse_hwnd(argv[2], top))
    return fail("no such window"), 1;
  if (cmd == "gone")
    return cmd_gone(top, argc, argv);
  if (cmd == "controls")
    return cmd_controls(top);
  if (cmd == "close")
    return PostMessageA(top, WM_CLOSE, 0, 0) ? 0 : 1;
  if (cmd == "key")
    return cmd_key(top, argc, argv);
  if (cmd == "focus")
    return cmd_focus(top);
  if (cmd == "resize")
    return cmd_resize(top, argc, argv);
  if (cmd == "minmax")
    return cmd_minmax(top);
  if (cmd == "rect" && argc == 3)
    return write_rect(top);
  long id = 0;
  if (argc < 4 || !parse_number(argv[3], id))
    return usage();
  HWND control = find_control(top, id);
  if (!control)
    return fail("no control " + std::to_string(id)), 1;
  if (cmd == "text")
    return write_out(escaped(window_text(control)) + "\n"), 0;
  if (cmd == "rect")
    return write_rect(control);
  if (cmd == "items")
    return cmd_items(control);
  if (cmd == "settext" && argc >= 5)
    return send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4])) ? 0 : 1;
  if (cmd == "click") {
    // A posted BM_CLICK would also press a disabled button; a user cannot.
    if (!IsWindowVisible(control) || !IsWindowEnabled(control))
      return fail("control " + std::to_string(id) + " is hidden or disabled"), 3;
    return PostMessageA(control, BM_CLICK, 0, 0) ? 0 : 1;
  }
  if (cmd == "command")
    return notify_parent(control, BN_CLICKED), 0;
  if (cmd == "drawn")
    return cmd_drawn(control, argc, argv);
  long x = 0, y = 0;
  if (cmd == "mouse" && argc >= 6 && parse_number(argv[4], x) && parse_number(argv[5], y))
    return cmd_mouse(control, x, y);
  long msg = 0, wp = 0, lp = 0;
  if (cmd == "post" && argc >= 7 && parse_number(argv[4], msg) && parse_number(argv[5], wp) &&
      parse_number(argv[6], lp)) {
    HWND target = argc >= 8 && std::string(argv[7]) == "parent" ? GetParent(control) : control;
    return PostMessageA(target, static_cast<UINT>(msg), static_cast<WPARAM>(wp), lp) ? 0 : 1;
  }
  if (cmd == "check")
    return cmd_check(control, argc >= 5 ? std::atoi(argv[4]) : BST_CHECKED);
  long index = 0;
  if (cmd == "select" && argc >= 5 && parse_number(argv[4], index))
    return cmd_select(control, index);
  return usage();
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "serve") == 0)
    return serve();
  return dispatch(argc, argv);
}
