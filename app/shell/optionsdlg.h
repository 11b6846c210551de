// The options dialog: a property sheet over a copy of the program options with the general,
// folder-list and job-type pages. COptions::RunDialog shows it through InstallOptionsDialog.
#pragma once

#include <memory>

#include "afx/propsheet.h"
#include "controls/gridctrl.h"
#include "pages/infosource/foldersettings.h"
#include "shell/options.h"

class COptionsDlg : public CPropertySheet {
 public:
  class CMyPropertyPage : public CPropertyPage {
   public:
    CMyPropertyPage(COptionsDlg* sheet, UINT templateId) : CPropertyPage(templateId), m_dlg(sheet) {}

   protected:
    COptionsDlg* m_dlg;
  };

  // Page 0 all pages; 1 general, 3 folders, 6 job types alone.
  COptionsDlg(const COptions& options, int page, CWnd* parent = nullptr);
  ~COptionsDlg() override;

  COptions m_options;
  std::vector<std::unique_ptr<CPropertyPage>> m_pages;
};

class COptionsGeneralPpg : public COptionsDlg::CMyPropertyPage {
 public:
  explicit COptionsGeneralPpg(COptionsDlg* sheet);

  int m_units = 0;  // 0 imperial, 1 metric
  CString m_width;
  CString m_height;
  bool m_textMetric = false;  // the unit the texts are written in
  bool m_resizeAll = false;

  BOOL OnInitDialog() override;
  BOOL OnKillActive() override { return TRUE; }
  BOOL OnApply() override;

  // The text of a length in inches, in the unit given, and back.
  static CString FormatLength(double inches, bool metric);
  static double ReadLength(const CString& text, bool metric);

 protected:
  void OnUnits(int units);
  void OnImperial() { OnUnits(0); }
  void OnMetric() { OnUnits(1); }
  DECLARE_MESSAGE_MAP()
};

class COptionsPathsPpgDlg : public CDialog {
 public:
  explicit COptionsPathsPpgDlg(const FolderList& list);

  FolderList m_list;
  CString m_hint;
  CGridCtrl m_grid;

  BOOL OnInitDialog() override;
  // Enter and Esc inside the list press the sheet's buttons, so the child never ends itself.
  void OnOK() override;
  void OnCancel() override;
  // The grid's rows, in order.
  FolderList Rows() const;
  int SelectedRow() const;
  void UpdateButtons();

 protected:
  void OnNew();
  void OnRemove();
  void OnMoveUp();
  void OnMoveDown();
  void OnBrowse();
  void SelectRow(int row);
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  DECLARE_MESSAGE_MAP()
};

class COptionsPathsPpg : public COptionsDlg::CMyPropertyPage {
 public:
  explicit COptionsPathsPpg(COptionsDlg* sheet);

  CTabCtrl m_tab;
  // Image, graphic and template folders, in tab order.
  std::unique_ptr<COptionsPathsPpgDlg> m_lists[3];

  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void ShowList(int tab);
};

class COptionsDocumentTypesPpg : public COptionsDlg::CMyPropertyPage {
 public:
  explicit COptionsDocumentTypesPpg(COptionsDlg* sheet);

  int m_jobTypes = 0;
  int m_sentToSql = 0;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnApply() override;
};

// Makes COptions::RunDialog show this dialog.
void InstallOptionsDialog();
