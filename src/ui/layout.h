// Layout tables: how each control of a page follows a change of the page's
// size. The edge arithmetic here needs no window so it can be tested alone.
#pragma once

enum Anchor {
  ANCHOR_FIXED = 0,
  ANCHOR_CENTER = 1,
  ANCHOR_FAR = 2,
  ANCHOR_STRETCH = 3,
  ANCHOR_STRETCH_HALF = 4,
  ANCHOR_RIGHT_HALF = 5,
};

// One control of a layout table; a table ends with a rule whose id is 0.
struct LayoutRule {
  int control_id;
  int horizontal;
  int vertical;
};

// A rectangle in pixels (left/top inclusive, right/bottom exclusive).
struct LayoutRect {
  long left, top, right, bottom;
  long width() const { return right - left; }
  long height() const { return bottom - top; }
};

// How far the near (left/top) and far (right/bottom) edges move for a size
// change of d pixels under `anchor`. Unknown anchors do not move.
long anchor_near_offset(int anchor, long d);
long anchor_far_offset(int anchor, long d);

// The control rectangle after the window grew by dx, dy.
LayoutRect apply_rule(const LayoutRect& control, const LayoutRule& rule, long dx, long dy);

// The layout tables of the program's pages and of the sheet.
extern const LayoutRule page_header_layout[];
extern const LayoutRule splash_layout[];
extern const LayoutRule root_layout[];
extern const LayoutRule local_dir_layout[];
extern const LayoutRule site_layout[];
extern const LayoutRule chooser_layout[];
extern const LayoutRule prereq_layout[];
extern const LayoutRule summary_layout[];
extern const LayoutRule progress_layout[];
extern const LayoutRule desktop_layout[];
extern const LayoutRule sheet_layout[];
