// "MySQL Connect": where the job database is and how to log in. The dialog edits connection
// settings only; the connect sequence connects and tries again.
#pragma once

#include "afx/afxwin.h"
#include "core/sql/sqlsettings.h"

class CSqlConnectDlg : public CDialog {
 public:
  // Edits the process-wide settings.
  explicit CSqlConnectDlg(CWnd* parent = nullptr);
  // Edits the given settings; they change only on OK.
  CSqlConnectDlg(CWnd* parent, CSqlSettings& settings);

  CString m_server;
  CString m_userName;
  CString m_password;
  CString m_databaseName;
  int m_rememberPassword = 0;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

 protected:
  void OnFieldChange();
  void UpdateOk();

  CSqlSettings& m_settings;

  DECLARE_MESSAGE_MAP()
};

// Makes the connect sequence ask through this dialog.
void InstallSqlConnectDialog();
