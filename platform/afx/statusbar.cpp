/*
 * Shows the status panes as Qt labels in a horizontal layout. SetIndicators rebuilds the labels,
 * and the text methods then find a pane by its position in the layout, so label order and
 * identifier order are the same. The texts live in the labels only.
 */
#include "afx/statusbar.h"

#include <QHBoxLayout>
#include <QLabel>

#include "afx/qtbridge.h"

QWidget* CStatusBar::CreateWidget(QWidget* parent, DWORD) {
  auto* widget = new afx::AfxWidget<QWidget>(parent);
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(6);
  return widget;
}

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  if (!parent) return FALSE;
  if (!CreateEx(0, nullptr, nullptr, style | WS_CHILD, RECT{0, 0, 0, 0}, parent, id)) return FALSE;
  // The bar goes to the bottom unless the style asks for the top.
  if (auto* frame = dynamic_cast<CFrameWnd*>(parent)) frame->AddControlBar(this, !(style & CBRS_ALIGN_TOP));
  return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  QWidget* widget = GetWidget();
  if (!widget || count < 0) return FALSE;
  QLayout* layout = widget->layout();
  // takeAt gives up the layout item but does not delete its label, so both are deleted here.
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  m_ids.assign(ids, ids + count);
  for (UINT paneId : m_ids) {
    CString text;
    if (paneId != ID_SEPARATOR) text.LoadString(paneId);
    auto* label = new QLabel(afx::ToQString(text), widget);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    // Only separators get a stretch factor; several of them share the spare width evenly.
    static_cast<QHBoxLayout*>(layout)->addWidget(label, paneId == ID_SEPARATOR ? 1 : 0);
  }
  return TRUE;
}

BOOL CStatusBar::SetPaneText(int index, LPCWSTR text, BOOL) {
  QWidget* widget = GetWidget();
  if (!widget || index < 0 || index >= widget->layout()->count()) return FALSE;
  // The cast holds because SetIndicators puts nothing but QLabel widgets into this layout.
  static_cast<QLabel*>(widget->layout()->itemAt(index)->widget())->setText(afx::ToQString(text));
  return TRUE;
}

CString CStatusBar::GetPaneText(int index) const {
  QWidget* widget = GetWidget();
  if (!widget || index < 0 || index >= widget->layout()->count()) return CString();
  return afx::FromQString(static_cast<QLabel*>(widget->layout()->itemAt(index)->widget())->text());
}
