// The designs report: every design of the job's design folders, folder by folder, with its type,
// its key and its issues (two designs of one kind sharing an identifier or a key); it filters,
// exports as text and closes on a double-clicked design.
#pragma once

#include <vector>

#include "afx/afxwin.h"
#include "controls/gridctrl.h"

class CDesignSets;

#define IDD_DESIGNS_REPORT 837
#define IDC_DESIGNS_REPORT_GRID 4219
#define IDC_DESIGNS_REPORT_SEARCH 4220
#define IDC_DESIGNS_REPORT_EXPORT 4221
#define IDC_DESIGNS_REPORT_FOLDERS_ONLY 4222
#define IDC_DESIGNS_REPORT_ISSUES_ONLY 4224
#define IDC_DESIGNS_REPORT_SUMMARY 4225
#define IDS_DESIGNS_REPORT_ALL_FILES 576
#define IDS_DESIGNS_REPORT_TEXT_FILES 577
#define IDS_DESIGNS_REPORT_EXPORT_TITLE 661
// The filter step: wParam is the row to filter next.
#define WM_DESIGNS_REPORT_FILTER (WM_USER + 1)

class CDesignsReportDlg : public CDialog {
 public:
  CDesignsReportDlg(CDesignSets* designSets, CWnd* parent = nullptr);

  CGridCtrl m_grid;
  CString m_searchText;
  int m_foldersOnly = 0;
  int m_issuesOnly = 0;
  CDesignSets* m_designSets;
  // The name of the design a double click chose.
  CString m_chosenDesign;
  CString m_searchKey;
  // The folder the export starts in; the folder of the last export file afterwards.
  CString m_exportFolder;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  bool IsRowShown(int row) const;

  virtual void OnSearchChange();
  virtual void OnExport();
  virtual void OnFoldersOnly();
  virtual void OnIssuesOnly();

  // What the summary counted.
  int GetTemplateCount() const { return m_templateCount; }
  int GetDuplicateIds() const { return m_duplicateIds; }
  int GetDuplicateKeys() const { return m_duplicateKeys; }

 protected:
  void OnGridDblClk(NMHDR* header, LRESULT* result);
  LRESULT OnFilterStep(WPARAM row, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void SetUpGrid();
  void Fill();
  void ShowRow(int row);
  // Writes the shown rows; false with the failure reported.
  bool WriteExport(const CString& path);

  int m_templateCount = 0;
  int m_duplicateIds = 0;
  int m_duplicateKeys = 0;
};

// The type code of a design kind shown in the report; empty for a kind that gets no row.
CString DesignsReportTypeCode(int32_t kind);
