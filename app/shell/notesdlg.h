// The notes dialog: a job's free-text notes in one multi-line edit. Editable, OK hands the
// text back; read-only, only Cancel (or Esc) closes it.
#pragma once

#include "afx/dialog.h"

class CNotesDlg : public CDialog {
 public:
  CNotesDlg(const CString& notes, bool editable, CWnd* parent = nullptr);

  CString m_notes;
  bool m_editable;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
};

class CTheDocument;
// The notes command: shows the open job's notes editable and stores them on OK.
void EditJobNotes(CTheDocument& document, CWnd* parent);
