// Dates typed by the user and texts of the user's regional settings.
#pragma once

#include "afx/olecurrency.h"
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

// Texts through the user's regional settings; empty for an invalid or null value or a failure.
CString FormatDate(const SYSTEMTIME& time, const CString& picture);
CString FormatShortDate(const COleDateTime& date);
// The short date with month names turned into month numbers.
CString FormatDateNumeric(const COleDateTime& date);
CString FormatTime(const COleDateTime& time);
CString FormatCurrency(const COleCurrency& amount);
// The plain number text handed to the currency formatting: "12.3400", "-0.5000", "12".
CString CurrencyNumberText(const CY& amount);
// Empty text gives the null amount; text that is no amount an invalid one.
COleCurrency ParseCurrency(const CString& text);
