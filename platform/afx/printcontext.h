// Printer device and information contexts over the spooler: CreateDC/CreateIC with a printer's
// name and DEVMODE make a context that draws on a 24-bit page of the chosen paper at the chosen
// resolution; the document calls spool its pages, ExtEscape reaches the driver's private
// escape. The context's device origin is the corner of the printable area, as on paper.
#pragma once

#include "afx/gdi.h"
#include "print/winspool.h"

#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define SP_ERROR (-1)
#define SP_APPABORT (-2)

struct DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;
  LPCWSTR lpszDatatype;
  DWORD fwType;
};
typedef BOOL (*ABORTPROC)(HDC dc, int error);

HDC ResetDCW(HDC dc, const DEVMODEW* mode);
BOOL OffsetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous);
int StartDocW(HDC dc, const DOCINFOW* info);
int StartPage(HDC dc);
// Calls the abort procedure first; when it answers FALSE the document is aborted.
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);
int SetAbortProc(HDC dc, ABORTPROC proc);
int ExtEscape(HDC dc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output);

namespace afx {

// Called by CreateDCW/CreateICW for any device but the display; null with the last error set
// (ERROR_INVALID_PRINTER_NAME for an unknown queue).
HDC CreatePrinterContext(LPCWSTR device, const void* mode, bool info);
// The printer's own answers of GetDeviceCaps; false for other contexts and indexes.
bool PrinterDeviceCaps(HDC dc, int index, int* value);
void ForgetPrinterContext(HDC dc);
// Puts the page drawn on one printer context in place of the page of another of the same paper
// size (a page drawn ahead of its turn): the two trade their pages, so the source is left with
// the target's former page; false, with nothing put, otherwise. The page's spool form made by
// EncodePrinterPage goes with it when both contexts spool alike: the target then writes that
// form at its page's end, so nothing may draw on its page after the copy.
bool CopyPrinterPage(HDC from, HDC to);
// StartPage with the page drawn on another printer context of the same paper (a page drawn
// ahead of its turn) put in place of a fresh one, as CopyPrinterPage puts it; taken tells whether
// it was (the page is fresh and white otherwise).
int StartPrinterPageWith(HDC dc, HDC drawn, bool* taken);
// Makes the spool form of the page drawn so far on a printer context, on any thread (a page
// drawn ahead beside the others); the next page on the context drops it. With bands above one its
// rows are coded in that many stretches side by side on the worker pool, into the same form.
bool EncodePrinterPage(HDC dc, int bands = 1);
// Whether a page put on a printer context may still be refused when it ends: a page written
// there as a picture file may be. A page spooled is written beside the next one, and a failure
// to write it is the next page's or the document's.
bool PrinterPageEndCanRefuse(HDC dc);
// The page being drawn on a printer context, not copied: valid until the context's next page.
QImage PrinterPageView(HDC dc);
// The page drawn so far on a printer context (for tests and previews); null image otherwise.
QImage PrinterPageImage(HDC dc);

}  // namespace afx
