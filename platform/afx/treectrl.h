// A tree of text items with item data. Selection changes are announced to the parent with
// WM_NOTIFY TVN_SELCHANGING (a non-zero answer refuses the change) and TVN_SELCHANGED.
#pragma once

#include "afx/wnd.h"

class QTreeWidgetItem;
typedef QTreeWidgetItem* HTREEITEM;

#define TVI_ROOT ((HTREEITEM)(intptr_t)-0x10000)
#define TVI_FIRST ((HTREEITEM)(intptr_t)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(intptr_t)-0x0FFFE)

#define TVN_SELCHANGINGA (0u - 401u)
#define TVN_SELCHANGEDA (0u - 402u)
#define TVN_SELCHANGINGW (0u - 450u)
#define TVN_SELCHANGEDW (0u - 451u)
#define TVN_SELCHANGING TVN_SELCHANGINGW
#define TVN_SELCHANGED TVN_SELCHANGEDW

#define TVS_HASBUTTONS 0x0001u
#define TVS_HASLINES 0x0002u
#define TVS_LINESATROOT 0x0004u
#define TVS_SHOWSELALWAYS 0x0020u
#define TVS_TRACKSELECT 0x0200u

// State images: index n of the state image list is kept as INDEXTOSTATEIMAGEMASK(n).
#define TVSIL_NORMAL 0
#define TVSIL_STATE 2
#define TVIS_STATEIMAGEMASK 0xF000u
#define INDEXTOSTATEIMAGEMASK(i) ((UINT)(i) << 12)

#define TVHT_NOWHERE 0x0001u
#define TVHT_ONITEMICON 0x0002u
#define TVHT_ONITEMLABEL 0x0004u
#define TVHT_ONITEMINDENT 0x0008u
#define TVHT_ONITEMRIGHT 0x0020u
#define TVHT_ONITEMSTATEICON 0x0040u
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)

#define TVC_UNKNOWN 0
#define TVC_BYMOUSE 1
#define TVC_BYKEYBOARD 2

struct NMTREEVIEW {
  NMHDR hdr;
  UINT action;
  HTREEITEM itemOld;
  HTREEITEM itemNew;
};

class CImageList;

class CTreeCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  BOOL CreateEx(DWORD exStyle, DWORD style, const RECT& rect, CWnd* parent, UINT id);

  HTREEITEM InsertItem(LPCWSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  BOOL DeleteItem(HTREEITEM item);
  BOOL DeleteAllItems();
  UINT GetCount() const;
  CString GetItemText(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  HTREEITEM GetRootItem() const;
  HTREEITEM GetChildItem(HTREEITEM item) const;
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
  HTREEITEM GetParentItem(HTREEITEM item) const;
  HTREEITEM GetSelectedItem() const;
  // Asks the parent first; false when it refused.
  BOOL SelectItem(HTREEITEM item);
  BOOL Expand(HTREEITEM item, UINT code);
  BOOL EnsureVisible(HTREEITEM item);
  // TVSIL_STATE only: the list's pictures stand before each item's text (not owned). Answers
  // the list it replaces.
  CImageList* SetImageList(CImageList* list, int which);
  BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
  UINT GetItemState(HTREEITEM item, UINT mask) const;
  // The item under a point of the client area and where on it (TVHT_*).
  HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const;
  // Orders the item's children by text (TVI_ROOT: the top-level items).
  BOOL SortChildren(HTREEITEM item);

 protected:
  QWidget* CreateWidget(QWidget* parent, DWORD style) override;

 private:
  CImageList* m_stateImages = nullptr;
};
