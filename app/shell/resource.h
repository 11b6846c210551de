// Resource identifiers of the desktop program: strings, dialogs, controls and commands.
#pragma once

// Strings.
#define IDS_BASE_TITLE 101
#define IDP_OLE_INIT_FAILED 512
#define IDS_SCREEN_TOO_SMALL 1281
#define IDS_RESTART_TO_APPLY 1283
#define IDS_INDEX_TOKEN_FIRST 865
#define IDS_INDEX_TOKEN_LAST 873
#define AFX_IDS_APP_TITLE 57344

// Dialogs and their controls.
#define IDD_INDEX_LINE 175
#define IDC_INDEX_TOKEN 2601
#define IDC_INDEX_GAP 2602
#define IDC_INDEX_HEIGHT 2603
#define IDC_INDEX_POSITION 2604
#define IDC_INDEX_ALIGN 2605
#define IDC_INDEX_TEXT 2606
#define IDB_INDEX_TOKEN 133

// Commands.
#define ID_OPTIONS 32824
#define ID_COLOR_MANAGEMENT 32826
#define ID_MODE_BUNDRIX 33200
#define ID_MODE_DESIGNER 33201
#define ID_HELP_QUICKSTART 34702
#define ID_TEMPLATE_REPORT 35422
#define ID_APP_ABOUT 57664
#define ID_APP_EXIT 57665
#define ID_NOTES 32832
#define ID_MERGE 32828
#define ID_EXPORT 32829
#define ID_SEND_TO_LAB 32830
#define ID_SEND_TO_WEB 32841
#define ID_COPY_TO_VOJ 32842
#define ID_COPY_TO_SQL 32843
#define ID_LOOKUP_SUBJECT 35400
#define ID_LOOKUP_IMAGE 35401

// Menus, accelerator tables, bitmaps.
#define IDR_MAINFRAME 101
#define IDR_PRINTRUN 112
#define IDR_DESIGN 512
#define IDR_MODE_MENU 501
#define IDR_HELP_MENU 502
#define IDB_SPLASH 120

// The notes dialog.
#define IDD_NOTES 742
#define IDC_NOTES_TEXT 3649

// The recent-file entries of the File menu; the first is also the place holder of the list.
#ifndef ID_FILE_MRU_FILE1
#define ID_FILE_MRU_FILE1 57616
#define ID_FILE_MRU_FILE2 57617
#define ID_FILE_MRU_FILE3 57618
#define ID_FILE_MRU_FILE4 57619
#endif
