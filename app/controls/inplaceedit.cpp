/*
 * Edits one grid cell in a small edit box laid over it and reports the outcome to the grid. The
 * base class creates the box, applies the key that opened it and decides which keys end the edit;
 * the text, date and currency editors supply ResultText, which turns the typed text into the
 * cell's text or refuses it. Ending keys, loss of focus and destruction all lead to Finish, which
 * notifies the grid once, guarded by m_finished, and then posts WM_CLOSE. The object deletes
 * itself after its window is gone, so it must be created with new.
 */
#include "controls/inplaceedit.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLineEdit>

#include "afx/keystate.h"
#include "afx/oledata.h"
#include "afx/qtbridge.h"
#include "controls/gridctrl.h"
#include "core/dateutils.h"

namespace {
// Shown in the box where the cell's text has a carriage return; ResultText turns it back.
constexpr char16_t kPilcrow = 0x00B6;

// An editor's result for a typed value: nothing typed stays empty; anything else must parse
// and comes back in the value's own format.
template <class Value, class Parse, class Format>
bool Reformatted(const CString& typed, CString& text, Parse parse, Format format) {
  if (typed.IsEmpty()) {
    text.Empty();
    return true;
  }
  const Value value = parse(typed);
  if (value.GetStatus() != Value::valid) return false;
  text = format(value);
  return true;
}

}  // namespace

// Called from the bodies of the derived constructors, after m_initial is set, because the first
// key and a change of focus already reach the virtual methods and can lead to Finish.
bool CInPlaceEditBase::CreateEditor(CWnd* parent, const RECT& rect, DWORD style, UINT id,
                                    const CString& text) {
  m_cellRect = rect;
  m_grid = parent ? parent->GetSafeHwnd() : nullptr;
  // An editor opened by a click lets left and right move the caret; one opened by a key ends on
  // them until a character is typed.
  m_exitOnArrows = m_firstKey != VK_LBUTTON;
  if (!Create(style | WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, rect, parent, id)) return false;
  if (HFONT font = (HFONT)::SendMessage(m_grid, WM_GETFONT, 0, 0))
    SetFont((CFont*)CGdiObject::FromHandle(font));
  if (auto* edit = qobject_cast<QLineEdit*>(GetWidget())) {
    edit->setAlignment((style & ES_RIGHT)    ? Qt::AlignRight | Qt::AlignVCenter
                       : (style & ES_CENTER) ? Qt::AlignHCenter | Qt::AlignVCenter
                                             : Qt::AlignLeft | Qt::AlignVCenter);
    edit->setFrame(false);
  }
  SetWindowText(text);
  SetFocus();
  PlaceCaret(m_firstKey);
  return true;
}

// Applies the key that opened the editor. Navigation keys, Tab, Space and a click select
// everything, Return puts the caret at the end, and Backspace deletes the last character. Another
// key replaces the content: with 120 in the box, a 5 is sent as WM_CHAR over the full selection
// and leaves 5.
void CInPlaceEditBase::PlaceCaret(UINT key) {
  const int length = GetWindowTextLength();
  if (key == VK_LBUTTON || key == VK_TAB || key == 10 || key == VK_SPACE ||
      (key >= VK_PRIOR && key <= VK_DOWN) || key == 0) {
    SetSel(0, -1);
  } else if (key == VK_BACK) {
    SetSel(length, length);
    SendMessage(WM_CHAR, VK_BACK);
  } else if (key == VK_RETURN) {
    SetSel(length, length);
  } else {
    SetSel(0, -1);
    SendMessage(WM_CHAR, key);
  }
}

bool CInPlaceEditBase::FilterChar(UINT) { return true; }

void CInPlaceEditBase::EndWith(UINT key) {
  // The key must be stored first: SetFocus sends WM_KILLFOCUS before it returns, and that handler
  // calls Finish, which reports m_endKey.
  m_endKey = key;
  if (m_grid && IsWindow(m_grid)) ::SetFocus(m_grid);
  // The grid may not take the focus (hidden, or in a window that is not active): end anyway.
  if (!m_finished) Finish();
}

BOOL CInPlaceEditBase::PreTranslateMessage(MSG* msg) {
  // No menu mnemonic may fire while a cell is edited.
  if (msg->message == WM_SYSCHAR) return TRUE;
  return CEdit::PreTranslateMessage(msg);
}

void CInPlaceEditBase::Finish() {
  if (m_finished) return;
  CString text;
  if (!ResultText(text)) {
    // The text is refused: the cell keeps what it had.
    MessageBeep(MB_OK);
    text = m_initial;
  }
  // Set before the notification, because the grid may move the focus or destroy the window while
  // handling it, which would lead back here.
  m_finished = true;
  GridDispInfo info{};
  info.hdr = NMHDR{m_hWnd, (UINT_PTR)GetDlgCtrlID(), GVN_ENDLABELEDIT};
  info.item.row = m_row;
  info.item.col = m_col;
  info.item.text = text;
  info.item.textAbsent = 0;
  info.item.mask = GVIF_TEXT | GVIF_PARAM;
  info.item.param = m_endKey;
  // After SendMessage only this copy of the handle is used, as the grid may have destroyed the
  // window and with it this object. WM_CLOSE is posted, not sent, so that the message handler now
  // running can finish first.
  const HWND self = m_hWnd;
  if (m_grid && IsWindow(m_grid)) ::SendMessage(m_grid, WM_NOTIFY, (WPARAM)GetDlgCtrlID(), (LPARAM)&info);
  if (self && IsWindow(self)) ::PostMessage(self, WM_CLOSE, 0, 0);
}

void CInPlaceEditBase::PostNcDestroy() { delete this; }

LRESULT CInPlaceEditBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETDLGCODE:
      // Without this a dialog would keep Tab, Return, Escape and the arrow keys for itself.
      return DLGC_WANTALLKEYS;
    case WM_SYSCHAR:
      return 0;
    case WM_CHAR: {
      if (m_finished) return 0;
      const UINT ch = (UINT)wParam;
      if (ch == VK_TAB || ch == VK_RETURN || ch == 10) {
        CString probe;
        // A date or amount that does not parse is refused where a key would commit it.
        if (!ResultText(probe)) {
          MessageBeep(MB_OK);
          return 0;
        }
        EndWith(ch);
        return 0;
      }
      if (ch == VK_ESCAPE) {
        SetWindowText(m_initial);
        EndWith(VK_ESCAPE);
        return 0;
      }
      if (!FilterChar(ch)) return 0;
      m_exitOnArrows = false;
      const LRESULT result = CEdit::WindowProc(message, wParam, lParam);
      AfterChar();
      return result;
    }
    case WM_KEYDOWN: {
      if (m_finished) return 0;
      const UINT key = (UINT)wParam;
      // These keys end the edit without the check made for Tab and Return; text that does not
      // parse is then replaced by m_initial in Finish.
      if (key == VK_PRIOR || key == VK_NEXT || key == VK_UP || key == VK_DOWN ||
          ((key == VK_LEFT || key == VK_RIGHT) && m_exitOnArrows)) {
        EndWith(key);
        return 0;
      }
      if (key == VK_HOME || key == VK_END) m_exitOnArrows = false;
      return CEdit::WindowProc(message, wParam, lParam);
    }
    case WM_KILLFOCUS: {
      const LRESULT result = CEdit::WindowProc(message, wParam, lParam);
      if (!m_finished) Finish();
      return result;
    }
    case WM_DESTROY:
      // An editor that goes without losing the focus first still reports.
      if (!m_finished) Finish();
      return CEdit::WindowProc(message, wParam, lParam);
    default:
      return CEdit::WindowProc(message, wParam, lParam);
  }
}

CInPlaceEdit::CInPlaceEdit(CWnd* parent, const RECT& rect, DWORD style, UINT id, int row, int col,
                           const CString& text, UINT firstKey, int numericMode, bool multiLine)
    : CInPlaceEditBase(row, col, firstKey), m_numericMode(numericMode), m_multiLine(multiLine) {
  m_initial = text;
  m_rect = rect;
  CString shown = text;
  shown.Replace(u'\r', kPilcrow);
  if (!CreateEditor(parent, rect, style, id, shown)) return;
}

bool CInPlaceEdit::ResultText(CString& text) {
  text = GetWindowTextString();
  text.Replace(kPilcrow, u'\r');
  return true;
}

// Control characters pass, so that Backspace reaches the edit box. Mode 1 takes digits and signs,
// mode 2 also comma and point, and other modes take every character.
bool CInPlaceEdit::FilterChar(UINT ch) {
  if (ch < 32) return true;
  bool allowed = true;
  if (m_numericMode == 1) allowed = (ch >= '0' && ch <= '9') || ch == '-' || ch == '+';
  if (m_numericMode == 2)
    allowed = (ch >= '0' && ch <= '9') || ch == '+' || ch == ',' || ch == '-' || ch == '.';
  if (!allowed) MessageBeep(MB_OK);
  return allowed;
}

// Widens the box to fit the text plus two spaces, up to the right edge of the parent's client
// area, and does not narrow it again. With left 100, a text width of 90 and a client edge at 180,
// right becomes min(190, 180) = 180.
void CInPlaceEdit::AfterChar() {
  CFont* font = GetFont();
  const QFontMetrics metrics(font ? font->GetQFont() : GetWidget()->font());
  const int width = metrics.horizontalAdvance(afx::ToQString(GetWindowTextString() + u"  "));
  if (width <= m_rect.Width()) return;
  CRect client;
  if (CWnd* parent = GetParent()) parent->GetClientRect(&client);
  m_rect.right = std::min((int)m_rect.left + width, (int)client.right);
  if (m_rect.right < m_rect.left) return;
  MoveWindow(&m_rect);
}

// Line breaks go to the clipboard as CR LF. An empty selection leaves the clipboard as it was.
void CInPlaceEdit::CopySelection(bool cut) {
  int start = 0, end = 0;
  GetSel(start, end);
  if (start == end) return;
  CString text = GetWindowTextString();
  CString selected = text.Mid(start, end - start);
  selected.Replace(kPilcrow, u'\r');
  selected.Replace(CString(u"\r"), CString(u"\r\n"));
  auto* source = new COleDataSource;
  source->CacheData(CF_UNICODETEXT, selected.GetString(), ((size_t)selected.GetLength() + 1) * 2);
  source->SetClipboard();
  if (cut) {
    SetWindowText(text.Left(start) + text.Mid(end));
    SetSel(start, start);
  }
}

void CInPlaceEdit::Paste() {
  COleDataObject data;
  data.AttachClipboard();
  std::vector<BYTE> bytes;
  if (!data.GetData(CF_UNICODETEXT, bytes)) return;
  const auto* units = (const char16_t*)bytes.data();
  size_t count = 0;
  while (count < bytes.size() / 2 && units[count]) ++count;
  CString text(units, (int)count);
  // CR LF has to be joined before single line feeds are converted; the other way round, each CR LF
  // would become two breaks.
  text.Replace(CString(u"\r\n"), CString(u"\r"));
  text.Replace(u'\n', u'\r');
  text.Replace(u'\r', kPilcrow);
  ReplaceSel(text, TRUE);
}

LRESULT CInPlaceEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      // Shift+Return, or Enter on the numeric keypad, which sets the extended-key bit, makes a
      // line break. The flag tells the WM_CHAR that follows to insert a pilcrow instead of ending
      // the edit; releasing the key clears it.
      if (wParam == VK_RETURN && m_multiLine && (GetKeyState(VK_SHIFT) < 0 || (HIWORD(lParam) & 0x0100))) {
        m_lineBreakPending = true;
        return 0;
      }
      if (GetKeyState(VK_CONTROL) < 0 &&
          (wParam == 'C' || wParam == 'X' || wParam == 'V' || wParam == VK_INSERT)) {
        if (wParam == 'V')
          Paste();
        else
          CopySelection(wParam == 'X');
        return 0;
      }
      if (GetKeyState(VK_SHIFT) < 0 && wParam == VK_INSERT) {
        Paste();
        return 0;
      }
      break;
    case WM_KEYUP:
      if (wParam == VK_RETURN) m_lineBreakPending = false;
      break;
    case WM_CHAR:
      if (wParam == VK_RETURN && m_lineBreakPending && !m_finished) {
        ReplaceSel(CString(kPilcrow), TRUE);
        m_exitOnArrows = false;
        AfterChar();
        return 0;
      }
      // Control characters of the clipboard keys are not typed.
      if (wParam == 3 || wParam == 22 || wParam == 24) return 0;
      break;
    default:
      break;
  }
  return CInPlaceEditBase::WindowProc(message, wParam, lParam);
}

CInPlaceDate::CInPlaceDate(CWnd* parent, const RECT& rect, DWORD style, UINT id, int row, int col,
                           const COleDateTime& date, UINT firstKey)
    : CInPlaceEditBase(row, col, firstKey) {
  // An invalid date leaves m_initial empty, and ResultText accepts empty text, so the cell can
  // stay empty.
  if (date.GetStatus() == COleDateTime::valid) m_initial = FormatDateNumeric(date);
  CreateEditor(parent, rect, style, id, m_initial);
}

bool CInPlaceDate::ResultText(CString& text) {
  return Reformatted<COleDateTime>(
      GetWindowTextString(), text, [](const CString& typed) { return ParseDate(typed); },
      [](const COleDateTime& date) { return FormatDateNumeric(date); });
}

CInPlaceCurrency::CInPlaceCurrency(CWnd* parent, const RECT& rect, DWORD style, UINT id, int row, int col,
                                   const COleCurrency& amount, UINT firstKey)
    : CInPlaceEditBase(row, col, firstKey) {
  if (amount.GetStatus() == COleCurrency::valid) m_initial = FormatCurrency(amount);
  CreateEditor(parent, rect, style, id, m_initial);
}

// An amount that does not parse returns false, which keeps the editor open on Tab or Return and
// makes Finish fall back to m_initial.
bool CInPlaceCurrency::ResultText(CString& text) {
  return Reformatted<COleCurrency>(
      GetWindowTextString(), text, [](const CString& typed) { return ParseCurrency(typed); },
      [](const COleCurrency& amount) { return FormatCurrency(amount); });
}
