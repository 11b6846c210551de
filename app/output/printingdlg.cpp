/*
 * Shows the state of a running print job: the job pushes in texts, a percentage and pages, and a
 * press of Abort goes back through the global abort flag. The text setters change a member and
 * call UpdateData(FALSE), which has DoDataExchange copy the members to the controls. Pages end in
 * Preview, either rendered there or made from a finished drawing; in the second case DrawPreview
 * must come first, since it stores the size that ShowDrawnPage uses. Preview paints into a bitmap
 * in memory and hands it to CImageCtl, which repaints from it.
 */
#include "output/printingdlg.h"

#include <QImage>
#include <QRect>

#include "afx/afxwin.h"
#include "afx/syscolor.h"
#include "core/pathutils.h"
#include "output/output_resource.h"
#include "output/printsettings.h"
#include "output/render.h"
#include "output/renderdevice.h"

namespace {

constexpr DWORD kPrintingChild = WS_CHILD | WS_VISIBLE;

// Positions and sizes are in dialog units. The entries with id 0xFFFF are fixed captions; the
// empty STATIC controls get their content at run time through their ids.
const DialogTemplate kPrintingTemplate{
    IDD_PRINTING,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0,
    286,
    81,
    u"Printing",
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"&Abort", IDC_PRINTING_ABORT, kPrintingChild | WS_TABSTOP | BS_PUSHBUTTON, 140, 61, 50,
         14},
        {u"BUTTON", u"To", 0xFFFF, kPrintingChild | BS_GROUPBOX, 6, 3, 187, 39},
        {u"STATIC", u"Printer:", 0xFFFF, kPrintingChild | SS_LEFT, 12, 14, 23, 8},
        {u"STATIC", nullptr, IDC_PRINTING_PRINTER, kPrintingChild | SS_LEFT, 39, 14, 144, 8},
        {u"STATIC", u"File:", 0xFFFF, kPrintingChild | SS_LEFT, 12, 26, 14, 8},
        {u"STATIC", nullptr, IDC_PRINTING_FILE, kPrintingChild | SS_LEFT, 39, 26, 144, 8},
        {PROGRESS_CLASSW, u"Progress1", IDC_PRINTING_PROGRESS, kPrintingChild | WS_BORDER, 11, 64, 123, 10},
        {u"STATIC", u"Page:", 0xFFFF, kPrintingChild | SS_LEFT, 12, 50, 20, 8},
        {u"STATIC", nullptr, IDC_PRINTING_PAGE, kPrintingChild | SS_LEFT, 39, 50, 151, 8},
        {u"STATIC", nullptr, IDC_PRINTING_PREVIEW, kPrintingChild | SS_CENTER, 198, 7, 82, 68},
    }};
// Must stay below the template whose address it takes: namespace-scope objects in one file are
// initialised from top to bottom.
const DialogTemplateRegistrar g_printingTemplates({&kPrintingTemplate});

// File outputs get a fixed description. A driver without a display name shows its ProgId, and any
// type not listed shows the printer's name.
CString PrintingDestination() {
  const CPrint& settings = CPrint::Settings();
  switch (settings.m_outputType) {
    case CPrint::kToScript:
      return u"Velmora Print Job file";
    case CPrint::kToBitmap:
      return u"Bitmap file";
    case CPrint::kToPixdrop:
      return settings.m_driver.DisplayName.IsEmpty() ? settings.m_driver.ProgId
                                                     : settings.m_driver.DisplayName;
    case CPrint::kToPdf:
      return u"PDF file";
    default:
      return settings.m_printer.m_name;
  }
}

}  // namespace

BEGIN_MESSAGE_MAP(CPrintingDlg, CDialog)
ON_BN_CLICKED(IDC_PRINTING_ABORT, OnAbort)
END_MESSAGE_MAP()

CPrintingDlg::CPrintingDlg(CWnd* parent) : CDialog(IDD_PRINTING, parent) {}

BOOL CPrintingDlg::Create(CWnd* parent) { return CDialog::Create(IDD_PRINTING, parent); }

void CPrintingDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_PRINTING_PROGRESS, m_progress);
  DDX_Text(dx, IDC_PRINTING_PRINTER, m_destination);
  DDX_Text(dx, IDC_PRINTING_PAGE, m_pageText);
  DDX_Text(dx, IDC_PRINTING_FILE, m_fileText);
}

BOOL CPrintingDlg::OnInitDialog() {
  // Set before the base call, whose first data exchange copies it to the control. That exchange
  // also attaches m_progress, so SetPos has to wait until afterwards.
  m_destination = PrintingDestination();
  CDialog::OnInitDialog();
  m_preview.SubclassDlgItem(IDC_PRINTING_PREVIEW, this);
  m_progress.SetPos(0);
  CenterWindow();
  // Clears a flag left by an earlier aborted job, which would otherwise stop this one at its first
  // check.
  SetPrintAborted(false);
  return TRUE;
}

void CPrintingDlg::SetPageText(const CString& text) {
  m_pageText = text;
  UpdateData(FALSE);
}

void CPrintingDlg::SetFileText(const CString& path) {
  m_fileText = PathGetFileName(path);
  UpdateData(FALSE);
}

// No range is set in this class, so the percentage relies on the progress control's default range
// of 0 to 100.
void CPrintingDlg::SetProgress(int percent) { m_progress.SendMessage(PBM_SETPOS, WPARAM(percent), 0); }

// Only raises the flag; printing stops when the job next looks at it, and the window stays open
// until then. The disabled button shows that the request was taken.
void CPrintingDlg::OnAbort() {
  SetPrintAborted(true);
  if (CWnd* button = GetDlgItem(IDC_PRINTING_ABORT)) button->EnableWindow(FALSE);
}

void CPrintingDlg::DrawPreview(CPage& page, const yvoImage::TYvoSize& shown) {
  if (m_drawnPreviews) {
    m_shown = shown;
    return;
  }
  Preview(page, shown, nullptr, QRect(), false);
}

// A null drawing falls back to the page's own preview, at the size last kept by DrawPreview.
void CPrintingDlg::ShowDrawnPage(CPage& page, const QImage& drawn, const QRect& area, bool mirrored) {
  Preview(page, m_shown, drawn.isNull() ? nullptr : &drawn, area, mirrored);
}

void CPrintingDlg::Preview(CPage& page, const yvoImage::TYvoSize& shown, const QImage* drawn,
                           const QRect& area, bool mirrored) {
  if (!m_preview.m_hWnd) return;
  RECT client{};
  m_preview.GetClientRect(&client);
  CClientDC dc(&m_preview);
  if (!dc.GetSafeHdc() || client.right <= 0 || client.bottom <= 0) return;
  try {
    CDC memory;
    CBitmap bitmap;
    if (!memory.CreateCompatibleDC(&dc) || !bitmap.CreateCompatibleBitmap(&dc, client.right, client.bottom))
      return;
    CBitmap* old = memory.SelectObject(&bitmap);
    memory.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
    // The margin is a fifteenth of each side in whole pixels: a client area of 150 by 120 gives 10
    // and 8, so the page gets the rectangle 10, 8, 140, 112.
    const RECT inner{client.right / 15, client.bottom / 15, client.right - client.right / 15,
                     client.bottom - client.bottom / 15};
    try {
      DisplayDevice device(memory.GetSafeHdc());
      if (drawn)
        RenderPagePreviewFromDrawing(device, inner, page, shown, *drawn, area, mirrored, nullptr);
      else
        RenderPagePreviewFramed(device, inner, page, shown, true, 0, nullptr);
    } catch (...) {
      // Locals are destroyed in reverse order, so the bitmap would go while still selected into
      // the memory DC, and GDI does not delete a selected bitmap. Hence the old one is put back
      // before rethrowing.
      memory.SelectObject(old);
      throw;
    }
    memory.Draw3dRect(&client, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    memory.SelectObject(old);
    // Detach passes ownership to the control; otherwise the local CBitmap would delete the handle
    // on leaving the block.
    m_preview.SetBitmap(HBITMAP(bitmap.Detach()));
    m_preview.Invalidate();
  } catch (...) {
    // The job goes on with the previous preview.
  }
}

void CPrintingDlg::CImageCtl::SetBitmap(HBITMAP bitmap) {
  // The previous handle is deleted first, since Attach would overwrite it and leak the bitmap.
  m_bitmap.DeleteObject();
  m_bitmap.Attach(bitmap);
}

void CPrintingDlg::CImageCtl::OnCtlPaint(CDC* dc, const RECT* client, const RECT*) {
  // Nothing is painted before the first preview has arrived.
  if (!m_bitmap.GetSafeHandle()) return;
  CDC memory;
  if (!memory.CreateCompatibleDC(dc)) return;
  CBitmap* old = memory.SelectObject(&m_bitmap);
  const CSize size = m_bitmap.GetSize();
  // Copied without scaling, as Preview makes the bitmap exactly as large as the client area.
  dc->BitBlt(client->left, client->top, size.cx, size.cy, &memory, 0, 0, SRCCOPY);
  memory.SelectObject(old);
}
