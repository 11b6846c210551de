// Font families of the system as the font enumeration reports them, read from fontconfig: one
// callback per family and character set it covers (DEFAULT_CHARSET asks for all of them).
// TrueType outlines report TRUETYPE_FONTTYPE, OpenType files NTM_TT_OPENTYPE or NTM_PS_OPENTYPE,
// Type 1 files NTM_TYPE1, bitmap formats RASTER_FONTTYPE; a font whose only character map is a
// symbol map reports SYMBOL_CHARSET alone.
#pragma once

#include "afx/gdi.h"

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define EASTEUROPE_CHARSET 238

#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

#define NTM_REGULAR 0x00000040u
#define NTM_PS_OPENTYPE 0x00020000u
#define NTM_TT_OPENTYPE 0x00040000u
#define NTM_TYPE1 0x00100000u

typedef LOGFONT LOGFONTW;

struct ENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[64];
  WCHAR elfStyle[32];
  WCHAR elfScript[32];
};

struct NEWTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
};

struct FONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
};

struct NEWTEXTMETRICEXW {
  NEWTEXTMETRICW ntmTm;
  FONTSIGNATURE ntmFontSig;
};

// The callback gets an ENUMLOGFONTEXW and a NEWTEXTMETRICEXW; zero stops the enumeration.
typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW* font, const TEXTMETRIC* metrics, DWORD fontType,
                                     LPARAM lParam);

// The context is not consulted: every context sees the fonts of the system. A face name in the
// request limits the enumeration to that family. Answers the last callback's value.
int EnumFontFamiliesExW(HDC dc, const LOGFONTW* request, FONTENUMPROCW proc, LPARAM lParam, DWORD flags);
