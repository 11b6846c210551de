// Small text helpers shared by the whole program.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>

#include "win32/cstring.h"

// XML entities for the five special characters and for CR and LF; other control
// characters except TAB are dropped.
CString EscapeXml(CString text);
CString EscapeXmlRef(const CString& text);
// The inverse of EscapeXml.
CString UnescapeXml(CString text);
CString UnescapeXmlRef(const CString& text);

// Reads "key=value,key=value" as the pre-order writer makes it: "&comma;" and "&equals;" stand
// for "," and "=", and values are XML-escaped. Later keys win.
std::map<CString, CString> ParseKeyValueList(const CString& text);

// Removes the next field (quoted or not) and its separator from the front of the line.
CString TakeDelimitedField(CString& line, char16_t separator);

// The text between the first "<tag>" and the first "</tag>"; empty when either is missing.
CString GetTaggedText(const CString& text, const CString& tag);

// 0 for text that is no number; "." and the locale's decimal point are both accepted.
double ParseDouble(const CString& text);
double ParseDoubleA(const CStringA& text);

// At most 7 significant digits and at least one digit after the decimal point.
CString FormatNumber(double value);

// Removes leading and trailing blanks (character 32 only).
CString TrimSpaces(const CString& text);

CString ToCString(const QString& text);
QString ToQString(const CString& text);
CStringA ToMultiByte(const CString& text, UINT codePage);
CStringA ToUtf8(const CString& text);
