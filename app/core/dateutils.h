// Dates typed by the user and texts of the user's regional settings.
#pragma once

#include "afx/oledatetime.h"
#include "win32/cstring.h"
#include "win32/types.h"

enum DateOrder { DATE_ORDER_DMY = 123, DATE_ORDER_MDY = 213, DATE_ORDER_YMD = 321 };

// The user's locale text for an info type, else the default (or empty) text.
CString GetLocaleString(DWORD infoType, const char* defaultText = nullptr);
// The order of day, month and year in the user's short-date picture; computed once.
int GetDateOrder();
// Up to three digit groups in the user's date order; two-digit years fall in a window that
// ends nine years after the current one.
COleDateTime ParseDate(const CString& text);
COleDateTime ParseDate(const CString& text, int dateOrder);
// True only when the fields survive a round trip through the date value unchanged.
bool SetDateFromSystemTime(COleDateTime* date, const SYSTEMTIME& time);
