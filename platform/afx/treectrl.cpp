/*
 * Puts a tree control on top of a QTreeWidget, whose items serve directly as the HTREEITEM
 * handles. A selection change comes either from SelectItem or from the widget's currentItemChanged
 * signal, and both paths ask the parent and then tell it through AnnounceTreeChange. The widget
 * property "afxSelecting" is their shared guard: while it is true the signal handler stays silent,
 * so a change made by code is not announced a second time. Mouse buttons pressed on the viewport
 * are offered to the window procedure before Qt acts on them.
 */
#include "afx/treectrl.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeWidget>

#include "afx/qtbridge.h"

using afx::FromQString;
using afx::ToQString;

namespace {

// Must stay different from the role that holds the state image number, Qt::UserRole + 2, since
// both live on column 0 of the same item.
constexpr int kTreeDataRole = Qt::UserRole + 1;

QTreeWidget* TreeOf(const CWnd* wnd) { return qobject_cast<QTreeWidget*>(wnd->GetWidget()); }

// Asks the parent about a change of selection; true when it may go ahead.
bool AnnounceTreeChange(QTreeWidget* tree, UINT code, QTreeWidgetItem* before, QTreeWidgetItem* after,
                        UINT action) {
  // Without a parent nobody can refuse, so the change goes ahead.
  QWidget* parent = tree->parentWidget();
  if (!parent) return true;
  // The structure lives on the stack and the message is sent synchronously, so the receiver may
  // use the pointer only while it handles the message. The item pointers may be null when there
  // was or will be no current item.
  NMTREEVIEW info{{(HWND)tree, (UINT_PTR)tree->property("afxId").toInt(), code}, action, before, after};
  return ::SendMessage((HWND)parent, WM_NOTIFY, info.hdr.idFrom, (LPARAM)&info) == 0;
}

// The operator's clicks land on the tree's viewport, not on the tree: they reach the tree's
// window procedure as mouse messages in the tree's coordinates, and the tree's own handling runs
// only when the procedure leaves it to the default.
class TreeViewportMouseFilter : public QObject {
 public:
  // Parented to the tree, so the filter is destroyed with it and m_tree cannot outlive its target.
  TreeViewportMouseFilter(QTreeWidget* tree) : QObject(tree), m_tree(tree) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    // The event that is being handed on for default handling must pass here, or it would be
    // translated again instead of reaching the tree.
    if (watched != m_tree->viewport() || event == afx::DefaultDeliveryEvent() ||
        (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
         type != QEvent::MouseButtonDblClick))
      return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Only the local position changes its origin. With the viewport at (1, 1) inside the tree, a
    // click at (10, 5) is passed on as (11, 6).
    QMouseEvent mapped(type, m_tree->viewport()->mapTo(m_tree, mouse->pos()), mouse->windowPos(),
                       mouse->screenPos(), mouse->button(), mouse->buttons(), mouse->modifiers());
    bool pass = true;
    // The event is swallowed only when it was translated and the pass flag came back cleared;
    // otherwise Qt's own handling goes on.
    return afx::TranslateWidgetEvent(m_tree, &mapped, &pass) && !pass;
  }

 private:
  QTreeWidget* m_tree;
};

}  // namespace

QWidget* CTreeCtrl::CreateWidget(QWidget* parent, DWORD style) {
  auto* tree = new afx::AfxWidget<QTreeWidget>(parent);
  tree->setHeaderHidden(true);
  tree->setColumnCount(1);
  tree->setRootIsDecorated(style & TVS_LINESATROOT);
  tree->setProperty("afxSelecting", false);
  tree->viewport()->installEventFilter(new TreeViewportMouseFilter(tree));
  QObject::connect(tree, &QTreeWidget::currentItemChanged, tree,
                   [tree](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                     // SelectItem, DeleteAllItems and SortChildren set the guard around their own
                     // changes.
                     if (tree->property("afxSelecting").toBool()) return;
                     // A change the user made: the parent may still refuse it, which puts the old item back.
                     tree->setProperty("afxSelecting", true);
                     // The signal arrives after the current item has changed, so a refusal has to
                     // be undone rather than prevented. The guard is still set at that point,
                     // which keeps setCurrentItem(before) from entering this handler again.
                     if (!AnnounceTreeChange(tree, TVN_SELCHANGING, before, now, TVC_BYMOUSE)) {
                       tree->setCurrentItem(before);
                     } else {
                       AnnounceTreeChange(tree, TVN_SELCHANGED, before, now, TVC_BYMOUSE);
                     }
                     tree->setProperty("afxSelecting", false);
                   });
  return tree;
}

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::CreateEx(0, u"SysTreeView32", nullptr, style | WS_CHILD, rect, parent, id);
}

BOOL CTreeCtrl::CreateEx(DWORD exStyle, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::CreateEx(exStyle, u"SysTreeView32", nullptr, style | WS_CHILD, rect, parent, id);
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, HTREEITEM parent, HTREEITEM after) {
  QTreeWidget* tree = TreeOf(this);
  if (!tree) return nullptr;
  auto* item = new QTreeWidgetItem(QStringList(ToQString(text)));
  item->setData(0, kTreeDataRole, QVariant::fromValue<qulonglong>(0));
  // TVI_ROOT is a marker value and must not be dereferenced; it and null both mean the top level.
  QTreeWidgetItem* owner = parent == TVI_ROOT || !parent ? nullptr : parent;
  const int count = owner ? owner->childCount() : tree->topLevelItemCount();
  int at = count;
  if (after == TVI_FIRST) {
    at = 0;
  } else if (after != TVI_LAST && after) {
    // An item that is not a child of this owner gives -1 and leaves the new item at the end. With
    // three children and after at index 0, the new item goes to index 1.
    const int index = owner ? owner->indexOfChild(after) : tree->indexOfTopLevelItem(after);
    if (index >= 0) at = index + 1;
  }
  if (owner) {
    owner->insertChild(at, item);
    // Inserting a child opens its parent, even one that was collapsed before.
    owner->setExpanded(true);
  } else {
    tree->insertTopLevelItem(at, item);
  }
  return item;
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item) {
  if (!item) return FALSE;
  // The destructor of a QTreeWidgetItem takes it out of the tree and deletes its children too, so
  // handles to the whole branch become invalid.
  delete item;
  return TRUE;
}

BOOL CTreeCtrl::DeleteAllItems() {
  QTreeWidget* tree = TreeOf(this);
  if (!tree) return FALSE;
  // Clearing can change the current item; the guard keeps that from being announced to the parent.
  tree->setProperty("afxSelecting", true);
  tree->clear();
  tree->setProperty("afxSelecting", false);
  return TRUE;
}

UINT CTreeCtrl::GetCount() const {
  QTreeWidget* tree = TreeOf(this);
  if (!tree) return 0;
  UINT count = 0;
  // Walks the whole tree, children of collapsed items included, so the cost grows with the number
  // of items.
  for (QTreeWidgetItemIterator it(tree); *it; ++it) ++count;
  return count;
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const { return item ? FromQString(item->text(0)) : CString(); }

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  if (!item) return FALSE;
  item->setData(0, kTreeDataRole, QVariant::fromValue<qulonglong>(data));
  return TRUE;
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  return item ? (DWORD_PTR)item->data(0, kTreeDataRole).toULongLong() : 0;
}

HTREEITEM CTreeCtrl::GetRootItem() const {
  QTreeWidget* tree = TreeOf(this);
  return tree && tree->topLevelItemCount() ? tree->topLevelItem(0) : nullptr;
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const {
  if (!item || item == TVI_ROOT) return GetRootItem();
  return item->childCount() ? item->child(0) : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
  if (!item) return nullptr;
  QTreeWidget* tree = TreeOf(this);
  // A top-level item has no parent item, so its neighbours are looked up through the tree instead.
  if (QTreeWidgetItem* parent = item->parent()) {
    const int index = parent->indexOfChild(item) + 1;
    return index < parent->childCount() ? parent->child(index) : nullptr;
  }
  // An item the tree does not know gives -1 + 1 = 0, which the index > 0 test below rejects.
  const int index = tree ? tree->indexOfTopLevelItem(item) + 1 : 0;
  return tree && index > 0 && index < tree->topLevelItemCount() ? tree->topLevelItem(index) : nullptr;
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const {
  if (!item) return nullptr;
  QTreeWidget* tree = TreeOf(this);
  if (QTreeWidgetItem* parent = item->parent()) {
    const int index = parent->indexOfChild(item) - 1;
    return index >= 0 ? parent->child(index) : nullptr;
  }
  // The first item gives -1 and an unknown one -2; both end as null.
  const int index = tree ? tree->indexOfTopLevelItem(item) - 1 : -1;
  return index >= 0 ? tree->topLevelItem(index) : nullptr;
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const { return item ? item->parent() : nullptr; }

HTREEITEM CTreeCtrl::GetSelectedItem() const {
  QTreeWidget* tree = TreeOf(this);
  return tree ? tree->currentItem() : nullptr;
}

BOOL CTreeCtrl::SelectItem(HTREEITEM item) {
  QTreeWidget* tree = TreeOf(this);
  if (!tree) return FALSE;
  QTreeWidgetItem* before = tree->currentItem();
  if (before == item) return TRUE;
  // Here the parent is asked before anything changes, so a refusal needs no undoing. Selecting the
  // item that is already current succeeds above without any notification.
  if (!AnnounceTreeChange(tree, TVN_SELCHANGING, before, item, TVC_UNKNOWN)) return FALSE;
  tree->setProperty("afxSelecting", true);
  tree->setCurrentItem(item);
  tree->setProperty("afxSelecting", false);
  AnnounceTreeChange(tree, TVN_SELCHANGED, before, item, TVC_UNKNOWN);
  return TRUE;
}

BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code) {
  if (!item) return FALSE;
  // Code 1 collapses the item; any other code expands it.
  item->setExpanded(code != 1);
  return TRUE;
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM item) {
  QTreeWidget* tree = TreeOf(this);
  if (!tree || !item) return FALSE;
  tree->scrollToItem(item);
  return TRUE;
}
