/*
 * Runs the dialog that sets a bitmap's transparency, trying each choice on a copy before touching
 * the bitmap. MakePreview builds two things from the source: a full-size copy that receives the
 * masks and is painted, and a packed bitmap scaled to the preview rectangle from which clicked
 * colours are read. The click, reset and file handlers change the copy and record a mode, and OnOK
 * repeats the recorded choice on the source. The image mask dialog is reached through a
 * replaceable runner function. Failed engine calls checked with Check are thrown as OLE
 * exceptions.
 */
#include "controls/bitmapmaskdlg.h"

#include <cstring>

#include "afx/afxexception.h"
#include "afx/afxwin.h"
#include "afx/waitcursor.h"
#include "controls/memdc.h"
#include "core/utilities.h"

using namespace yvoImage;

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

const DialogTemplate kBitmapMaskTemplate{
    IDD_BITMAP_MASK,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    0,
    248,
    174,
    u"Set Bitmap Mask",
    u"MS Shell Dlg",
    8,
    {
        {u"BUTTON", u"OK", IDOK, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 191, 7, 50, 14},
        {u"BUTTON", u"Cancel", IDCANCEL, kChild | WS_TABSTOP, 191, 24, 50, 14},
        {u"STATIC", u"Click on the bitmap to pick color for transparency mask", 0xFFFF, kChild | SS_LEFT, 7,
         7, 177, 8},
        {u"yvoOwnerCtl", nullptr, IDC_BITMAP_MASK_VIEW, kChild | WS_BORDER, 7, 19, 177, 148},
        {u"BUTTON", u"&Reset", IDC_BITMAP_MASK_RESET, kChild | WS_TABSTOP, 191, 49, 50, 14},
        {u"BUTTON", u"From &file ...", IDC_BITMAP_MASK_FILE, kChild | WS_TABSTOP, 191, 66, 50, 14},
    }};
const DialogTemplateRegistrar g_bitmapMaskTemplates({&kBitmapMaskTemplate});

// Keeping the runner inside a function makes it ready on first use, even if it is installed while
// other globals are still being set up.
ImageMaskDialogRunner& Runner() {
  static ImageMaskDialogRunner runner;
  return runner;
}

// A COLORREF holds red in its lowest byte, then green, then blue.
BYTE Red(COLORREF colour) { return (BYTE)(colour & 0xFF); }
BYTE Green(COLORREF colour) { return (BYTE)((colour >> 8) & 0xFF); }
BYTE Blue(COLORREF colour) { return (BYTE)((colour >> 16) & 0xFF); }

void Check(HRESULT hr) {
  if (FAILED(hr)) AfxThrowOleException(hr);
}

HRESULT NewRaster(CComPtr<IRaster>& raster) {
  return CoCreateInstance(CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(), (void**)&raster);
}

// A bottom-up 24-bit packed bitmap of the raster's pixels, as the engine's device context shows
// them.
bool PackRaster(IRaster* raster, std::vector<BYTE>& dib) {
  LONG width = 0, height = 0;
  if (FAILED(raster->get_Width(&width)) || FAILED(raster->get_Height(&height)) || width <= 0 || height <= 0)
    return false;
  HDC dc = nullptr;
  if (FAILED(raster->GetDC(&dc)) || !dc) return false;
  // Rounds the row up to 4 bytes: 5 pixels need 15 and get 16.
  const size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
  dib.assign(sizeof(BITMAPINFOHEADER) + stride * (size_t)height, 0);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = (DWORD)(stride * (size_t)height);
  std::memcpy(dib.data(), &header, sizeof header);
  for (LONG y = 0; y < height; ++y) {
    // The device context counts rows from the top, the packed bitmap from the bottom, so y = 0
    // goes to the last row.
    BYTE* row = dib.data() + sizeof header + stride * (size_t)(height - 1 - y);
    for (LONG x = 0; x < width; ++x) {
      const COLORREF colour = GetPixel(dc, x, y);
      row[3 * x] = Blue(colour);
      row[3 * x + 1] = Green(colour);
      row[3 * x + 2] = Red(colour);
    }
  }
  // Pairs with the GetDC above; there is no way out of the function between the two.
  raster->ReleaseDC(dc);
  return true;
}

}  // namespace

void SetImageMaskDialogRunner(ImageMaskDialogRunner runner) { Runner() = std::move(runner); }

INT_PTR RunImageMaskDialog(IRaster* current, CWnd* parent, CComPtr<IRaster>& mask) {
  // An empty std::function would throw when called, so a missing runner is answered as a cancel.
  if (!Runner()) return IDCANCEL;
  return Runner()(current, parent, mask);
}

bool PackedDibPixel(const std::vector<BYTE>& dib, int x, int y, COLORREF* colour) {
  BITMAPINFOHEADER header{};
  if (dib.size() < sizeof header) return false;
  // Copied out because a byte vector promises no alignment for the header's fields.
  std::memcpy(&header, dib.data(), sizeof header);
  if (header.biSize < sizeof header || header.biWidth <= 0 || header.biHeight <= 0) return false;
  if (x < 0 || y < 0 || x >= header.biWidth || y >= header.biHeight) return false;
  // Counts the palette entries, 4 bytes each, that sit between header and pixels. When biClrUsed
  // is 0, the low depths have a full palette, such as 16 entries at 4 bits.
  size_t colours = header.biClrUsed;
  if (colours == 0 && header.biBitCount <= 8)
    colours = header.biBitCount == 1 ? 2 : header.biBitCount == 4 ? 16 : header.biBitCount == 8 ? 256 : 0;
  const int bits =
      header.biBitCount == 1 || header.biBitCount == 4 || header.biBitCount == 8 ? header.biBitCount : 24;
  const uint64_t stride = ((uint64_t)bits * (uint64_t)header.biWidth / 8 + 3) & ~(uint64_t)3;
  // Rows are stored bottom-up. In a 5 by 4 picture with 24 bits and no palette, the pixel at (1,
  // 0) lies in stored row 3, at byte 40 + 3 * 16 + 3 = 91.
  const uint64_t row = (uint64_t)(header.biHeight - y - 1);
  // The pixel is read as blue, green, red as the preview bits are 24-bit; other depths keep the
  // row arithmetic but are never produced here.
  const uint64_t at = header.biSize + colours * 4 + row * stride + 3 * (uint64_t)x;
  // The header's sizes are not proof that the pixels are there, so all three bytes are checked
  // against the block.
  if (at + 3 > dib.size()) return false;
  *colour = RGB(dib[(size_t)at + 2], dib[(size_t)at + 1], dib[(size_t)at]);
  return true;
}

BEGIN_MESSAGE_MAP(CBitmapMaskDlg, CDialog)
ON_BN_CLICKED(IDC_BITMAP_MASK_RESET, OnReset)
ON_BN_CLICKED(IDC_BITMAP_MASK_FILE, OnFromFile)
END_MESSAGE_MAP()

CBitmapMaskDlg::CBitmapMaskDlg(IRaster* source, CWnd* parent)
    : CDialog(IDD_BITMAP_MASK, parent), m_source(source) {
  // The template contains a control of this window class, so the class has to exist before the
  // dialog is created.
  RegisterOwnerCtlClass();
}

CBitmapMaskDlg::~CBitmapMaskDlg() = default;

BOOL CBitmapMaskDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Has to precede MakePreview, which measures the view's client area.
  m_view.SubclassDlgItem(IDC_BITMAP_MASK_VIEW, this);
  if (!m_source || !MakePreview()) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  return TRUE;
}

bool CBitmapMaskDlg::MakePreview() {
  CRect client;
  m_view.GetClientRect(&client);
  // Leaves a margin of a twentieth on each side: a width of 300 loses 15 left and right and keeps
  // 270.
  client.DeflateRect(client.Width() / 20, client.Height() / 20);
  LONG width = 0, height = 0;
  Check(m_source->get_Width(&width));
  Check(m_source->get_Height(&height));
  const FitRect fit =
      FitCentered(FitRect{client.left, client.top, client.Width(), client.Height()}, width, height);
  m_previewRect = CRect(fit.left, fit.top, fit.left + fit.width, fit.top + fit.height);

  HRESULT hr = NewRaster(m_preview);
  // These two results mean there is no usable raster and end the dialog quietly; other failures
  // are thrown by the next line.
  if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !m_preview)) return false;
  Check(hr);
  if (FAILED(m_preview->CopyFrom(m_source))) return false;

  // Only the scratch copy is scaled. m_preview keeps the source's size.
  CComPtr<IRaster> scratch;
  if (FAILED(NewRaster(scratch)) || !scratch || FAILED(scratch->CopyFrom(m_source))) return false;
  // Scaling to exactly the preview rectangle lets a click's offset in it serve directly as a pixel
  // position.
  Check(scratch->ResampleDraft(m_previewRect.Width(), m_previewRect.Height(), 24));
  // The bits are taken once, before any mask is tried, so later picks still read the unmasked
  // colours.
  return PackRaster(scratch, m_previewBits);
}

void CBitmapMaskDlg::Changed(int mode) {
  m_mode = mode;
  m_view.Invalidate();
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(TRUE);
}

void CBitmapMaskDlg::OnCtlPaint(COwnerCtl*, CDC* dc, const RECT*, const RECT* update) {
  CMemDC memory(dc, update);
  memory.FillSolidRect(update, RGB(255, 255, 255));
  // Transparent parts of the preview show this hatch.
  CPen pen;
  pen.CreatePen(PS_SOLID, 1, RGB(192, 192, 192));
  CPen* old = memory.SelectObject(&pen);
  const CRect& r = m_previewRect;
  // Draws diagonals 8 pixels apart together with their mirror images, clipped to the rectangle.
  // Starting at minus the height includes those that enter through the left edge. For a 40 by 20
  // rectangle at the origin, d = -12 runs from (0, 12) to (8, 20), and its mirror from (0, 8) to
  // (8, 0).
  for (int d = -r.Height(); d < r.Width(); d += 8) {
    const int x0 = std::max(r.left + d, (int)r.left), y0 = r.top + (x0 - r.left - d);
    const int x1 = std::min(r.left + d + r.Height(), (int)r.right), y1 = r.top + (x1 - r.left - d);
    memory.MoveTo(x0, y0);
    memory.LineTo(x1, y1);
    memory.MoveTo(x0, r.bottom - (y0 - r.top));
    memory.LineTo(x1, r.bottom - (y1 - r.top));
  }
  // The pen must be out of the device context before it is destroyed at the end of the function.
  memory.SelectObject(old);
  if (m_preview) {
    LONG width = 0, height = 0;
    HDC source = nullptr;
    if (SUCCEEDED(m_preview->get_Width(&width)) && SUCCEEDED(m_preview->get_Height(&height)) &&
        SUCCEEDED(m_preview->GetDC(&source)) && source) {
      StretchBlt(memory.GetSafeHdc(), r.left, r.top, r.Width(), r.Height(), source, 0, 0, width, height,
                 SRCCOPY);
      m_preview->ReleaseDC(source);
    }
  }
  memory.CopyToTarget();
}

void CBitmapMaskDlg::OnCtlLButtonDown(COwnerCtl*, UINT, int x, int y) {
  // Clicks in the margin are ignored. PtInRect leaves out the right and bottom edges, so the
  // offsets stay below the width and height.
  if (!m_previewRect.PtInRect(CPoint(x, y))) return;
  COLORREF colour = 0;
  if (!PackedDibPixel(m_previewBits, x - m_previewRect.left, y - m_previewRect.top, &colour)) return;
  m_picked = colour;
  m_mode = kColour;
  {
    CWaitCursor wait;
    Check(m_preview->SetTransparentColor(colour));
  }
  Changed(kColour);
}

void CBitmapMaskDlg::OnReset() {
  // m_fileMask is left alone, so the next "From file" still opens with the mask chosen earlier.
  m_mode = kReset;
  Check(m_preview->ClearMask());
  Changed(kReset);
}

void CBitmapMaskDlg::OnFromFile() {
  // Starts as the present mask, so a runner that returns IDOK without touching it keeps that mask.
  // Anything but IDOK leaves mode and preview as they were.
  CComPtr<IRaster> mask = m_fileMask;
  if (RunImageMaskDialog(m_fileMask, this, mask) != IDOK) return;
  m_fileMask = mask;
  {
    CWaitCursor wait;
    if (m_fileMask)
      Check(m_preview->SetMask(m_fileMask));
    else
      Check(m_preview->ClearMask());
  }
  Changed(kFile);
}

void CBitmapMaskDlg::OnOK() {
  // Only the last choice counts: picking a colour and then resetting just clears the mask. With no
  // choice made, the source is not touched.
  switch (m_mode) {
    case kColour: {
      CWaitCursor wait;
      Check(m_source->SetTransparentColor(m_picked));
      break;
    }
    case kFile: {
      CWaitCursor wait;
      if (m_fileMask)
        Check(m_source->SetMask(m_fileMask));
      else
        Check(m_source->ClearMask());
      break;
    }
    case kReset:
      Check(m_source->ClearMask());
      break;
    default:
      break;
  }
  // Not reached when a Check above throws, so the dialog stays open if the bitmap refuses the
  // mask.
  EndDialog(IDOK);
}
