// The job dialog of the job database: create a job (mode 0), open one (mode 1) or change one's
// properties (mode 2). It only reads the database and hands the choices back in its members.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "afx/afxwin.h"
#include "controls/picklist.h"
#include "core/sql/server.h"

class CSqlJobSelectDlg : public CDialog {
 public:
  enum Mode { ModeCreate = 0, ModeOpen = 1, ModeProperties = 2 };
  // Flag bit 0: the offer may not be changed.
  enum { FlagFixedOffer = 1 };

  CSqlJobSelectDlg(CWnd* parent, const CString& title, const CString& jobName,
                   std::shared_ptr<sql::Server> server, int mode, DWORD flags = 0, uint32_t jobId = 0,
                   int32_t seasonId = 0, int32_t workspaceId = 0, int32_t accountId = 0, int32_t offerId = 0,
                   const CString& auxiliaryName = CString(), const CString& auxiliaryPath = CString());
  ~CSqlJobSelectDlg() override;

  // The outcome, read after OK.
  CString m_jobName;
  CString m_jobKey;
  uint32_t m_jobId = 0;
  int32_t m_seasonId = 0;
  int32_t m_workspaceId = 0;
  int32_t m_accountId = 0;
  int32_t m_subSampleId = 0;
  int32_t m_offerId = 0;
  int m_auxiliary = 0;
  CString m_auxiliaryName;
  CString m_auxiliaryPath;
  // Shown as the Setup button and its label when set before the dialog shows.
  std::function<void(CSqlJobSelectDlg&)> m_setupAction;
  CString m_setupLabel;
  // The image type whose sub-samples the create and properties modes list.
  int16_t m_subSampleType = -2;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  CPickList& GetList() { return m_list; }
  // True while rows of the job list are still being read.
  bool IsListing() const { return m_result != nullptr; }
  int GetMode() const { return m_mode; }

 protected:
  void FillScopeBox(UINT id, const char* query, int32_t preselected);
  void FillSubSamples();
  void FillOffers();
  void FillPaths();
  void StartJobList();
  LRESULT OnFetchNextRow(WPARAM, LPARAM);
  void OnJobChange();
  void OnScopeChange();
  void OnAuxiliaryClicked();
  void OnAuxiliaryFieldChange();
  void OnSetup();
  void OnListSelChange();
  void OnSelChangeList(NMHDR*, LRESULT*);
  void OnDblClkList(NMHDR*, LRESULT*);
  void CopyJobToAuxiliaryName();
  bool AuxiliaryChanged() const;
  bool AuxiliaryValid() const;
  void UpdateOk();
  // The item value of a box's selection, or `none` when it has none.
  int32_t SelectedId(UINT id, int32_t none) const;
  CComboBox& Box(UINT id) const;

  CString m_title;
  std::shared_ptr<sql::Server> m_server;
  int m_mode;
  DWORD m_flags;
  CString m_initialAuxiliaryName;
  CString m_initialAuxiliaryPath;
  std::unique_ptr<sql::Result> m_result;
  bool m_suppressSelection = false;
  std::map<uint32_t, std::pair<CString, CString>> m_jobs;
  CPickList m_list;

  DECLARE_MESSAGE_MAP()
};

// Makes the job-database back end ask for jobs through this dialog.
void InstallJobSelectionDialog();
