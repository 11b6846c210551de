/*
 * Brings a grid window to life, routes its messages and takes it down again. The constructor
 * prepares colours, font and wheel setting and sees that the window class is registered, so that
 * Create or CreateInPlaceOf can follow. From then on WindowProc hands messages to handlers, and
 * events go out through SendNotify, where FilterNotify decides before the owner hears of them.
 * Edit commands arrive by WM_COMMAND or OnCmdMsg and meet in OnCommandId. WM_DESTROY runs
 * OnDestroyGrid, which frees the cells while the window still exists; the destructor deletes what
 * is left.
 */
#include "controls/gridctrl.h"

#include <QWidget>
#include <cwchar>

#include "afx/resexception.h"
#include "afx/syscolor.h"
#include "registry/registry.h"

#ifndef CS_DBLCLKS
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u
#endif

namespace {
constexpr const char16_t* kClassName = u"wyrGridCtl";
constexpr UINT kSysColorChange = 0x0015;

// The system's message font, as the non-client metrics give it.
LOGFONT MessageFont() {
  // Zeroing the structure also zeroes lfFaceName, so the copy below, which brings no terminator,
  // still ends in one.
  LOGFONT font{};
  font.lfHeight = -12;
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  const std::u16string face = u"Segoe UI";
  std::copy(face.begin(), face.end(), font.lfFaceName);
  return font;
}

int ReadWheelLines() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Desktop", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return 3;
  BYTE buffer[256] = {};
  // One character of the zeroed buffer is held back, so the text ends in a zero even if the stored
  // value lacks one.
  DWORD size = sizeof(buffer) - sizeof(char16_t);
  DWORD type = 0;
  const LSTATUS status = RegQueryValueExW(key, u"WheelScrollLines", nullptr, &type, buffer, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return 3;
  const auto* text = (const char16_t*)buffer;
  // Parsed as an unsigned decimal number: 4294967295 (a page per notch) is held as -1.
  unsigned long long value = 0;
  // Stops at the first character that is not a digit, so an empty text gives 0. The mask keeps the
  // running value within 32 bits.
  for (size_t i = 0; i < sizeof(buffer) / 2 && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = (value * 10 + (text[i] - u'0')) & 0xFFFFFFFFull;
  return (int)(UINT)value;
}
}  // namespace

bool RegisterGridCtrlClass() {
  WNDCLASS wc{};
  // A class that is already registered counts as success, so each grid's constructor can call
  // this.
  if (GetClassInfo(AfxGetInstanceHandle(), kClassName, &wc)) return true;
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.hInstance = AfxGetInstanceHandle();
  wc.hCursor = (HCURSOR)IDC_ARROW;
  // Win32 takes a system colour's index plus one as a brush, which keeps index 0 apart from a null
  // brush.
  wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  return AfxRegisterClass(&wc) != FALSE;
}

// Worked out once, on the first call. Both sides are truncated and then made odd, which gives the
// box a middle pixel: base units of 10 by 20 give 12 by 12, raised to 13 by 13.
CSize CGridCtrl::BoxSize() {
  static const CSize size = [] {
    const LONG units = GetDialogBaseUnits();
    int width = (int)(1.2 * LOWORD(units));
    int height = (int)(0.6 * HIWORD(units));
    if (width % 2 == 0) ++width;
    if (height % 2 == 0) ++height;
    return CSize(width, height);
  }();
  return size;
}

CGridCtrl::CGridCtrl() {
  ResetDefaultColours();
  m_logFont = MessageFont();
  m_wheelLines = ReadWheelLines();
  if (!RegisterGridCtrlClass()) AfxThrowResourceException();
}

CGridCtrl::~CGridCtrl() {
  // Sends WM_DESTROY while this is still a CGridCtrl, so OnDestroyGrid can run. Overrides in
  // derived classes are no longer reached from here.
  if (m_hWnd && CWnd::FromHandlePermanent(m_hWnd) == this) DestroyWindow();
  *m_alive = false;
  ClearCells();
  // Flushing renders the copied data onto the clipboard, so it can still be pasted once its source
  // is gone.
  if (COleDataSource::IsOwnDataOnClipboard()) COleDataSource::FlushClipboard();
}

// Plain deletion without notifications or DestroyCell. After OnDestroyGrid there are no rows left
// and this does nothing.
void CGridCtrl::ClearCells() {
  for (auto& row : m_rows)
    for (CGridCell* cell : row) delete cell;
  m_rows.clear();
  m_rowInfo.clear();
}

BOOL CGridCtrl::CreateInPlaceOf(CWnd* dialog, UINT id, int columns, CString titles) {
  CRect place(0, 0, 0, 0);
  if (CWnd* placeholder = dialog->GetDlgItem(int(id))) {
    // Text and rectangle must be read before the placeholder is destroyed; destroying it also
    // frees the identifier for the grid.
    placeholder->GetWindowText(titles);
    placeholder->GetWindowRect(&place);
    dialog->ScreenToClient(&place);
    placeholder->DestroyWindow();
  }
  if (!Create(place, dialog, id, WS_CHILD | WS_TABSTOP | WS_VISIBLE | WS_BORDER)) return FALSE;
  SetColumnCount(columns);
  SetFixedRowCount(1);
  SetFixedColumnCount(1);
  const LONG units = GetDialogBaseUnits();
  // With base units of 8 by 16 the heading row is 18 high and the fixed column 13 wide.
  SetRowHeight(0, int(HIWORD(units) * 9 / 8));
  SetColumnWidth(0, int(LOWORD(units) * 6.5 / 4));
  // Titles "A|B" with four columns: column 1 gets "A" and column 2 gets "B". That leaves start at
  // 4, past the length of 3, so column 3 gets an empty title.
  for (int column = 1, start = 0; column < columns; ++column) {
    int end = titles.Find(u'|', start);
    if (end < 0) end = titles.GetLength();
    SetItemText(0, column, start <= titles.GetLength() ? titles.Mid(start, end - start).GetString() : u"");
    start = end + 1;
  }
  return TRUE;
}

BOOL CGridCtrl::Create(const RECT& rect, CWnd* parent, UINT id, DWORD style) {
  if (!CreateEx(0, kClassName, nullptr, style, rect, parent, id)) return FALSE;
  QWidget* widget = GetWidget();
  widget->setFocusPolicy(Qt::StrongFocus);
  // Qt otherwise reports mouse moves only while a button is down, and hovering over a divider
  // would go unnoticed.
  widget->setMouseTracking(true);
  widget->setAttribute(Qt::WA_OpaquePaintEvent);
  CreateScrollBars();
  ApplyFont(m_logFont);
  m_dropTarget.Register(this);
  if (TitleTips) m_titleTip.Create(this);
  Layout();
  return TRUE;
}

// The stored handle is tested on each call, so once the owner window is destroyed notifications go
// to the parent instead.
CWnd* CGridCtrl::GetOwner() const {
  if (m_owner && IsWindow(m_owner)) return CWnd::FromHandle(m_owner);
  return GetParent();
}

// An override that returns FALSE keeps the notification from the owner, and its result becomes
// SendNotify's return value.
BOOL CGridCtrl::FilterNotify(GridNotify*, LRESULT*) { return TRUE; }

LRESULT CGridCtrl::SendNotify(UINT code, int row, int col, int otherRow, int otherCol) {
  if (!m_hWnd) return 0;
  // Lives on the stack for the length of a synchronous send, so a receiver must not keep the
  // pointer.
  GridNotify notify{{m_hWnd, (UINT_PTR)GetDlgCtrlID(), code}, row, col, otherRow, otherCol};
  LRESULT result = 0;
  if (!FilterNotify(&notify, &result)) return result;
  CWnd* owner = GetOwner();
  if (!owner || !owner->GetSafeHwnd()) return 0;
  return owner->SendMessage(WM_NOTIFY, (WPARAM)GetDlgCtrlID(), (LPARAM)&notify);
}

// Checks against the rows actually stored, not GetRowCount(), so callers must be ready for null.
CGridCell* CGridCtrl::GetCell(int row, int col) const {
  if (row < 0 || col < 0 || row >= (int)m_rows.size() || col >= GetColumnCount()) return nullptr;
  return m_rows[(size_t)row][(size_t)col];
}

bool CGridCtrl::IsValid(const GridCellID& cell) const {
  return cell.row >= 0 && cell.col >= 0 && cell.row < GetRowCount() && cell.col < GetColumnCount();
}

bool CGridCtrl::IsValid(const GridCellRange& r) const {
  return r.minRow >= 0 && r.minCol >= 0 && r.maxRow >= 0 && r.maxCol >= 0 && r.maxRow < GetRowCount() &&
         r.maxCol < GetColumnCount() && r.minRow <= r.maxRow && r.minCol <= r.maxCol;
}

void CGridCtrl::OnDestroyGrid() {
  AllowDraw = false;
  // The editor is ended first, while its cell still exists.
  EndFocusEditor();
  KillTimer(GRID_AUTOSCROLL_TIMER);
  for (int row = 0; row < (int)m_rows.size(); ++row) {
    if (m_hWnd) SendNotify(GVN_REMOVINGROW, row, -1);
    OnRemovingRow(row);
    for (int col = 0; col < (int)m_rows[(size_t)row].size(); ++col) {
      DestroyCell(m_rows[(size_t)row][(size_t)col], row, col);
      // Rows keep their numbers until the loop ends, so a handler may still ask for an earlier
      // cell; the cleared slot makes GetCell answer null instead of a dangling pointer.
      m_rows[(size_t)row][(size_t)col] = nullptr;
    }
  }
  m_rows.clear();
  m_rowInfo.clear();
  m_selectedCells.clear();
  m_selectedRows.clear();
  m_focus = GridCellID();
  m_dropTarget.Revoke();
  if (m_titleTip.GetSafeHwnd()) m_titleTip.DestroyWindow();
}

LRESULT CGridCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      // Claims the background as erased, in line with the opaque paint attribute set in Create;
      // painting has to cover the whole area.
      return TRUE;
    case WM_SIZE: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      OnSize();
      return result;
    }
    case WM_VSCROLL:
      OnVScroll(LOWORD(wParam));
      return 0;
    case WM_HSCROLL:
      OnHScroll(LOWORD(wParam));
      return 0;
    case WM_SETFONT:
      OnSetFont((HFONT)wParam);
      return 0;
    case WM_GETFONT:
      return (LRESULT)m_font.GetSafeHandle();
    case kSysColorChange:
      CWnd::WindowProc(message, wParam, lParam);
      ResetDefaultColours();
      Invalidate();
      return 0;
    case WM_ENABLE: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      Invalidate(FALSE);
      return result;
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      // GetKeyState is negative while a key is down, so Ctrl+Tab is left to the dialog for moving
      // between controls.
      if (HandleTabKey && GetKeyState(VK_CONTROL) >= 0) code |= DLGC_WANTTAB;
      return code;
    }
    case WM_LBUTTONDOWN:
      OnLButtonDown((UINT)wParam, CPoint(lParam));
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp((UINT)wParam, CPoint(lParam));
      return 0;
    case WM_LBUTTONDBLCLK:
      OnLButtonDblClk((UINT)wParam, CPoint(lParam));
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove((UINT)wParam, CPoint(lParam));
      return 0;
    case WM_MOUSEWHEEL:
      // The cast to short keeps the sign: a notch of -120 would otherwise arrive as 65416.
      return OnMouseWheel(LOWORD(wParam), (short)HIWORD(wParam), CPoint(lParam));
    case WM_TIMER:
      OnTimer((UINT_PTR)wParam);
      return 0;
    case WM_CAPTURECHANGED:
      OnCaptureChanged(CWnd::FromHandle((HWND)lParam));
      return 0;
    case WM_KEYDOWN:
      OnKeyDown((UINT)wParam, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_CHAR:
      OnChar((UINT)wParam, LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
      if (IsValid(m_focus)) InvalidateCellNoErase(m_focus.row, m_focus.col);
      return result;
    }
    case WM_SETCURSOR:
      if (m_mouseMode == 6)
        SetCursor(LoadCursor(nullptr, IDC_SIZENS));
      else if (m_mouseMode == 8)
        SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
      else
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
      return TRUE;
    case WM_NOTIFY: {
      auto* header = (NMHDR*)lParam;
      // Both code and identifier must match, since only the grid's own editor is known to send a
      // GridDispInfo here.
      if (header && header->code == GVN_ENDLABELEDIT && header->idFrom == GRID_EDITOR_ID)
        return OnEndInPlaceEdit((GridDispInfo*)lParam);
      return CWnd::WindowProc(message, wParam, lParam);
    }
    case WM_COMMAND:
      // Zero in both places marks a menu command; a control's notification carries its window
      // handle in lParam.
      if (HIWORD(wParam) == 0 && lParam == 0 && OnCommandId(LOWORD(wParam))) return 0;
      return CWnd::WindowProc(message, wParam, lParam);
    case WM_DESTROY:
      // Must come before the base class handles the message, as the cleanup still sends
      // notifications from this window.
      OnDestroyGrid();
      return CWnd::WindowProc(message, wParam, lParam);
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}

BOOL CGridCtrl::OnCommandId(UINT id) {
  switch (id) {
    case ID_EDIT_COPY:
      OnEditCopy();
      return TRUE;
    case ID_EDIT_CUT:
      OnEditCut();
      return TRUE;
    case ID_EDIT_PASTE:
      OnEditPaste();
      return TRUE;
    case ID_EDIT_SELECT_ALL:
      OnEditSelectAll();
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CGridCtrl::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (nCode == (int)CN_UPDATE_COMMAND_UI && pExtra) {
    auto* ui = (CCmdUI*)pExtra;
    switch (nID) {
      case ID_EDIT_COPY:
        OnUpdateEditCopy(ui);
        return TRUE;
      case ID_EDIT_CUT:
        OnUpdateEditCut(ui);
        return TRUE;
      case ID_EDIT_PASTE:
        OnUpdateEditPaste(ui);
        return TRUE;
      case ID_EDIT_SELECT_ALL:
        ui->Enable(AllowSelection);
        return TRUE;
      default:
        break;
    }
  } else if (nCode == CN_COMMAND && !pHandlerInfo && OnCommandId(nID)) {
    return TRUE;
  }
  return CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}
