// Printing the grid: scaled so that its full width fills the page, headings repeated on every
// page, a header with the titles and a footer with the page number and the time.
#include <ctime>

#include "controls/gridctrl.h"
#include "print/printerdc.h"
#include "print/printinfo.h"
#include "win32/resources.h"

namespace {

constexpr UINT kAppTitleId = 57344;

CSize DeviceResolution(CDC* dc) {
  if (auto* printer = dynamic_cast<CPrinterDC*>(dc))
    return CSize(printer->PrinterCaps(HORZRES), printer->PrinterCaps(VERTRES));
  return CSize(dc->GetDeviceCaps(HORZRES), dc->GetDeviceCaps(VERTRES));
}

// Applies to printer contexts only; another kind of context keeps its own mapping. The mapping
// mode has to be set first, because the fixed modes ignore window and viewport extents.
void SetScale(CDC* dc, CSize window, CSize viewport) {
  if (auto* printer = dynamic_cast<CPrinterDC*>(dc)) {
    printer->SetMapMode(MM_ANISOTROPIC);
    printer->SetWindowExt(window.cx, window.cy);
    printer->SetViewportExt(viewport.cx, viewport.cy);
  }
}

// Makes bold a bold copy of font and selects it for transparent text; answers the font it
// replaced.
CFont* SelectBold(CDC* dc, CFont& font, CFont& bold) {
  LOGFONT log{};
  font.GetLogFont(&log);
  log.lfWeight = FW_BOLD;
  bold.CreateFontIndirect(&log);
  // bold is now in use by dc, so the caller has to select the returned font back before bold goes
  // out of scope.
  CFont* old = dc->SelectObject(&bold);
  dc->SetBkMode(TRANSPARENT);
  return old;
}

// The grid lines of one printed row, height high at y in a grid width wide: the line under it
// (and over it, for the grid's first row) and the column lines, which start at linesTop.
void PrintRowLines(CDC* dc, const CGridCtrl& grid, int row, int y, int height, int width, int linesTop) {
  if (grid.GridLines & 1) {
    if (row == 0) {
      dc->MoveTo(0, y);
      dc->LineTo(width, y);
    }
    dc->MoveTo(0, y + height - 1);
    dc->LineTo(width, y + height - 1);
  }
  if (grid.GridLines & 2) {
    int lineX = 0;
    dc->MoveTo(0, linesTop);
    dc->LineTo(0, y + height);
    // A line takes the last pixel of its column: widths 50 and 30 give lines at x 0, 49 and 79.
    // LineTo leaves out its end point, so a line to y + height stops at y + height - 1.
    for (int col = 0; col < grid.GetColumnCount(); ++col) {
      lineX += grid.GetColumnWidth(col);
      dc->MoveTo(lineX - 1, linesTop);
      dc->LineTo(lineX - 1, y + height);
    }
  }
}

}  // namespace

// Finds the first row of each page by adding up row heights until m_printRowSpace is exceeded; the
// result is empty when there are only fixed rows. With one fixed row, a space of 100 and rows 1 to
// 5 of heights 40, 40, 40, 150 and 20, pages start at rows 1, 3, 4 and 5. OnBeginPrinting counts
// these entries and OnPrint looks its page up in them, so row heights must not change in between.
std::vector<int> CGridCtrl::PrintPageStarts() const {
  std::vector<int> starts;
  if (GetRowCount() <= m_fixedRows) return starts;
  starts.push_back(m_fixedRows);
  int sum = 0;
  for (int row = m_fixedRows; row < GetRowCount(); ++row) {
    sum += GetRowHeight(row);
    // The second test keeps a row that already opens a page from being entered twice, as when it
    // is itself higher than the space.
    if (sum > m_printRowSpace && row != starts.back()) {
      starts.push_back(row);
      sum = GetRowHeight(row);
    }
    // A row taller than the page has a page of its own; the next row starts another.
    if (sum > m_printRowSpace && row + 1 < GetRowCount()) {
      starts.push_back(row + 1);
      sum = 0;
    }
  }
  return starts;
}

// Works out the page in the grid's own units, sets the page range and returns the page count, or 0
// when there is nothing to print. OnPrint relies on the font and sizes stored here, so this has to
// run first.
int CGridCtrl::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
  if (!dc || !info || GetRowCount() == m_fixedRows || !m_hWnd) return 0;
  m_printFont.DeleteObject();
  m_printFont.CreateFont(-9, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 2, 1, 0, 0, u"Times New Roman");
  CFont* old = dc->SelectObject(&m_printFont);
  const CSize extent = dc->GetTextExtent(CString(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSATUVWXYZ"));
  m_printCharWidth = extent.cx / 52;
  m_printCharHeight = extent.cy;
  m_printerResolution = DeviceResolution(dc);
  // Four character widths of margin are added on each side, and the height follows the device's
  // proportions. A page 800 wide on a device of 2400 by 3300 pixels is 800 * 3300 / 2400 = 1100
  // high.
  m_printPageWidth = GetVirtualWidth() + 8 * m_printCharWidth;
  m_printPageHeight =
      MulDiv(m_printPageWidth, m_printerResolution.cy, std::max(1, (int)m_printerResolution.cx));
  // The six character heights are two for the header, one below it, one above the footer and two
  // for the footer. With a page height of 1100, characters 15 high and headings of 30, the rows
  // get 1100 - 90 - 30 = 980. PrintPageStarts reads this value, so it must be set before pages are
  // counted.
  m_printRowSpace = m_printPageHeight - (6 * m_printCharHeight + GetFixedRowHeight());
  const int pages = (int)PrintPageStarts().size();
  info->SetMaxPage((UINT)pages);
  info->m_nCurPage = 1;
  if (old) dc->SelectObject(old);
  return pages;
}

void CGridCtrl::OnEndPrinting(CDC*, CPrintInfo*) { m_printFont.DeleteObject(); }

// Prints one page, moving the window origin before each part so that header, headings, rows and
// footer can each draw from y 0.
void CGridCtrl::OnPrint(CDC* dc, CPrintInfo* info) {
  if (!dc || !info || !m_printFont.GetSafeHandle()) return;
  m_printing = true;
  CFont* old = dc->SelectObject(&m_printFont);
  SetScale(dc, CSize(m_printPageWidth, m_printPageHeight), m_printerResolution);
  const int left = -4 * m_printCharWidth;
  dc->SetWindowOrg(left, 0);
  info->m_rectDraw.SetRect(0, 0, m_printPageWidth - 8 * m_printCharWidth, 2 * m_printCharHeight);
  PrintHeader(dc, info);
  int top = 3 * m_printCharHeight;
  dc->SetWindowOrg(left, -top);
  info->m_rectDraw.bottom = GetFixedRowHeight();
  PrintColumnHeadings(dc, info);
  top += GetFixedRowHeight();
  dc->SetWindowOrg(left, -top);

  const std::vector<int> starts = PrintPageStarts();
  const size_t page = info->m_nCurPage - 1;
  if (page < starts.size()) {
    const int first = starts[page];
    const int end = page + 1 < starts.size() ? starts[page + 1] : GetRowCount();
    const int width = GetVirtualWidth();
    int y = 0;
    // A row taller than the page prints clipped to the page rather than not at all.
    const int saved = dc->SaveDC();
    dc->IntersectClipRect(0, 0, width + 1, m_printRowSpace);
    for (int row = first; row < end; ++row) {
      const int height = GetRowHeight(row);
      if (height == 0) continue;
      int x = 0;
      for (int col = 0; col < GetColumnCount(); ++col) {
        const int w = GetColumnWidth(col);
        if (w == 0) continue;
        CRect rect(x, y, x + w, y + height);
        if (GridLines & 1) rect.bottom -= 1;
        if (GridLines & 2) rect.right -= 1;
        if (!rect.IsRectEmpty()) DrawCell(dc, row, col, rect);
        x += w;
      }
      // Below the page's first row, the column lines close the gap the line above leaves.
      PrintRowLines(dc, *this, row, y, height, width, row == first ? y : y - 1);
      y += height;
    }
    // Lifts the clipping to the row area, which would otherwise cut off the footer.
    dc->RestoreDC(saved);
  }
  info->m_rectDraw.SetRect(0, 0, m_printPageWidth - 8 * m_printCharWidth, 2 * m_printCharHeight);
  dc->SetWindowOrg(left, 2 * m_printCharHeight - m_printPageHeight);
  PrintFooter(dc, info);
  dc->SetWindowOrg(0, 0);
  if (old) dc->SelectObject(old);
  m_printing = false;
}

void CGridCtrl::PrintColumnHeadings(CDC* dc, CPrintInfo*) {
  CFont* old = dc->SelectObject(&m_printFont);
  const int width = GetVirtualWidth();
  int y = 0;
  for (int row = 0; row < m_fixedRows; ++row) {
    const int height = GetRowHeight(row);
    if (height == 0) continue;
    int x = 0;
    for (int col = 0; col < GetColumnCount(); ++col) {
      const int w = GetColumnWidth(col);
      if (w == 0) continue;
      DrawFixedCell(dc, row, col, CRect(x, y, x + w - 1, y + height - 1));
      x += w;
    }
    PrintRowLines(dc, *this, row, y, height, width, y);
    y += height;
  }
  if (old) dc->SelectObject(old);
}

void CGridCtrl::PrintHeader(CDC* dc, CPrintInfo* info) {
  CFont boldFont;
  CFont* old = SelectBold(dc, m_printFont, boldFont);
  CRect rect = info->m_rectDraw;
  char16_t title[256] = {};
  // The application name is used only if the string resource cannot be loaded. At most 255 units
  // are copied, so the zeroed buffer keeps its terminator.
  if (!LoadString(AfxGetInstanceHandle(), kAppTitleId, title, 256) && AfxGetAppName())
    std::char_traits<char16_t>::copy(
        title, AfxGetAppName(), std::min<size_t>(255, std::char_traits<char16_t>::length(AfxGetAppName())));
  dc->DrawText(CString(title), &rect, DT_RIGHT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  for (CWnd* ancestor = GetParent(); ancestor; ancestor = ancestor->GetParent()) {
    const CString text = ancestor->GetWindowTextString();
    if (text.IsEmpty()) continue;
    dc->DrawText(text, &rect, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    break;
  }
  CPen black(PS_SOLID, 1, RGB(0, 0, 0));
  CPen* oldPen = dc->SelectObject(&black);
  dc->MoveTo(rect.left, rect.bottom);
  dc->LineTo(rect.right, rect.bottom);
  dc->SelectObject(oldPen);
  if (old) dc->SelectObject(old);
}

void CGridCtrl::PrintFooter(CDC* dc, CPrintInfo* info) {
  CRect rect = info->m_rectDraw;
  dc->MoveTo(rect.left, rect.top);
  dc->LineTo(rect.right, rect.top);
  CFont boldFont;
  CFont* old = SelectBold(dc, m_printFont, boldFont);
  rect.OffsetRect(0, m_printCharHeight / 2);
  CString page;
  page.Format(u"Page %d of %d", (int)info->m_nCurPage, (int)info->GetMaxPage());
  dc->DrawText(page, &rect, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOCLIP | DT_NOPREFIX);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) _com_issue_error(E_INVALIDARG);
  char buffer[129] = {};
  // strftime returns 0 when the text does not fit, and the buffer's contents are then undefined,
  // so an empty text is drawn instead.
  const size_t length = std::strftime(buffer, 128, "%c", &local);
  dc->DrawText(CString(length ? buffer : ""), &rect,
               DT_RIGHT | DT_SINGLELINE | DT_VCENTER | DT_NOCLIP | DT_NOPREFIX);
  if (old) dc->SelectObject(old);
}
