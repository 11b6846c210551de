// Resource identifiers of the print output's dialogs.
#pragma once

#define IDD_SCR_CUTTER_SETUP 764
#define IDC_SCR_PATH 3755
#define IDC_SCR_BROWSE 3756
#define IDC_SCR_OTHER_SIDE 3758
#define IDC_SCR_BATCH_FROM 3759
#define IDC_SCR_BATCH_TO 3760
#define IDC_SCR_BATCH_NEXT 3761
#define IDC_SCR_LINE1 3767
#define IDC_SCR_LINE2 3768
#define IDC_SCR_LINE3 3769
#define IDC_SCR_LINE4 3770
