// String-table ids (100-132).
#pragma once

#define IDS_ROOT_SLASH                    100
#define IDS_ROOT_SPACE                    101
#define IDS_MIRROR_LST                    102
#define IDS_ERR_OPEN_WRITE                103
#define IDS_SETUPINI_MISSING              104
#define IDS_NOTHING_TO_DOWNLOAD           105
#define IDS_NOTHING_INSTALLED             106
#define IDS_INSTALL_COMPLETE              107
#define IDS_ERR_OPEN_READ                 108
#define IDS_ROOT_ABSOLUTE                 109
#define IDS_DOWNLOAD_COMPLETE             110
#define IDS_LOG_OPEN_ERROR                111
#define IDS_UNINSTALL_COMPLETE            112
#define IDS_ERR_LOAD_WININET              113
#define IDS_ERR_CHDIR                     114
#define IDS_OLD_SETUP_VERSION             115
#define IDS_DOWNLOAD_INCOMPLETE           116
#define IDS_INSTALL_INCOMPLETE            117
#define IDS_REBOOT_REQUIRED               118
#define IDS_CORRUPT_PACKAGE               119
#define IDS_INSTALL_ERROR                 120
#define IDS_MSG_BEFORE_INIT               121
#define IDS_UNCAUGHT_EXCEPTION            122
#define IDS_UNCAUGHT_EXCEPTION_WITH_ERRNO 123
#define IDS_CORRUPT_ARCHIVE               124
#define IDS_TRUSTKEEP_TOOLTIP             125
#define IDS_TRUSTPREV_TOOLTIP             126
#define IDS_TRUSTCURR_TOOLTIP             127
#define IDS_TRUSTEXP_TOOLTIP              128
#define IDS_VIEWBUTTON_TOOLTIP            129
#define IDS_HIDEOBS_TOOLTIP               130
#define IDS_CANCEL_QUESTION               131
#define IDS_CATALOGUE_REFUSED             132
#define IDS_NO_SPACE_DOWNLOAD             140
#define IDS_NO_SPACE_INSTALL              141
