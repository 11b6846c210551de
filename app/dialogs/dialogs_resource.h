// Resource identifiers of the database dialogs, the internal-error report and the job commands.
#pragma once

// Dialogs.
#define IDD_SQL_JOB 800
#define IDD_SQL_FIND_ITEM 801
#define IDD_SQL_FIND_IMAGE 802
#ifndef IDD_SQL_CONNECT
#define IDD_SQL_CONNECT 803
#endif
#define IDD_SQL_JOB_OPEN 805
#define IDD_BUG 828
#define IDB_BUG 828
#define IDD_ASPECT_RATIOS 829
#define IDC_RATIOS_GRID 4150
#define IDC_RATIOS_ADD 4151
#define IDC_RATIOS_REMOVE 4152
#define IDC_RATIOS_TRIM_ON 4153
#define IDC_RATIOS_TRIM_X 4154
#define IDC_RATIOS_TRIM_Y 4155
#define IDC_RATIOS_GUIDES_ON 4156
#define IDC_RATIOS_GUIDES_X 4157
#define IDC_RATIOS_GUIDES_Y 4158
#define IDC_RATIOS_GUIDES_TOP 4159
#define IDC_RATIOS_GUIDES_BOTTOM 4160
#define IDC_RATIOS_GUIDES_CENTRE 4161

// Controls of the job selection dialog.
#define IDC_JOB_NAME 4000
#define IDC_JOB_LIST 4001
#define IDC_JOB_SEASON 4002
#define IDC_JOB_WORKSPACE 4003
#define IDC_JOB_ACCOUNT 4004
#define IDC_JOB_OFFER 4005
#define IDC_JOB_AUXILIARY 4006
#define IDC_JOB_AUX_FILENAME 4007
#define IDC_JOB_AUX_PATH 4008
#define IDC_JOB_SUBSAMPLE 4009
#define IDC_JOB_SETUP 4080
#define IDC_JOB_SETUP_LABEL 4081

// Controls of the find dialogs.
#define IDC_FIND_ITEM_ID 4010
#define IDC_FIND_ITEM_NAME 4011
#define IDC_FIND_ITEM_LIST 4012
#define IDC_FIND_ITEM_KEY 4013
#define IDC_FIND_IMAGE_NAME 4013
#define IDC_FIND_IMAGE_ID 4014
#define IDC_FIND_IMAGE_LIST 4015

// Controls of the connection dialog.
#define IDC_SQL_HOST 4016
#define IDC_SQL_USERNAME 4017
#define IDC_SQL_PASSWORD 4018
#define IDC_SQL_REMEMBER 4020
#define IDC_SQL_DATABASE 4023

// Controls of the internal-error report.
#define IDC_BUG_DETAILS 4142
#define IDC_BUG_MESSAGE 4143

// Strings.
#define IDS_NEW_JOB 561
#define IDS_OPEN_JOB 562
#define IDS_SAVE_JOB 563
#define IDS_READ_ONLY_JOB 564
#define IDS_NONE_ENTRY 1360
#define IDS_FILE_PROPERTIES 1395

// Job commands.
#define ID_FILE_NEW 57600
#define ID_FILE_OPEN 57601
#define ID_FILE_CLOSE 57602
#define ID_FILE_SAVE 57603
#define ID_FILE_SAVE_AS 57604
#define ID_FILE_CLOSE_COMPACT 32821
#define ID_FILE_NEW_FROM_VOJ 32834
#define ID_FILE_EXPORT_VOJ 32836
#define ID_FILE_NEW_VOJ 32837
#define ID_FILE_OPEN_VOJ 32838
#define ID_FILE_NEW_SQL 32839
#define ID_FILE_OPEN_SQL 32840
#define ID_FILE_IMPORT_VOJ 32844
#define ID_FILE_DELETE_JOB 32845

// Private message of the dialogs that read a result one row at a time.
#define WM_FETCH_NEXT_ROW (WM_USER + 100)
