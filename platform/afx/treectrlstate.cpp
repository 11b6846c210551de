// The tree control's state images, hit testing and child sorting.
#include <QFontMetrics>
#include <QPixmap>
#include <QTreeWidget>

#include "afx/imagelist.h"
#include "afx/treectrl.h"

namespace {

// Holds the plain image number, not the shifted mask form; an item that never had a state reads as
// 0.
constexpr int kTreeStateRole = Qt::UserRole + 2;

QTreeWidget* TreeStateWidget(const CWnd* wnd) { return qobject_cast<QTreeWidget*>(wnd->GetWidget()); }

void TreeStateApplyIcon(QTreeWidgetItem* item, CImageList* list) {
  const int index = item->data(0, kTreeStateRole).toInt();
  // Number 0 means no picture, so the list's image 0 is never shown: a list of three images serves
  // states 1 and 2. A number outside the list clears the icon as well.
  if (!list || index <= 0 || index >= list->GetImageCount()) {
    item->setIcon(0, QIcon());
    return;
  }
  item->setIcon(0, QIcon(QPixmap::fromImage(list->GetImage(index))));
}

}  // namespace

CImageList* CTreeCtrl::SetImageList(CImageList* list, int which) {
  // Other kinds of list are not kept, and the current state list stays as it is.
  if (which != TVSIL_STATE) return nullptr;
  CImageList* before = m_stateImages;
  m_stateImages = list;
  if (QTreeWidget* tree = TreeStateWidget(this)) {
    if (list) tree->setIconSize(QSize(list->GetImageSize().cx, list->GetImageSize().cy));
    // The numbers stay on the items when the list changes, so each icon can be rebuilt from them;
    // a null list removes the icons.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) TreeStateApplyIcon(*it, list);
  }
  return before;
}

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
  if (!item || item == TVI_ROOT) return FALSE;
  if (mask & TVIS_STATEIMAGEMASK) {
    // A state of 0x2000 is stored as 2, and GetItemState shifts it back to 0x2000. The number is
    // kept even when there is no list yet.
    item->setData(0, kTreeStateRole, int((state & TVIS_STATEIMAGEMASK) >> 12));
    TreeStateApplyIcon(item, m_stateImages);
  }
  return TRUE;
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const {
  if (!item || item == TVI_ROOT) return 0;
  UINT state = 0;
  if (mask & TVIS_STATEIMAGEMASK) state |= INDEXTOSTATEIMAGEMASK(item->data(0, kTreeStateRole).toInt());
  return state;
}

HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const {
  UINT where = TVHT_NOWHERE;
  HTREEITEM found = nullptr;
  if (QTreeWidget* tree = TreeStateWidget(this)) {
    // The caller's point is relative to the tree, while itemAt and visualItemRect work in viewport
    // coordinates.
    const QPoint at = tree->viewport()->mapFrom(tree, QPoint(point.x, point.y));
    found = tree->itemAt(at);
    if (found) {
      // The item's rectangle starts after its indentation: the state picture, then the text.
      const QRect rect = tree->visualItemRect(found);
      const bool hasState = m_stateImages && found->data(0, kTreeStateRole).toInt() > 0;
      const int iconEnd = rect.left() + (hasState ? tree->iconSize().width() + 4 : 0);
      // With the rectangle starting at 20, a 16-pixel picture and 30 pixels of text, the picture
      // zone ends at 40 and the text zone at 76: x = 25 is on the picture, 50 on the label, 80 to
      // its right.
      const int textEnd = iconEnd + QFontMetrics(tree->font()).horizontalAdvance(found->text(0)) + 6;
      if (at.x() < rect.left())
        where = TVHT_ONITEMINDENT;
      else if (at.x() < iconEnd)
        where = TVHT_ONITEMSTATEICON;
      else if (at.x() < textEnd)
        where = TVHT_ONITEMLABEL;
      else
        where = TVHT_ONITEMRIGHT;
    }
  }
  if (flags) *flags = where;
  return found;
}

BOOL CTreeCtrl::SortChildren(HTREEITEM item) {
  QTreeWidget* tree = TreeStateWidget(this);
  if (!tree) return FALSE;
  // The old value is restored instead of false, so a sort made while a selection change is being
  // announced does not lift the guard early.
  const bool selecting = tree->property("afxSelecting").toBool();
  tree->setProperty("afxSelecting", true);
  if (item == TVI_ROOT || !item)
    tree->sortItems(0, Qt::AscendingOrder);
  else
    item->sortChildren(0, Qt::AscendingOrder);
  tree->setProperty("afxSelecting", selecting);
  return TRUE;
}
