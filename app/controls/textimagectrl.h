// The in-place editor of a design's text item. The engine's text item does all text work:
// formats, line breaking, hit testing and drawing; the control picks the engine operation for
// each key, click and clipboard command, keeps caret and selection consistent, keeps the caret
// in view, and reports every caret or selection change through selChanged.
#pragma once

#include <QObject>
#include <memory>

#include "afx/gdi.h"
#include "afx/wnd.h"
#include "com/comptr.h"
#include "imaging/textitem.h"
#include "imaging/yvoimage.h"

class CYvoTextImageCtrlSignals : public QObject {
  Q_OBJECT
 signals:
  void selChanged(int caret, int selStart, int selEnd);
};

class CYvoTextImageCtrl : public CWnd, public CYvoTextImageCtrlSignals {
 public:
  static constexpr size_t kPlacementSize = 184;

  CYvoTextImageCtrl();
  ~CYvoTextImageCtrl() override;

  // Null detaches. Failures of the required interfaces raise an OLE exception.
  void SetTextItem(IUnknown* item);
  void SetImage(IUnknown* image);
  int GetCaret();
  int GetSelStart();
  int GetSelEnd();
  void SetCaret(int index);

  // A single-line control leaves Enter to its dialog instead of breaking the line.
  void SetSingleLine(bool singleLine) { m_singleLine = singleLine; }
  bool IsSingleLine() const { return m_singleLine; }
  void SetBackgroundColour(COLORREF colour) { m_background = colour; }
  COLORREF GetBackgroundColour() const { return m_background; }

  void SetCaretIndex(int index);
  void MoveTo(int index, bool extend);
  void MoveBy(int delta, bool extend);
  void MoveToPoint(CPoint point, bool extend);
  void InsertChar(UINT codePage, WCHAR ch);
  void Backspace();
  void Clear();
  void Copy();
  void Paste();
  void Relayout(bool invalidate);
  void ShowTextCaret();
  void ResetCaret();

  // The placement record for a rectangle: centre, size and unit scales.
  static void BuildPlacement(BYTE* placement, const RECT& rect);
  const BYTE* GetPlacement() const { return m_placement; }
  CRect GetLayoutRect() const { return m_layoutRect; }
  int GetCaretState() const { return m_caretState; }
  // The clipboard format "vm_wyr_TextImage".
  static UINT ClipboardFormat();

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  class XImageEventsSink : public yvoImage::IImageEvents {
   public:
    explicit XImageEventsSink(CYvoTextImageCtrl* owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP OnChanged(LONG what) override;
    STDMETHODIMP OnItemChanged(LONG, LONG) override { return S_OK; }
    STDMETHODIMP OnItemMoved(LONG, LONG) override { return S_OK; }

   private:
    CYvoTextImageCtrl* m_owner;
  } m_xImageEventsSink{this};

 private:
  friend class XImageEventsSink;
  class FrameHeightScope;

  yvoImage::ITextObject* Text();
  void ReleaseText();
  // Ends the connection to the item's events and lets the item go.
  void Unadvise();
  bool FramesFollowCaret();
  void ComputePlacement(HDC dc, const CRect& rect, BYTE* placement);
  void Render(HDC dc, const BYTE* placement, const CRect& update);
  void Paint();
  void KeyDown(UINT key);
  void Char(UINT ch);
  bool MeasuringUsable() const;

  COLORREF m_background = 0xFFFFFF;
  bool m_singleLine = false;
  CComPtr<yvoImage::IImage> m_image;
  DWORD m_eventsCookie = 0;
  CComPtr<IDispatch> m_dispatch;
  CComPtr<yvoImage::ITextObject> m_text;
  CComPtr<yvoImage::ITextLines> m_lines;
  CComPtr<yvoImage::ITextItem> m_frame;
  LONG m_renderMode = 0;
  std::unique_ptr<CDC> m_measure;
  CRect m_layoutRect{0, 0, 0, 0};
  BYTE m_placement[kPlacementSize] = {};
  // While the control itself changes the item for a measurement (FrameHeightScope).
  int m_ownChanges = 0;
  int m_caretState = 0;
  LONG m_caretPos = 0;
  int m_caretHeight = 0, m_caretX = 0, m_caretY = 0;
  ULONG m_refs = 1;
};
