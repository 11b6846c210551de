// An integer entry field: its text holds one whole number that the user types, steps with the
// arrow keys, '*', '/' or the wheel, and that is kept inside a range (clamped or wrapped) and in
// one canonical form whenever the control sets it.
#pragma once

#include "afx/dialog.h"

class CUpDownEdit : public CEdit {
 public:
  CUpDownEdit() = default;

  virtual CString FormatValue(int value);
  virtual int ParseValue(const CString& text);

  void SetLimits(int minimum, int maximum, int step);
  void ClearLimits(int step);
  void SetWrap(bool wrap) { m_wrap = wrap; }
  bool SetValue(int value, bool clamp);
  bool Step(int count);
  void Normalize(bool clamp) { SetValue(ParseValue(GetWindowTextString()), clamp); }

  int GetMinimum() const { return m_min; }
  int GetMaximum() const { return m_max; }
  bool IsLimited() const { return m_limited; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  // Sets the text through WM_SETTEXT without the reformatting that it would otherwise run.
  void SetTextQuietly(const CString& text);
  void SetPendingText(int pending, LPCWSTR shown);

  int m_min = 1;
  int m_max = 100;
  bool m_limited = true;
  int m_step = 1;
  bool m_wrap = false;
  bool m_reformat = true;
  int m_pending = 0;  // 1 "+", 2 "-", 3 empty
};
