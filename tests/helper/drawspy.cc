// drawspy.dll: loaded into the program under test through a WH_GETMESSAGE
// hook set by wizhelper. On its first call it pins itself, redirects a few
// of the program's user32/gdi32 imports and from then on records what the
// program draws into windows of class "listview" (see drawspy.h). Used only
// by the end-to-end tests.
#include "drawspy.h"

#include <commctrl.h>

#include <cstring>

namespace {

// Null until install() maps the block. The import hooks go in only after that, so spy_end_paint
// can write through it unchecked.
SpyShared* shared = nullptr;

// The paint in progress, copied to the shared block by EndPaint.
bool recording = false;
HWND painting = nullptr;
RECT paint_rect{};
LONG count = 0;
// Filled privately while a paint runs, so the shared block keeps the last completed paint until
// spy_end_paint replaces it. Only the first `count` entries belong to the current paint.
SpyRecord records[8192];

// The program's bitmaps 300-305 as monochrome bits, and handles already matched.
const int first_bitmap = 300, bitmap_kinds = 6;
BYTE bitmap_bits[bitmap_kinds][64];
// Bytes held in bitmap_bits for each kind, or -1 when the resource did not load. bitmap_id()
// compares only positive sizes, so a -1 entry never matches.
LONG bitmap_size[bitmap_kinds];
struct Known {
  HGDIOBJ bitmap;
  LONG id;
};
Known known[64];
int known_count = 0;

// Identifies the bitmap selected into the source context by its contents, since a blit carries no
// resource id. Returns 0 for no match, which spy_bitblt takes as nothing to record.
LONG bitmap_id(HDC src) {
  HGDIOBJ bitmap = GetCurrentObject(src, OBJ_BITMAP);
  for (int i = 0; i < known_count; ++i)
    if (known[i].bitmap == bitmap)
      return known[i].id;
  BYTE bits[64];
  LONG n = GetBitmapBits(static_cast<HBITMAP>(bitmap), sizeof bits, bits);
  LONG id = 0;
  // Size and bytes must both agree, and the first match ends the loop. A match at k = 2 gives 300
  // + 2 = 302.
  for (int k = 0; k < bitmap_kinds && !id; ++k)
    if (n > 0 && n == bitmap_size[k] && std::memcmp(bits, bitmap_bits[k], n) == 0)
      id = first_bitmap + k;
  // Misses are remembered too, with id 0, so their bits are not read again. Once 64 handles are
  // stored, further ones are still identified, but afresh on each blit.
  if (known_count < 64)
    known[known_count++] = Known{bitmap, id};
  return id;
}

// Appends one entry to the current paint. Outside a recorded paint, or once 8192 entries are held,
// the call is dropped while the drawing itself still goes ahead.
void record(LONG kind, int x, int y, LONG value, const char* text, int length) {
  if (!recording || count >= 8192)
    return;
  SpyRecord& r = records[count++];
  r.kind = kind;
  r.x = x;
  r.y = y;
  r.value = value;
  // A negative length means the text is null-terminated. Otherwise it need not be, so exactly that
  // many bytes are copied and the terminator is added here. Text is cut to 111 bytes to leave room
  // for it in the 112-byte field.
  int n = length < 0 ? static_cast<int>(std::strlen(text)) : length;
  if (n > static_cast<int>(sizeof r.text) - 1)
    n = sizeof r.text - 1;
  std::memcpy(r.text, text, n);
  r.text[n] = '\0';
}

typedef HDC(WINAPI* BeginPaintFn)(HWND, LPPAINTSTRUCT);
typedef BOOL(WINAPI* EndPaintFn)(HWND, const PAINTSTRUCT*);
typedef BOOL(WINAPI* TextOutFn)(HDC, int, int, LPCSTR, int);
typedef BOOL(WINAPI* ExtTextOutFn)(HDC, int, int, UINT, const RECT*, LPCSTR, UINT, const INT*);
typedef BOOL(WINAPI* BitBltFn)(HDC, int, int, int, int, HDC, int, int, DWORD);

BeginPaintFn real_begin_paint;
EndPaintFn real_end_paint;
TextOutFn real_text_out;
ExtTextOutFn real_ext_text_out;
BitBltFn real_bitblt;

bool is_list(HWND window) {
  char name[32] = "";
  GetClassNameA(window, name, sizeof name);
  return std::strcmp(name, "listview") == 0;
}

// The header items and scroll bars as the paint left them.
void record_window_state(HWND window) {
  HWND header = FindWindowExA(window, nullptr, WC_HEADERA, nullptr);
  LONG items = header ? static_cast<LONG>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  // Limited to the 16 entries of the shared header array; without a header child the count is 0.
  shared->header_count = items < 16 ? items : 16;
  for (LONG i = 0; i < shared->header_count; ++i) {
    SpyRecord& r = shared->header[i];
    HDITEMA item{};
    item.mask = HDI_TEXT | HDI_WIDTH;
    // The header control may write its text straight into the shared record. The text is emptied
    // before the request so that a failed one leaves no title from an earlier paint.
    item.pszText = r.text;
    item.cchTextMax = sizeof r.text;
    r.text[0] = '\0';
    SendMessageA(header, HDM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
    r.kind = SPY_HEADER;
    // For header entries x holds the width and y the index.
    r.x = item.cxy;
    r.y = i;
  }
  const int bars[2] = {SB_HORZ, SB_VERT};
  for (int b = 0; b < 2; ++b) {
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(window, bars[b], &info);
    shared->scroll[b][0] = info.nPos;
    shared->scroll[b][1] = info.nMax;
    shared->scroll[b][2] = static_cast<LONG>(info.nPage);
  }
}

HDC WINAPI spy_begin_paint(HWND window, LPPAINTSTRUCT ps) {
  // The real call comes first because it fills in rcPaint. Recording starts only afterwards, so
  // drawing done inside BeginPaint, such as background erasing, is left out.
  HDC dc = real_begin_paint(window, ps);
  if (dc && is_list(window)) {
    recording = true;
    painting = window;
    paint_rect = ps->rcPaint;
    count = 0;
  }
  return dc;
}

BOOL WINAPI spy_end_paint(HWND window, const PAINTSTRUCT* ps) {
  // Only the window that started the recording can finish it. Recording stops before
  // record_window_state() sends messages, so nothing drawn while handling them is added.
  if (recording && window == painting) {
    recording = false;
    std::memcpy(shared->records, records, count * sizeof(SpyRecord));
    shared->count = count;
    shared->paint_rect = paint_rect;
    shared->paint_window = static_cast<LONG>(reinterpret_cast<LONG_PTR>(window));
    record_window_state(window);
    // Raised last: wizhelper waits for this counter to change and then reads the rest of the
    // block.
    InterlockedIncrement(&shared->paints);
  }
  return real_end_paint(window, ps);
}

// How wide the text comes out with the context's font.
LONG text_width(HDC dc, LPCSTR text, int length) {
  SIZE size{};
  return recording && GetTextExtentPoint32A(dc, text, length, &size) ? size.cx : 0;
}

BOOL WINAPI spy_text_out(HDC dc, int x, int y, LPCSTR text, int length) {
  record(SPY_TEXT, x, y, text_width(dc, text, length), text, length);
  return real_text_out(dc, x, y, text, length);
}

BOOL WINAPI spy_ext_text_out(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text,
                             UINT length, const INT* dx) {
  // ExtTextOut may be called without text, for instance just to fill a rectangle; such calls are
  // passed on unrecorded.
  if (text)
    record(SPY_TEXT, x, y, text_width(dc, text, static_cast<int>(length)), text,
           static_cast<int>(length));
  return real_ext_text_out(dc, x, y, options, rect, text, length, dx);
}

BOOL WINAPI spy_bitblt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  LONG id = recording ? bitmap_id(src) : 0;
  if (id)
    record(SPY_BITMAP, x, y, id, "", 0);
  return real_bitblt(dest, x, y, w, h, src, sx, sy, rop);
}

// Replaces every import of `target` in the program's import table.
void redirect(void* target, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
  for (; desc->Name; ++desc) {
    auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
    for (; thunk->u1.Function; ++thunk) {
      if (reinterpret_cast<void*>(thunk->u1.Function) != target)
        continue;
      DWORD old = 0;
      // The import table may lie in read-only memory, so the slot is made writable for the change
      // and its old protection is then restored.
      VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE, &old);
      thunk->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, old, &old);
    }
  }
}

template <typename Fn> void hook(const char* dll, const char* name, Fn& real, Fn replacement) {
  // The real address must be stored before redirect() runs, because the replacement forwards
  // through it as soon as a slot is changed.
  real = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(dll), name)));
  if (real)
    redirect(reinterpret_cast<void*>(real), reinterpret_cast<void*>(replacement));
}

void install() {
  // wizhelper creates the mapping under the same name and size, so whichever side comes second
  // gets the existing block. A new one starts zeroed.
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(SpyShared), DRAWSPY_MAPPING);
  if (!mapping)
    return;
  shared = static_cast<SpyShared*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!shared)
    return;
  // Stay loaded after the hook is removed: the program now calls into us.
  HMODULE self = nullptr;
  // With the FROM_ADDRESS flag the second argument is any address inside the module, not a name;
  // here it is that of install() itself.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCSTR>(&install), &self);
  hook("user32.dll", "BeginPaint", real_begin_paint, spy_begin_paint);
  hook("user32.dll", "EndPaint", real_end_paint, spy_end_paint);
  hook("gdi32.dll", "TextOutA", real_text_out, spy_text_out);
  hook("gdi32.dll", "ExtTextOutA", real_ext_text_out, spy_ext_text_out);
  hook("gdi32.dll", "BitBlt", real_bitblt, spy_bitblt);
  HMODULE program = GetModuleHandleA(nullptr);
  for (int k = 0; k < bitmap_kinds; ++k) {
    HBITMAP bitmap = LoadBitmapA(program, MAKEINTRESOURCEA(first_bitmap + k));
    bitmap_size[k] = bitmap ? GetBitmapBits(bitmap, sizeof bitmap_bits[k], bitmap_bits[k]) : -1;
    if (bitmap)
      DeleteObject(bitmap);
  }
  // Set only after the hooks and reference bitmaps are ready: inject_spy() polls this flag and
  // removes the message hook once it sees it. If the mapping fails, it is never reached.
  InterlockedExchange(&shared->installed, 1);
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK spy_hook(int code, WPARAM wparam, LPARAM lparam) {
  static bool done = false;
  if (!done) {
    // Set before install() so that a failed attempt is not repeated on every later message.
    done = true;
    install();
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}
