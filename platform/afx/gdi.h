// Device contexts and drawing objects. A device context paints through a QPainter: on a
// widget while it paints, or on the bitmap selected into a memory context. Bitmaps keep their
// pixels in Windows layout: rows padded to 4 bytes, blue-green-red(-alpha) order, and for DIB
// sections with a positive height the bottom row first, so callers that read the bits see
// what Windows would give them.
#pragma once

#include <memory>

#include "afx/afxtypes.h"
#include "win32/cstring.h"

class QFont;
class QImage;
class QPainter;
class QPaintDevice;
class CWnd;

typedef void* HGDIOBJ;
typedef void* HBITMAP;
typedef void* HPEN;
typedef void* HFONT;
typedef void* HRGN;
typedef void* HPALETTE;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};
struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};
struct LOGFONT {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[32];
};
typedef LOGFONT* LPLOGFONT;
struct TEXTMETRIC {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
};
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};

#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define PATCOPY 0x00F00021u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
#define TRANSPARENT 1
#define OPAQUE 2
#define ICM_OFF 1
#define ICM_ON 2
#define ICM_QUERY 3
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_NULL 5
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define ANSI_CHARSET 0
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define ANSI_VAR_FONT 12
#define DEFAULT_GUI_FONT 17
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define TECHNOLOGY 2
#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define RC_BITBLT 1
#define RC_STRETCHBLT 0x0800
#define RC_DI_BITMAP 0x0080
#define DT_LEFT 0x0u
#define DT_CENTER 0x1u
#define DT_RIGHT 0x2u
#define DT_VCENTER 0x4u
#define DT_BOTTOM 0x8u
#define DT_WORDBREAK 0x10u
#define DT_SINGLELINE 0x20u
#define DT_EXPANDTABS 0x40u
#define DT_NOCLIP 0x100u
#define DT_CALCRECT 0x400u
#define DT_NOPREFIX 0x800u
#define DT_END_ELLIPSIS 0x8000u
#define CLR_INVALID 0xFFFFFFFFu
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTXORPEN 10
#define R2_COPYPEN 13
#define ALTERNATE 1
#define WINDING 2

// ---- handle forms ----
HDC CreateCompatibleDC(HDC reference);
// "DISPLAY" is the one device.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData);
HDC CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
int GetObject(HGDIOBJ object, int size, LPVOID buffer);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// 24- and 32-bit BI_RGB sections; a positive height stores the bottom row first.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);
// Regions are kept in logical coordinates; DeleteObject deletes them.
HRGN CreatePolygonRgn(const POINT* points, int count, int mode);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
HFONT CreateFontIndirect(const LOGFONT* font);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT previous);
BOOL GetWindowOrgEx(HDC dc, LPPOINT origin);
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous);
BOOL GetViewportOrgEx(HDC dc, LPPOINT origin);
int SetICMMode(HDC dc, int mode);
int GetDeviceCaps(HDC dc, int index);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
int SetROP2(HDC dc, int mode);
int GetROP2(HDC dc);
// Each polyline leaves out its last point; the raster operation applies to each on its own.
BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, DWORD polylines);
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
// With the selected pen, from the current position; the end point is not drawn.
BOOL LineTo(HDC dc, int x, int y);
BOOL InvertRect(HDC dc, const RECT* rect);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

namespace afx {
// A section as CreateDIBSection makes it with every byte of its pixels set to fill: a page
// canvas starts white without being cleared first.
HBITMAP CreateFilledDIBSection(const BITMAPINFO* info, BYTE fill, void** bits);
// While held (a print run holds it), the pixels of large sections let go are kept, within a
// bound, for the next section of the same size; the last release lets them all go. Nests.
void HoldPageBuffers(bool hold);
// The visible picture of a bitmap, top row first (a copy).
QImage BitmapImage(HBITMAP bitmap);
QPainter* PainterOf(HDC dc);
// The same painter for a drawing that writes nothing but opaque pixels, or leaves pixels as they
// are: the context's bitmap stays known to be opaque (see BitmapKnownOpaque). Any other write
// through it must be preceded by ForgetOpaque.
QPainter* PainterKeepingOpaque(HDC dc);
// The context's bitmap is no longer known to be opaque.
void ForgetOpaque(HDC dc);
// Every pixel of the 32-bit bitmap is known to have alpha 0xFF: a context filled it whole with an
// opaque colour, and nothing that may have written other alphas has been handed its painter or
// its bits since.
bool BitmapKnownOpaque(HBITMAP bitmap);
// For outlines: lands a pen's pixels on the rows a fill of the same rows covers.
QPainter* PenPainterOf(HDC dc);
// A context that prints: its TECHNOLOGY is DT_RASPRINTER.
void MarkPrinterContext(HDC dc);
}  // namespace afx

// ---- classes ----

class CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject();
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  HGDIOBJ m_hObject = nullptr;
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  operator HGDIOBJ() const { return m_hObject; }
  BOOL Attach(HGDIOBJ object);
  HGDIOBJ Detach();
  BOOL DeleteObject();
  // A wrapper that lives as long as the object; for objects made outside a class.
  static CGdiObject* FromHandle(HGDIOBJ object);
};

class CBitmap : public CGdiObject {
 public:
  operator HBITMAP() const { return m_hObject; }
  static CBitmap* FromHandle(HBITMAP bitmap) { return (CBitmap*)CGdiObject::FromHandle(bitmap); }
  BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
  BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
  // A 24- or 32-bit bitmap resource (RT_BITMAP: the header and the bottom-up rows) of the
  // resource module.
  BOOL LoadBitmap(UINT id);
  int GetBitmap(BITMAP* info) const;
  CSize GetSize() const;
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  BOOL CreatePen(int style, int width, COLORREF color);
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color);
  BOOL CreateStockObject(int index);
};

class CFont : public CGdiObject {
 public:
  BOOL CreateFontIndirect(const LOGFONT* font);
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                  BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                  BYTE quality, BYTE pitchAndFamily, LPCWSTR faceName);
  // In tenths of a point, for the device context's resolution (the screen's without one).
  BOOL CreatePointFont(int pointSize, LPCWSTR faceName, class CDC* dc = nullptr);
  BOOL CreatePointFontIndirect(const LOGFONT* font, class CDC* dc = nullptr);
  int GetLogFont(LOGFONT* font) const;
  // The font Qt draws with (the default GUI font without an object).
  QFont GetQFont() const;
};

class CDC {
 public:
  CDC();
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;
  HDC m_hAttribDC = nullptr;
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }
  static CDC* FromHandle(HDC dc);
  BOOL Attach(HDC dc);
  HDC Detach();

  BOOL CreateCompatibleDC(CDC* reference);
  BOOL CreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData);
  BOOL CreateIC(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData);
  BOOL DeleteDC();

  CGdiObject* SelectObject(CGdiObject* object);
  CBitmap* SelectObject(CBitmap* bitmap);
  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  CFont* SelectObject(CFont* font);
  CGdiObject* SelectStockObject(int index);
  CBitmap* GetCurrentBitmap() const;

  CPoint SetWindowOrg(int x, int y);
  CPoint SetWindowOrg(POINT p) { return SetWindowOrg(p.x, p.y); }
  CPoint GetWindowOrg() const;
  CPoint SetViewportOrg(int x, int y);
  CPoint SetViewportOrg(POINT p) { return SetViewportOrg(p.x, p.y); }
  CPoint GetViewportOrg() const;
  void LPtoDP(LPPOINT points, int count = 1) const;
  void DPtoLP(LPPOINT points, int count = 1) const;
  int SetICMMode(int mode);
  int GetDeviceCaps(int index) const;
  int SaveDC();
  BOOL RestoreDC(int saved);
  int IntersectClipRect(int left, int top, int right, int bottom);
  int IntersectClipRect(LPCRECT rect) {
    return IntersectClipRect(rect->left, rect->top, rect->right, rect->bottom);
  }

  COLORREF SetTextColor(COLORREF color);
  COLORREF GetTextColor() const;
  COLORREF SetBkColor(COLORREF color);
  COLORREF GetBkColor() const;
  int SetBkMode(int mode);
  int SetROP2(int mode) { return ::SetROP2(m_hDC, mode); }
  int GetROP2() const { return ::GetROP2(m_hDC); }

  void FillSolidRect(LPCRECT rect, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  void FillRect(LPCRECT rect, CBrush* brush);
  void Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight);
  void DrawFocusRect(LPCRECT rect);
  BOOL Rectangle(int left, int top, int right, int bottom);
  BOOL Rectangle(LPCRECT rect) { return Rectangle(rect->left, rect->top, rect->right, rect->bottom); }
  BOOL Ellipse(int left, int top, int right, int bottom);
  CPoint MoveTo(int x, int y);
  BOOL LineTo(int x, int y);
  BOOL Polyline(const POINT* points, int count);
  BOOL Polygon(const POINT* points, int count);
  BOOL PolyPolyline(const POINT* points, const DWORD* counts, int polylines) {
    return ::PolyPolyline(m_hDC, points, counts, (DWORD)polylines);
  }
  void InvertRect(LPCRECT rect) { ::InvertRect(m_hDC, rect); }
  BOOL TextOut(int x, int y, const CString& text);
  int DrawText(const CString& text, LPRECT rect, UINT format);
  CSize GetTextExtent(const CString& text) const;
  BOOL GetTextMetrics(TEXTMETRIC* metrics) const;
  BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop);
  BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw, int sh,
                  DWORD rop);
  BOOL PatBlt(int x, int y, int width, int height, DWORD rop);
  COLORREF GetPixel(int x, int y) const;
  COLORREF SetPixel(int x, int y, COLORREF color);

  // The painter over the device, ready for the logical coordinates; null when nothing can be drawn.
  QPainter* GetPainter() const;
};

// Paints a window from its paint handler.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 protected:
  CWnd* m_pWnd;
};

// Draws on a window outside painting: reads work; drawing shows at the next repaint only when
// done inside one.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 protected:
  CWnd* m_pWnd;
};
