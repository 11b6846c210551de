// An up-down edit with a small drop-down button at one edge: the button (or Ctrl+'.') opens a
// popup slider whose thumb starts under the pointer, so a value is dragged in one gesture. Every
// change is reported to the parent at once with WM_USER+1201 (value, id); WM_USER+1202 (value,
// id) follows when the popup closed.
#pragma once

#include "controls/updownedit.h"

#define WM_SLIDER_CHANGED (WM_USER + 1201)
#define WM_SLIDER_CLOSED (WM_USER + 1202)

class wcSliderPopup;

class wcSliderButton : public CUpDownEdit {
 public:
  wcSliderButton() = default;

  BOOL Create(bool buttonOnLeft, DWORD exStyle, LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent,
              UINT id);
  void SetRange(int minimum, int maximum, bool limit);
  // 3 a lone sign; 0 one integer inside the slider range, 1 outside; 2 anything else.
  virtual int CheckText();
  void OpenPopup(int x, int y, bool byKeyboard);
  void DrawButton(int state);
  // Places the button strip; called after creation and subclassing.
  void RecalcFrame();

  int GetValue() const { return m_value; }
  int GetButtonState() const { return m_buttonState; }
  CRect GetButtonRect() const { return m_buttonRect; }
  wcSliderPopup* GetPopup() const { return m_popup; }
  bool m_buttonShown = true;
  bool m_buttonOnLeft = false;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class wcSliderPopup;
  CRect m_buttonRect;
  int m_buttonState = 0;
  bool m_pressed = false;
  int m_value = 0;
  int m_sliderMin = 0;
  int m_sliderMax = 100;
  wcSliderPopup* m_popup = nullptr;
  QWidget* m_buttonWidget = nullptr;
};

void DDX_SliderButton(CDataExchange* dx, int id, wcSliderButton& button, bool buttonOnLeft);

class wcSliderPopup : public CWnd {
 public:
  wcSliderPopup(int x, int y, int value, int minimum, int maximum, wcSliderButton* owner, bool byKeyboard);

  int GetValue() const { return m_value; }
  int TrackLength() const { return m_track; }
  int Margin() const { return m_margin; }
  int ThumbOffset() const { return m_thumb; }
  int ValueAt(int x) const;
  bool IsCapturing() const;
  void Close();
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;

 private:
  void Change(int value);
  void Paint();

  wcSliderButton* m_owner;
  int m_value;
  int m_min, m_max;
  int m_width, m_height, m_track, m_margin, m_groove, m_half;
  int m_thumb = 0;
  int m_step = 1;
  bool m_changed = false, m_moved = false, m_dragging = false, m_stayOpen;
  int m_startX = 0;
  bool m_closing = false;
};
