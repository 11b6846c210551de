/*
 * Creates a child dialog from a template as a bar, keeps the size it got, and hands it to a parent
 * frame for docking.
 */
#include "afx/dialogbar.h"

#include <QWidget>

BOOL CDialogBar::Create(CWnd* parent, UINT templateId, UINT style, UINT id) {
  const DialogTemplate* tmpl = AfxFindDialogTemplate(templateId);
  if (!tmpl || !parent || !(tmpl->style & WS_CHILD)) return FALSE;
  m_barStyle = style;
  if (!CreateFromTemplate(*tmpl, parent)) return FALSE;
  SetDlgCtrlID((int)id);
  QWidget* widget = GetWidget();
  m_sizeDefault = CSize(widget->width(), widget->height());
  if (style & WS_VISIBLE) ShowWindow(SW_SHOWNA);
  if (auto* frame = dynamic_cast<CFrameWnd*>(parent)) {
    // Left is tested before right and right before bottom; a style with none of these bits docks
    // at the top.
    const UINT dock = (style & CBRS_ALIGN_LEFT)     ? AFX_IDW_DOCKBAR_LEFT
                      : (style & CBRS_ALIGN_RIGHT)  ? AFX_IDW_DOCKBAR_RIGHT
                      : (style & CBRS_ALIGN_BOTTOM) ? AFX_IDW_DOCKBAR_BOTTOM
                                                    : AFX_IDW_DOCKBAR_TOP;
    frame->DockControlBar(this, dock);
  }
  return TRUE;
}
