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
