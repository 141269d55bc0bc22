// Shared memory layout between drawspy.dll (loaded into the program under
// test by a window hook) and wizhelper's "drawn" command. The DLL records
// what the program draws in windows of class "listview": texts and the
// bitmaps it blits (by resource id), and with each paint the window's
// header items and scroll bars.
#pragma once

#include <windows.h>

#define DRAWSPY_MAPPING "KartovaDrawSpy"

enum SpyKind { SPY_TEXT = 'T', SPY_BITMAP = 'B', SPY_HEADER = 'H' };

struct SpyRecord {
  LONG kind;
  LONG x, y;  // client coordinates (for header items: index and width)
  LONG value; // bitmap resource id; for texts the width drawn
  char text[112];
};

struct SpyShared {
  LONG installed;    // set once the program's imports are patched
  LONG paints;       // completed paints of a "listview" window
  RECT paint_rect;   // the update rectangle of the last completed paint
  LONG paint_window; // its window handle
  LONG count;        // records of the last completed paint
  SpyRecord records[8192];
  LONG header_count; // header items at the end of that paint: x = width
  SpyRecord header[16];
  LONG scroll[2][3]; // horizontal, vertical: position, maximum, page
};
