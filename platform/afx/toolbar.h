// The tool bar: a row of image buttons loaded from a tool bar resource (type 241) that send
// their command identifiers to the owner, with normal, hot and disabled image lists.
#pragma once

#include <vector>

#include "afx/frame.h"
#include "afx/imagelist.h"

#define RT_TOOLBAR MAKEINTRESOURCE(241)
#define AFX_IDW_TOOLBAR 0xE800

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
  // The button's place in the bar's client area; empty for a separator or a bad index.
  CRect GetItemRect(int index) const;
  void EnableButton(UINT id, bool enable);
  bool IsButtonEnabled(UINT id) const;

 protected:
  QWidget* CreateWidget(QWidget* parent, DWORD style) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PaintBar();
  int HitTest(POINT point) const;

  std::vector<UINT> m_ids;
  std::vector<bool> m_enabled;
  CSize m_buttonSize{23, 22};
  CSize m_imageSize{16, 15};
  CImageList* m_normal = nullptr;
  CImageList* m_hot = nullptr;
  CImageList* m_disabled = nullptr;
  CImageList m_ownImages;
  int m_hotIndex = -1;
};
