#include "ui/layout.h"

#include "dialog_ids.h"

long anchor_near_offset(int anchor, long d) {
  switch (anchor) {
  case ANCHOR_CENTER:
  case ANCHOR_RIGHT_HALF:
    return d / 2;
  case ANCHOR_FAR:
    return d;
  default:
    return 0;
  }
}

long anchor_far_offset(int anchor, long d) {
  switch (anchor) {
  case ANCHOR_CENTER:
    return d - d / 2;
  case ANCHOR_FAR:
  case ANCHOR_STRETCH:
  case ANCHOR_RIGHT_HALF:
    return d;
  case ANCHOR_STRETCH_HALF:
    return d / 2;
  default:
    return 0;
  }
}

LayoutRect apply_rule(const LayoutRect& control, const LayoutRule& rule, long dx, long dy) {
  LayoutRect moved = control;
  moved.left += anchor_near_offset(rule.horizontal, dx);
  moved.right += anchor_far_offset(rule.horizontal, dx);
  moved.top += anchor_near_offset(rule.vertical, dy);
  moved.bottom += anchor_far_offset(rule.vertical, dy);
  return moved;
}

const LayoutRule page_header_layout[] = {
    {IDC_HEADICON, ANCHOR_FAR, ANCHOR_FIXED},
    {IDC_HEADSEPARATOR, ANCHOR_STRETCH, ANCHOR_FIXED},
    {0, 0, 0},
};

const LayoutRule splash_layout[] = {
    {IDC_SPLASH_TEXT, ANCHOR_STRETCH, ANCHOR_STRETCH},
    {IDC_SPLASH_EXPRESS, ANCHOR_FIXED, ANCHOR_FAR},
    {IDC_SPLASH_ADVANCED, ANCHOR_FIXED, ANCHOR_FAR},
    {0, 0, 0},
};

const LayoutRule root_layout[] = {
    {IDC_ROOTDIR_GRP, ANCHOR_STRETCH, ANCHOR_FIXED},
    {IDC_ROOT_DIR, ANCHOR_STRETCH, ANCHOR_FIXED},
    {IDC_ROOT_BROWSE, ANCHOR_FAR, ANCHOR_FIXED},
    {IDC_INSTALLFOR_GRP, ANCHOR_STRETCH_HALF, ANCHOR_STRETCH},
    {IDC_ROOT_SYSTEM, ANCHOR_FIXED, ANCHOR_FIXED},
    {IDC_ALLUSERS_TEXT, ANCHOR_STRETCH_HALF, ANCHOR_FIXED},
    {IDC_ROOT_USER, ANCHOR_FIXED, ANCHOR_FAR},
    {IDC_JUSTME_TEXT, ANCHOR_STRETCH_HALF, ANCHOR_FAR},
    {IDC_FILEMODES_GRP, ANCHOR_RIGHT_HALF, ANCHOR_STRETCH},
    {IDC_ROOT_BINARY, ANCHOR_RIGHT_HALF, ANCHOR_FIXED},
    {IDC_UNIX_TEXT, ANCHOR_RIGHT_HALF, ANCHOR_FIXED},
    {IDC_ROOT_TEXT, ANCHOR_RIGHT_HALF, ANCHOR_FAR},
    {IDC_DOS_TEXT, ANCHOR_RIGHT_HALF, ANCHOR_FAR},
    {IDC_ROOT_NOTE, ANCHOR_FAR, ANCHOR_FAR},
    {0, 0, 0},
};

const LayoutRule local_dir_layout[] = {
    {IDC_LOCALDIR_GRP, ANCHOR_STRETCH, ANCHOR_FIXED},
    {IDC_LOCAL_DIR, ANCHOR_STRETCH, ANCHOR_FIXED},
    {IDC_LOCAL_DIR_BROWSE, ANCHOR_FAR, ANCHOR_FIXED},
    {0, 0, 0},
};

const LayoutRule site_layout[] = {
    {IDC_URL_LIST, ANCHOR_STRETCH, ANCHOR_STRETCH},
    {IDC_EDIT_USER_URL, ANCHOR_STRETCH, ANCHOR_FAR},
    {IDC_BUTTON_ADD_URL, ANCHOR_FAR, ANCHOR_FAR},
    {IDC_SITE_USER_URL_LABEL, ANCHOR_FIXED, ANCHOR_FAR},
    {0, 0, 0},
};

const LayoutRule chooser_layout[] = {
    {IDC_CHOOSE_KEEP, ANCHOR_FAR, ANCHOR_FIXED},
    {IDC_CHOOSE_PREV, ANCHOR_FAR, ANCHOR_FIXED},
    {IDC_CHOOSE_CURR, ANCHOR_FAR, ANCHOR_FIXED},
    {IDC_CHOOSE_EXP, ANCHOR_FAR, ANCHOR_FIXED},
    {IDC_CHOOSE_VIEW, ANCHOR_FAR, ANCHOR_FIXED},
    {IDC_LISTVIEW_POS, ANCHOR_FAR, ANCHOR_FIXED},
    {IDC_CHOOSE_VIEWCAPTION, ANCHOR_FAR, ANCHOR_FIXED},
    {IDC_CHOOSE_LIST, ANCHOR_STRETCH, ANCHOR_STRETCH},
    {IDC_CHOOSE_HIDE, ANCHOR_FIXED, ANCHOR_FAR},
    // The trust buttons move right with the far edge: the field widens as much.
    {IDC_CHOOSE_SEARCH_LABEL, ANCHOR_FIXED, ANCHOR_FIXED},
    {IDC_CHOOSE_SEARCH, ANCHOR_STRETCH, ANCHOR_FIXED},
    {0, 0, 0},
};

const LayoutRule prereq_layout[] = {
    {IDC_DEPS_INSTALL, ANCHOR_FIXED, ANCHOR_FAR},
    {IDC_DEPS_TEXT, ANCHOR_STRETCH, ANCHOR_STRETCH},
    {0, 0, 0},
};

const LayoutRule summary_layout[] = {
    {IDC_SUMMARY_LIST, ANCHOR_STRETCH, ANCHOR_STRETCH},
    {IDC_SUMMARY_SPACE, ANCHOR_STRETCH, ANCHOR_FAR},
    {IDC_SUMMARY_WARNING, ANCHOR_STRETCH, ANCHOR_FAR},
    {0, 0, 0},
};

const LayoutRule progress_layout[] = {
    {IDC_INS_ACTION, ANCHOR_FIXED, ANCHOR_FIXED},
    {IDC_INS_PKG, ANCHOR_FIXED, ANCHOR_FIXED},
    {IDC_INS_FILE, ANCHOR_FIXED, ANCHOR_FIXED},
    {IDC_INS_DISKFULL, ANCHOR_STRETCH, ANCHOR_FIXED},
    {IDC_INS_IPROGRESS, ANCHOR_STRETCH, ANCHOR_FIXED},
    {IDC_INS_PPROGRESS, ANCHOR_STRETCH, ANCHOR_FIXED},
    {IDC_INS_BL_PACKAGE, ANCHOR_FIXED, ANCHOR_FIXED},
    {IDC_INS_BL_TOTAL, ANCHOR_FIXED, ANCHOR_FIXED},
    {IDC_INS_BL_DISK, ANCHOR_FIXED, ANCHOR_FIXED},
    {IDC_INS_TOTALS, ANCHOR_STRETCH, ANCHOR_FIXED},
    {IDC_INS_FETCHES, ANCHOR_STRETCH, ANCHOR_FIXED},
    {0, 0, 0},
};

const LayoutRule desktop_layout[] = {
    {IDC_DESKTOP_SEPARATOR, ANCHOR_STRETCH, ANCHOR_FAR},
    {IDC_STATUS, ANCHOR_FIXED, ANCHOR_FAR},
    {IDC_STATUS_HEADER, ANCHOR_FIXED, ANCHOR_FAR},
    {IDC_END_OPEN_LOG, ANCHOR_FAR, ANCHOR_FIXED},
    {IDC_END_FAILURES, ANCHOR_STRETCH, ANCHOR_STRETCH},
    {0, 0, 0},
};

const LayoutRule sheet_layout[] = {
    {IDC_SHEET_BACK, ANCHOR_FAR, ANCHOR_FAR},
    {IDC_SHEET_NEXT, ANCHOR_FAR, ANCHOR_FAR},
    {IDC_SHEET_FINISH, ANCHOR_FAR, ANCHOR_FAR},
    {IDC_SHEET_LINE, ANCHOR_STRETCH, ANCHOR_FAR},
    {2, ANCHOR_FAR, ANCHOR_FAR}, // Cancel
    {0, 0, 0},
};
