// The tool bar: a row of image buttons loaded from a tool bar resource (type 241) that send
// their command identifiers to the owner, with normal, hot and disabled image lists.
#pragma once

#include <vector>

#include "afx/frame.h"
#include "afx/imagelist.h"

#define RT_TOOLBAR MAKEINTRESOURCE(241)
#define AFX_IDW_TOOLBAR 0xE800

// Button styles: a separator's image number is its width in pixels.
#define TBBS_BUTTON 0x00u
#define TBBS_SEPARATOR 0x01u
#define TBBS_CHECKBOX 0x02u
#define TBBS_GROUP 0x04u
#define TBBS_CHECKGROUP (TBBS_GROUP | TBBS_CHECKBOX)
// Button states.
#define TBSTATE_CHECKED 0x01u
#define TBSTATE_PRESSED 0x02u
#define TBSTATE_ENABLED 0x04u
#define TBSTATE_HIDDEN 0x08u
#define TBSTATE_INDETERMINATE 0x10u
#define TBSTYLE_FLAT 0x0800u

// A tool bar resource: 16-bit version, image width, image height, item count, then the items'
// command identifiers (0 for a separator).
struct CToolBarData {
  WORD wVersion = 1;
  WORD wWidth = 16;
  WORD wHeight = 15;
  std::vector<WORD> items;
};
// The resource's bytes for a resource table.
std::vector<BYTE> MakeToolBarResource(const CToolBarData& data);
// The resource of the resource module; false when absent or short.
bool ReadToolBarResource(UINT id, CToolBarData& data);

class CToolBar : public CWnd {
 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
  // Buttons from the resource and the bitmap of the same identifier as 16-colour masked images.
  virtual BOOL LoadToolBar(UINT id);
  BOOL SetButtons(const UINT* ids, int count);
  void SetSizes(SIZE button, SIZE image);
  // Not owned; null takes the list away.
  void SetImageList(CImageList* list) { m_normal = list; }
  void SetHotImageList(CImageList* list) { m_hot = list; }
  void SetDisabledImageList(CImageList* list) { m_disabled = list; }
  CImageList* GetImageList() const { return m_normal; }
  CImageList* GetHotImageList() const { return m_hot; }
  CImageList* GetDisabledImageList() const { return m_disabled; }

  int GetCount() const { return (int)m_ids.size(); }
  UINT GetItemID(int index) const { return index >= 0 && index < GetCount() ? m_ids[(size_t)index] : 0; }
  CSize GetButtonSize() const { return m_buttonSize; }
  CSize GetImageSize() const { return m_imageSize; }
  // The button's place in the bar's client area; empty for a hidden button or a bad index.
  CRect GetItemRect(int index) const;
  void EnableButton(UINT id, bool enable);
  bool IsButtonEnabled(UINT id) const;

  // -1 when no button carries the command.
  int CommandToIndex(UINT id) const;
  // A separator (TBBS_SEPARATOR) takes image as its width, so a control can be placed on it.
  void SetButtonInfo(int index, UINT id, UINT style, int image);
  void GetButtonInfo(int index, UINT& id, UINT& style, int& image) const;
  UINT GetButtonStyle(int index) const;
  void SetButtonStyle(int index, UINT style);
  // TBSTATE_* of the button with the command; 0 when there is none.
  UINT GetState(UINT id) const;
  void SetState(UINT id, UINT state);
  void CheckButton(UINT id, bool check);
  bool IsButtonChecked(UINT id) const { return (GetState(id) & TBSTATE_CHECKED) != 0; }
  void Indeterminate(UINT id, bool indeterminate);
  bool IsButtonIndeterminate(UINT id) const { return (GetState(id) & TBSTATE_INDETERMINATE) != 0; }
  void HideButton(UINT id, bool hide);
  bool IsButtonHidden(UINT id) const { return (GetState(id) & TBSTATE_HIDDEN) != 0; }
  bool DeleteButton(int index);
  // The size the bar needs for one row of its visible buttons; stretched, it is as wide as its
  // parent's client area.
  virtual CSize CalcFixedLayout(BOOL stretch, BOOL horizontal);
  // With CBRS_TOOLTIPS, the tip of the button at the point and the button's place; empty when the
  // bar has no tips or the point is on no button whose prompt has one.
  CString ToolTipAt(POINT point, CRect& rect) const;

 protected:
  QWidget* CreateWidget(QWidget* parent, DWORD style) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PaintBar();
  int HitTest(POINT point) const;

  // Child controls' notifications go to the owner, as the bar's own commands do.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void Clicked(int index);

  struct ButtonInfo {
    UINT style = TBBS_BUTTON;
    UINT state = 0;  // TBSTATE_* but enabled, which m_enabled holds
    int image = -1;  // image number, or a separator's width
  };
  std::vector<UINT> m_ids;
  std::vector<bool> m_enabled;
  std::vector<ButtonInfo> m_info;
  CSize m_buttonSize{23, 22};
  CSize m_imageSize{16, 15};
  CImageList* m_normal = nullptr;
  CImageList* m_hot = nullptr;
  CImageList* m_disabled = nullptr;
  CImageList m_ownImages;
  int m_hotIndex = -1;
  DWORD m_barStyle = 0;

  // The bar's height across its buttons: margins and the bottom border.
  int Thickness() const;
};
