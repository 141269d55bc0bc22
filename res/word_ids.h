// String-table ids of the words the wizard's pages show (400-449): the
// chooser's columns, views and actions, the dependency page's labels and
// the browse dialogs' titles.
#pragma once

#define IDS_COL_CATEGORY        400
#define IDS_COL_CURRENT         401
#define IDS_COL_NEW             402
#define IDS_COL_BIN             403
#define IDS_COL_SRC             404
#define IDS_COL_CATEGORIES      405
#define IDS_COL_SIZE            406
#define IDS_COL_PACKAGE         407
#define IDS_VIEW_FULL           410
#define IDS_VIEW_PARTIAL        411
#define IDS_VIEW_UPTODATE       412
#define IDS_VIEW_NOTINSTALLED   413
#define IDS_VIEW_CATEGORY       414
#define IDS_ACTION_DEFAULT      415
#define IDS_ACTION_INSTALL      416
#define IDS_ACTION_REINSTALL    417
#define IDS_ACTION_UNINSTALL    418
#define IDS_CAPTION_SKIP        419
#define IDS_CAPTION_RETRIEVE    420
#define IDS_CAPTION_SOURCE      421
#define IDS_CAPTION_KEEP        422
#define IDS_NOTHING_TO_INSTALL  423
#define IDS_NOTHING_TO_FETCH    424
#define IDS_CHOOSE_TO_INSTALL   425
#define IDS_CHOOSE_TO_DOWNLOAD  426
#define IDS_DEPS_PACKAGE        427
#define IDS_DEPS_REQUIRED_BY    428
#define IDS_DEPS_REFUSED        429
#define IDS_DEPS_REFUSED_TITLE  430
#define IDS_BROWSE_ROOT         431
#define IDS_BROWSE_LOCAL_DIR    432
#define IDS_ROOT_CATEGORY       433
