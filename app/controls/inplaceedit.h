// The grid's in-place text editors: CInPlaceEdit for text and numbers, CInPlaceDate for dates
// and CInPlaceCurrency for amounts. Each takes the focus over its cell, ends itself when the
// focus leaves, tells the grid the result and the key that ended it (GVN_ENDLABELEDIT), and
// deletes itself once its window is gone.
#pragma once

#include "afx/afxwin.h"
#include "afx/olecurrency.h"
#include "afx/oledatetime.h"

class CInPlaceEditBase : public CEdit {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  UINT GetEndKey() const { return m_endKey; }

 protected:
  CInPlaceEditBase(int row, int col, UINT firstKey) : m_row(row), m_col(col), m_firstKey(firstKey) {}
  bool CreateEditor(CWnd* parent, const RECT& rect, DWORD style, UINT id, const CString& text);
  void PlaceCaret(UINT firstKey);
  void PostNcDestroy() override;
  // The text the grid is told; false refuses it (the editor stays open).
  virtual bool ResultText(CString& text) = 0;
  virtual bool FilterChar(UINT ch);
  virtual void AfterChar() {}
  virtual void Finish();
  void EndWith(UINT key);

  int m_row;
  int m_col;
  UINT m_firstKey;
  UINT m_endKey = 0;
  bool m_exitOnArrows = true;
  bool m_finished = false;
  // The text Esc brings back.
  CString m_initial;
  CRect m_cellRect;
  HWND m_grid = nullptr;
};

class CInPlaceEdit : public CInPlaceEditBase {
 public:
  // numericMode: 0 any text, 1 integer characters, 2 decimal characters.
  CInPlaceEdit(CWnd* parent, const RECT& rect, DWORD style, UINT id, int row, int col, const CString& text,
               UINT firstKey, int numericMode = 0, bool multiLine = false);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  bool ResultText(CString& text) override;
  bool FilterChar(UINT ch) override;
  void AfterChar() override;
  void CopySelection(bool cut);
  void Paste();

  int m_numericMode;
  bool m_multiLine;
  bool m_lineBreakPending = false;
  CRect m_rect;
};

class CInPlaceDate : public CInPlaceEditBase {
 public:
  CInPlaceDate(CWnd* parent, const RECT& rect, DWORD style, UINT id, int row, int col,
               const COleDateTime& date, UINT firstKey);

 protected:
  bool ResultText(CString& text) override;
};

class CInPlaceCurrency : public CInPlaceEditBase {
 public:
  CInPlaceCurrency(CWnd* parent, const RECT& rect, DWORD style, UINT id, int row, int col,
                   const COleCurrency& amount, UINT firstKey);

 protected:
  bool ResultText(CString& text) override;
};
