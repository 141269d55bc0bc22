// Dialog templates, control ids, bitmaps and icons.
#pragma once

// Dialog templates (wizard pages and modal dialogs).
#define IDD_SPLASH 200
#define IDD_ROOT 201
#define IDD_SOURCE 202
#define IDD_SITE 204
#define IDD_NET 205
#define IDD_PROXY_AUTH 206
#define IDD_NET_AUTH 207
#define IDD_FTP_AUTH 208
#define IDD_LOCAL_DIR 209
#define IDD_CHOOSE 213
// Not a template: the download worker's "go on with the install" answer.
#define IDD_INSTALL 215
#define IDD_PROGRESS 216
#define IDD_VIRUS 218
#define IDD_DESKTOP 219
#define IDD_PREREQ 220
#define IDD_DROPPED 221
#define IDD_EXPRESS 222
#define IDD_SUMMARY 230

// Bitmaps of the package chooser (11x11 monochrome).
#define IDB_SPIN 300
#define IDB_CHECK_YES 301
#define IDB_CHECK_NO 302
#define IDB_CHECK_NA 303
#define IDB_TREE_PLUS 304
#define IDB_TREE_MINUS 305

// The program's icon (sheet icon and page header icon).
#define IDI_KARTOVA 401

// Source page.
#define IDC_SOURCE_DOWNLOAD 500
#define IDC_SOURCE_NETINST 501
#define IDC_SOURCE_LOCALDIR 502

// Root page.
#define IDC_ROOT_DIR 503
#define IDC_ROOT_BROWSE 504
#define IDC_ROOT_TEXT 505
#define IDC_ROOT_BINARY 506
#define IDC_ROOT_SYSTEM 525
#define IDC_ROOT_USER 526
#define IDC_ROOT_NOTE 562
#define IDC_ROOTDIR_GRP 563
#define IDC_INSTALLFOR_GRP 564
#define IDC_ALLUSERS_TEXT 565
#define IDC_JUSTME_TEXT 566
#define IDC_FILEMODES_GRP 567
#define IDC_DOS_TEXT 568
#define IDC_UNIX_TEXT 569

// Mirror page.
#define IDC_URL_LIST 507
#define IDC_EDIT_USER_URL 554
#define IDC_BUTTON_ADD_URL 555
#define IDC_SITE_USER_URL_LABEL 574

// Connection page.
#define IDC_NET_IE5 511
#define IDC_NET_DIRECT 512
#define IDC_NET_PROXY 513
#define IDC_PROXY_HOST 514
#define IDC_PROXY_PORT 515

// Progress page.
#define IDC_INS_PKG 520
#define IDC_INS_FILE 521
#define IDC_INS_DISKFULL 522
#define IDC_INS_IPROGRESS 523
#define IDC_INS_PPROGRESS 524
#define IDC_INS_ACTION 536
#define IDC_INS_BL_PACKAGE 549
#define IDC_INS_BL_TOTAL 550
#define IDC_INS_BL_DISK 551
#define IDC_INS_TOTALS 700
#define IDC_INS_FETCHES 701

// Credential dialogs 206, 207, 208.
#define IDC_NET_USER 527
#define IDC_NET_PASSWD 528

// Chooser page.
#define IDC_LISTVIEW_POS 530
#define IDC_CHOOSE_VIEW 531
#define IDC_CHOOSE_EXP 532
#define IDC_CHOOSE_CURR 533
#define IDC_CHOOSE_PREV 534
#define IDC_CHOOSE_LIST 535
#define IDC_CHOOSE_INST_TEXT 546
#define IDC_CHOOSE_VIEWCAPTION 547
#define IDC_CHOOSE_HEADER 548
#define IDC_CHOOSE_KEEP 558
#define IDC_CHOOSE_HIDE 575
#define IDC_CHOOSE_SEARCH 650
#define IDC_CHOOSE_SEARCH_LABEL 651

// Shortcut page.
#define IDC_DESKTOP_ICON 537
#define IDC_START_MENU_ICON 538
#define IDC_DESKTOP_SEPARATOR 581
#define IDC_STATUS_HEADER 582
#define IDC_STATUS 583
#define IDC_DESKTOP_EXPLANATION 584

// Local directory page.
#define IDC_LOCAL_DIR_BROWSE 539
#define IDC_LOCAL_DIR 540
#define IDC_LOCALDIR_GRP 570

// Page header shared by all pages but the splash page.
#define IDC_STATIC_HEADER_TITLE 552
#define IDC_HEADICON 559
#define IDC_HEADSEPARATOR 560

// Splash page.
#define IDC_SPLASH_TITLE 553
#define IDC_SPLASH_TEXT 571
#define IDC_SPLASH_EXPRESS 585
#define IDC_SPLASH_ADVANCED 586

// Anti-virus page.
#define IDC_DISABLE_AV 556
#define IDC_LEAVE_AV 557

// Missing-dependency page.
#define IDC_DEPS_TEXT 577
#define IDC_DEPS_INSTALL 578

// Dropped-mirror dialog 221.
#define IDC_DROP_MIRRORS 579
#define IDC_DROP_NOWARN 580

// Express package page: the six package check boxes, in the page's table order.
#define IDC_EXPRESS_PKG1 600
#define IDC_EXPRESS_PKG2 606
#define IDC_EXPRESS_PKG3 602
#define IDC_EXPRESS_PKG4 603
#define IDC_EXPRESS_PKG5 604
#define IDC_EXPRESS_PKG6 605

// Summary page (what the run will do), and the end page's summary.
#define IDC_SUMMARY_LIST 710
#define IDC_SUMMARY_SPACE 711
#define IDC_SUMMARY_WARNING 712
#define IDC_END_COUNTS 715
#define IDC_END_FAILURES 716
#define IDC_END_OPEN_LOG 717

// Buttons of the property sheet itself.
#define IDC_SHEET_BACK 12323
#define IDC_SHEET_NEXT 12324
#define IDC_SHEET_FINISH 12325
#define IDC_SHEET_LINE 12326
