// A property sheet whose pages are chosen in a tree at its left instead of a row of tabs, with a
// frame that can draw a caption bar above the page. A page title "A::B" puts page B under an
// inner node A; "\::" keeps a literal "::" in a title.
#pragma once

#include <memory>

#include "afx/propsheet.h"
#include "afx/treectrl.h"

namespace TreePropSheet {

class CPropPageFrame {
 public:
  CPropPageFrame() = default;
  virtual ~CPropPageFrame() = default;

  virtual BOOL CreateFrameWindow(DWORD style, const RECT& rect, CWnd* parent, UINT id) = 0;
  virtual CWnd* GetFrameWindow() = 0;
  virtual void SetCaptionVisible(BOOL visible);
  virtual void SetCaptionHeight(int height);
  virtual void SetCaption(LPCWSTR text, HICON icon = nullptr);
  virtual void SetMessageText(LPCWSTR text);
  virtual void SetMessageFormat(DWORD format);
  virtual void PaintFrame(CDC* dc);
  virtual CRect GetMessageRect();
  virtual void PaintMessage(CDC* dc, CRect rect, LPCWSTR text, UINT format);
  virtual CRect GetCaptionRect();
  virtual void PaintCaption(CDC*, CRect, LPCWSTR, HICON) {}

  BOOL IsCaptionVisible() const { return m_captionVisible; }
  int GetCaptionHeight() const { return m_captionHeight; }
  CString GetCaptionText() const { return m_captionText; }
  CString GetMessageText() const { return m_messageText; }
  DWORD GetMessageFormat() const { return m_messageFormat; }

 protected:
  void InvalidateArea(const CRect& rect);
  BOOL m_captionVisible = FALSE;
  int m_captionHeight = 0;
  CString m_captionText;
  HICON m_captionIcon = nullptr;
  CString m_messageText;
  DWORD m_messageFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
};

class CPropPageFrameDefault : public CWnd, public CPropPageFrame {
 public:
  BOOL CreateFrameWindow(DWORD style, const RECT& rect, CWnd* parent, UINT id) override;
  CWnd* GetFrameWindow() override { return this; }
  CRect GetCaptionRect() override;
  CRect GetMessageRect() override;
  void PaintCaption(CDC* dc, CRect rect, LPCWSTR text, HICON icon) override;
  void OnPaint() override;

 protected:
  DECLARE_MESSAGE_MAP()
};

class CTreePropSheet : public CPropertySheet {
 public:
  explicit CTreePropSheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
  ~CTreePropSheet() override;

  // Only before the sheet's window exists.
  BOOL EnableTreeMode(BOOL treeMode = TRUE, BOOL pageCaption = FALSE, BOOL treeImages = FALSE);
  void SetEmptyPageText(LPCWSTR text) { m_emptyPageText = text; }
  void SetTreeWidth(int width) { m_treeWidth = width; }

  virtual CString FormatEmptyPageText(const CString& format, const CString& nodeText);
  virtual CTreeCtrl* MakePageTree();
  virtual CPropPageFrame* MakePageFrame();

  void RebuildPageTree();
  HTREEITEM AddPagePath(LPCWSTR path, HTREEITEM parent = TVI_ROOT);
  HTREEITEM FindPageNode(int index, HTREEITEM first = nullptr);
  void SelectActivePageNode();
  void UpdateFrameCaption();
  void GotoNextNode();
  void GotoPreviousNode();

  CTreeCtrl* GetPageTree() const { return m_tree.get(); }
  CPropPageFrame* GetFrame() const { return m_frame.get(); }
  // A visible page, or null while an inner node is chosen.
  CPropertyPage* GetVisiblePage() const;

  void AddPage(CPropertyPage* page);
  void RemovePage(CPropertyPage* page);

  BOOL OnInitDialog() override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  bool m_treeMode = true;
  bool m_pageCaption = false;
  bool m_treeImages = false;
  bool m_guard = false;
  CString m_emptyPageText;
  int m_treeWidth = 150;
  std::unique_ptr<CTreeCtrl> m_tree;
  std::unique_ptr<CPropPageFrame> m_frame;
};

}  // namespace TreePropSheet
