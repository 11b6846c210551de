// A push button showing a colour swatch and a drop-down arrow; clicking it opens a palette popup
// with an "Automatic" box, 40 named colours and a "More Colors..." box for the colour dialog.
// The owner hears of the choice through WM_NOTIFY with the codes below.
#pragma once

#include "afx/dialog.h"

#ifndef CLR_DEFAULT
#define CLR_DEFAULT 0xFF000000u
#endif

#define CPN_SELCHANGE 1
#define CPN_DROPDOWN 2
#define CPN_CLOSEUP 3
#define CPN_SELENDOK 4
#define CPN_SELENDCANCEL 5

#define CPN_HOVER_MSG (WM_USER + 1001)
#define CPN_CHOSEN_MSG (WM_USER + 1004)
#define CPN_CANCEL_MSG (WM_USER + 1005)

struct NMCOLOURPICKER {
  NMHDR hdr;
  COLORREF colour;
};

class CColourPopup;

class CColourPicker : public CButton {
 public:
  CColourPicker();

  COLORREF GetColour() const { return m_colour; }
  void SetColour(COLORREF colour);
  void SetDefaultText(LPCWSTR text) { m_defaultText = text; }
  void SetCustomText(LPCWSTR text) { m_customText = text; }
  bool IsPopupOpen() const { return m_popupOpen; }
  CColourPopup* GetPopup() const { return m_popup; }
  CRect GetArrowRect() const { return m_arrow; }

  BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Sizes the button and places the arrow; called on creation and after subclassing.
  void Fit();
  void OnClicked();
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  struct Entry {
    COLORREF colour;
    const char16_t* name;
  };
  static const Entry kColours[40];

 private:
  friend class CColourPopup;
  void Paint();
  void Send(UINT code, COLORREF colour);

  COLORREF m_colour;
  COLORREF m_textColour;
  bool m_popupOpen = false;
  CRect m_arrow;
  CString m_defaultText = u"Automatic";
  CString m_customText = u"More Colors...";
  CColourPopup* m_popup = nullptr;
};

void DDX_ColourPicker(CDataExchange* dx, int id, COLORREF& colour);

class CColourPopup : public CWnd {
 public:
  // Opens at the point (screen), below the picker or above it at the screen's bottom.
  CColourPopup(CPoint point, COLORREF colour, CColourPicker* picker, LPCWSTR defaultText, LPCWSTR customText);

  enum { kAuto = -3, kCustom = -2, kNone = -1 };
  int GetHot() const { return m_hot; }
  int GetChosen() const { return m_chosen; }
  CRect GetWindowRectangle() const { return m_window; }
  // In client coordinates.
  CRect CellRect(int cell) const;
  int CellFromPoint(CPoint point) const;

  void SetHot(int cell);
  void Choose();
  void Cancel();
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;

 private:
  int Navigate(UINT key) const;
  void Paint();
  void End(UINT message, COLORREF colour);

  CColourPicker* m_picker;
  COLORREF m_start;
  COLORREF m_colour;
  int m_hot = kNone;
  int m_chosen = kNone;
  int m_cell = 18;
  int m_margin = 2;
  int m_cellsTop = 0;
  CString m_defaultText, m_customText;
  CRect m_autoRect, m_customRect, m_window;
  bool m_ending = false;
};
