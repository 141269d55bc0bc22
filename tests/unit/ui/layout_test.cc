/*
 * Checks the arithmetic that repositions dialog controls when a window changes size, and the
 * tables that drive it. An anchor turns the change in size along one axis into one offset for the
 * near edge (left or top) and one for the far edge (right or bottom). A rule pairs a control id
 * with a horizontal and a vertical anchor, and apply_rule adds the offsets to a rectangle. The
 * later tests look up rules in the program's own tables, which end at a control id of 0.
 */
#include <gtest/gtest.h>

#include "dialog_ids.h"
#include "ui/layout.h"

namespace {

struct AnchorCase {
  int anchor;
  long d;
  long near_offset;
  long far_offset;
};

TEST(Layout, EdgesFollowTheirAnchor) {
  // Halves are cut toward zero, so 37 gives 18 and -37 gives -18. Centring gives the far edge the
  // remainder: 101 splits into 50 and 51, so the control grows by one pixel. An unknown anchor
  // such as 99 acts like ANCHOR_FIXED.
  const AnchorCase cases[] = {
      {ANCHOR_FIXED, 100, 0, 0},
      {ANCHOR_CENTER, 100, 50, 50},
      {ANCHOR_CENTER, 101, 50, 51},
      {ANCHOR_CENTER, -101, -50, -51},
      {ANCHOR_FAR, 37, 37, 37},
      {ANCHOR_STRETCH, 37, 0, 37},
      {ANCHOR_STRETCH_HALF, 37, 0, 18},
      {ANCHOR_STRETCH_HALF, -37, 0, -18},
      {ANCHOR_RIGHT_HALF, 37, 18, 37},
      {ANCHOR_RIGHT_HALF, -37, -18, -37},
      {99, 50, 0, 0},
  };
  for (const AnchorCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "anchor " << c.anchor << " d " << c.d);
    EXPECT_EQ(anchor_near_offset(c.anchor, c.d), c.near_offset);
    EXPECT_EQ(anchor_far_offset(c.anchor, c.d), c.far_offset);
  }
}

TEST(Layout, RuleMovesHorizontalAndVerticalEdgesIndependently) {
  LayoutRect control{10, 20, 110, 40};
  LayoutRect moved = apply_rule(control, {1, ANCHOR_STRETCH, ANCHOR_FAR}, 100, -30);
  EXPECT_EQ(moved.left, 10);
  EXPECT_EQ(moved.right, 210);
  EXPECT_EQ(moved.top, -10);
  EXPECT_EQ(moved.bottom, 10);
  EXPECT_EQ(moved.height(), control.height());
}

// Returns the first match, which the check for duplicate ids below relies on, or null when the id
// is absent.
const LayoutRule* find_rule(const LayoutRule* table, int id) {
  for (; table->control_id; ++table)
    if (table->control_id == id)
      return table;
  return nullptr;
}

// Enlarging the wizard by 100 pixels moves the sheet's buttons right by 100,
// widens the root page's directory box by 100 and moves its browse button.
TEST(Layout, WiderWizardMovesButtonsAndWidensTheRootDirectory) {
  const int buttons[] = {IDC_SHEET_BACK, IDC_SHEET_NEXT, IDC_SHEET_FINISH, 2};
  for (int id : buttons) {
    const LayoutRule* rule = find_rule(sheet_layout, id);
    ASSERT_NE(rule, nullptr) << id;
    LayoutRect moved = apply_rule({300, 320, 390, 343}, *rule, 100, 0);
    EXPECT_EQ(moved.left, 400) << id;
    EXPECT_EQ(moved.width(), 90) << id;
  }
  LayoutRect edit = apply_rule({38, 89, 437, 110}, *find_rule(root_layout, IDC_ROOT_DIR), 100, 0);
  EXPECT_EQ(edit.left, 38);
  EXPECT_EQ(edit.width(), 499);
  LayoutRect browse =
      apply_rule({448, 87, 541, 111}, *find_rule(root_layout, IDC_ROOT_BROWSE), 100, 0);
  EXPECT_EQ(browse.left, 548);
  EXPECT_EQ(browse.width(), 93);
}

TEST(Layout, EveryTableEndsAndNamesEachControlOnce) {
  const LayoutRule* tables[] = {page_header_layout, splash_layout,  root_layout,   local_dir_layout,
                                site_layout,        chooser_layout, prereq_layout, progress_layout,
                                desktop_layout,     sheet_layout};
  for (const LayoutRule* table : tables) {
    int count = 0;
    for (const LayoutRule* rule = table; rule->control_id; ++rule, ++count) {
      // A repeated id would make the search return the earlier row, not this one.
      EXPECT_EQ(find_rule(table, rule->control_id), rule) << rule->control_id;
      // The range check matters because an out-of-range anchor would silently leave the edge where
      // it is.
      EXPECT_GE(rule->horizontal, ANCHOR_FIXED);
      EXPECT_LE(rule->horizontal, ANCHOR_RIGHT_HALF);
      EXPECT_GE(rule->vertical, ANCHOR_FIXED);
      EXPECT_LE(rule->vertical, ANCHOR_RIGHT_HALF);
    }
    EXPECT_GT(count, 0);
  }
}

} // namespace
