// A control bar made from a child dialog template: its controls talk to the bar itself, and the
// frame docks it at an edge.
#pragma once

#include "afx/dialog.h"
#include "afx/frame.h"

class CDialogBar : public CDialog {
 public:
  CDialogBar() = default;

  // style: CBRS_TOP, CBRS_BOTTOM, CBRS_LEFT or CBRS_RIGHT, where a frame parent first docks it.
  virtual BOOL Create(CWnd* parent, UINT templateId, UINT style, UINT id);
  void EnableDocking(DWORD alignments) { m_dockable = alignments; }
  DWORD GetDockable() const { return m_dockable; }
  DWORD GetBarStyle() const { return m_barStyle; }
  // The template's size in pixels.
  CSize GetDefaultSize() const { return m_sizeDefault; }

 protected:
  // Enter and Esc in a bar end nothing.
  void OnOK() override {}
  void OnCancel() override {}

  CSize m_sizeDefault;
  DWORD m_barStyle = 0;
  DWORD m_dockable = 0;
};
