// The "Look Up Table (LUT) Editor": keeps the list of LUTs that output can apply, with their
// names in a grid and each LUT's values in the imaging engine's editing control.
#pragma once

#include <memory>
#include <vector>

#include "afx/dialog.h"
#include "com/comptr.h"
#include "controls/gridctrl.h"
#include "document/images/lut.h"

class CLUTsDlg : public CDialog {
 public:
  // newMode: 1 makes new LUTs in the engine's mode 2, 0 in mode 1.
  CLUTsDlg(CLutList& luts, int newMode, const CString& selectedId, CWnd* parent = nullptr);
  ~CLUTsDlg() override;

  // After OK: the id of the LUT open in the editor when OK was pressed; empty when none was.
  const CString& GetChosenId() const { return m_chosenId; }
  CGridCtrl& GetGrid() { return m_grid; }
  yvoImage::ILutEditor* GetEditor() const { return m_editor; }
  int GetEditingRow() const { return m_editingRow; }

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  DECLARE_MESSAGE_MAP()
  void OnNew();
  void OnRemove();
  void OnUp();
  void OnDown();
  void OnFocusRowChanged(NMHDR*, LRESULT*);
  void OnRowRemoving(NMHDR*, LRESULT*);
  void OnDestroy() override;

  void EnableButtons();
  void KeepEditorWork();
  void Move(int offset);
  // The row's record: the row data is an index into the dialog's own table.
  CLutRecord* RecordOf(int row);
  void SetRowRecord(int row, const CLutRecord& record);

  CLutList& m_luts;
  int m_newMode;
  CString m_selectedId;
  CString m_chosenId;
  int m_editingRow = -1;
  CGridCtrl m_grid;
  CComPtr<yvoImage::ILutEditor> m_editor;
  HICON m_upIcon = nullptr;
  HICON m_downIcon = nullptr;
  // Row records by the index the row data holds; freed slots are null.
  std::vector<std::unique_ptr<CLutRecord>> m_records;
};
