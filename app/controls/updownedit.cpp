/*
 * Treats the window text as the only store of the number: stepping, Enter and loss of focus parse
 * it, fit the result into the limits and write it back in canonical form. Writes by the control
 * itself go through SetTextQuietly, because a plain WM_SETTEXT runs Normalize, which may set the
 * text again. Typed digits stay untouched until then.
 */
#include "controls/updownedit.h"

#include "afx/afxwin.h"

CString CUpDownEdit::FormatValue(int value) {
  CString text;
  // Limits of -5 to 5 show 3 as "+3"; zero gets no sign.
  text.Format(m_min < 0 && value > 0 ? u"+%d" : u"%d", value);
  return text;
}

int CUpDownEdit::ParseValue(const CString& text) {
  const std::u16string s = text.GetStdString();
  size_t i = 0;
  while (i < s.size() &&
         (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\r' || s[i] == u'\n' || s[i] == u'\v' || s[i] == u'\f'))
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  long long value = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    value = value * 10 + (s[i] - u'0');
    // Capping after each digit stops long input from overflowing; the cap is one above INT32_MAX
    // so that -2147483648 still parses.
    if (value > 0x80000000LL) value = 0x80000000LL;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return (int)value;
}

void CUpDownEdit::SetLimits(int minimum, int maximum, int step) {
  m_min = minimum;
  m_max = maximum;
  m_step = step;
  m_limited = true;
}

// The old bounds stay stored, and FormatValue and the sign keys still consult them.
void CUpDownEdit::ClearLimits(int step) {
  m_limited = false;
  m_step = step;
}

bool CUpDownEdit::SetValue(int value, bool clamp) {
  if (m_limited) {
    // In 64 bits: a range of the whole integer span must not overflow.
    const long long range = (long long)m_max - m_min + 1;
    long long v = value;
    if (v < m_min) {
      // With limits 1 to 100, 0 wraps to 100 and -1 to 99; below, 101 wraps to 1.
      if (m_wrap)
        v = m_max - ((long long)m_min - v - 1) % range;
      else if (clamp)
        v = m_min;
      else
        return false;
    }
    if (v > m_max) {
      if (m_wrap)
        v = (v - m_max - 1) % range + m_min;
      else if (clamp)
        v = m_max;
      else
        return false;
    }
    value = (int)v;
  }
  const CString text = FormatValue(value);
  if (text != GetWindowTextString()) SetTextQuietly(text);
  return true;
}

bool CUpDownEdit::Step(int count) {
  const int current = ParseValue(GetWindowTextString());
  // Without wrap, a step past a limit is refused, not clamped: 98 plus 7 stays 98 under a maximum
  // of 100.
  if (!SetValue((int)((long long)current + (long long)count * m_step), false)) return false;
  UpdateWindow();
  return true;
}

void CUpDownEdit::SetTextQuietly(const CString& text) {
  // Restoring the old flag instead of setting true keeps a call from inside Normalize quiet.
  const bool reformat = m_reformat;
  m_reformat = false;
  SendMessage(WM_SETTEXT, 0, (LPARAM)text.GetString());
  m_reformat = reformat;
}

void CUpDownEdit::SetPendingText(int pending, LPCWSTR shown) {
  m_pending = pending;
  SetTextQuietly(shown);
  const int end = GetWindowTextLength();
  SetSel(end, end);
}

LRESULT CUpDownEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_USER:
      SetTextQuietly(FormatValue((int)lParam));
      return 0;
    case WM_USER + 1:
      return ParseValue(GetWindowTextString());
    case WM_SETTEXT: {
      LRESULT result;
      // A pending text replaces the one sent, once, and skips Normalize, which would turn a lone
      // "+" into a number.
      if (m_pending) {
        const int pending = m_pending;
        m_pending = 0;
        result = CEdit::WindowProc(WM_SETTEXT, 0, (LPARAM)(pending == 1 ? u"+" : pending == 2 ? u"-" : u""));
      } else {
        result = CEdit::WindowProc(WM_SETTEXT, wParam, lParam);
        if (m_reformat) {
          m_reformat = false;
          // Without wrap, 150 over a maximum of 100 stays until Enter or loss of focus clamps it.
          Normalize(false);
          m_reformat = true;
        }
      }
      return result;
    }
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) {
        Normalize(true);
        return 0;
      }
      if (wParam == VK_UP) {
        Step(1);
        return 0;
      }
      if (wParam == VK_DOWN) {
        Step(-1);
        return 0;
      }
      break;
    case WM_CHAR: {
      const auto ch = (char16_t)wParam;
      if (ch < 0x20 || (ch >= u'0' && ch <= u'9')) break;
      if (ch == u'*') {
        Step(1);
      } else if (ch == u'/') {
        Step(-1);
      } else if (ch == u'+') {
        if (m_max > 0) SetPendingText(1, u"+");
      } else if (ch == u'-') {
        if (m_min < 0) SetPendingText(2, u"-");
      } else if (ch == u'.') {
        SetPendingText(3, u"");
      }
      return 0;
    }
    case WM_MOUSEWHEEL:
      // One wheel notch is 120; a smaller turn divides to 0 steps.
      Step(GET_WHEEL_DELTA_WPARAM(wParam) / 120);
      return 0;
    case WM_SETFOCUS: {
      const LRESULT result = CEdit::WindowProc(message, wParam, lParam);
      SetSel(0, -1);
      return result;
    }
    case WM_KILLFOCUS: {
      const LRESULT result = CEdit::WindowProc(message, wParam, lParam);
      Normalize(true);
      return result;
    }
    default:
      break;
  }
  return CEdit::WindowProc(message, wParam, lParam);
}
