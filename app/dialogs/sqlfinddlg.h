// "Find image" and "Find subject": search every active job of the job database by the start of
// a name, an id or a key, list the matches as they arrive and answer the chosen record's id.
#pragma once

#include <memory>

#include "afx/afxwin.h"
#include "controls/picklist.h"
#include "core/sql/server.h"

class CStatementCache;

// The LIKE pattern that matches texts starting with the given text, with the pattern
// characters of the text ('%', '_' and the escape '\') matching only themselves.
CString MakeLikePrefixPattern(const CString& text);

class CSqlFindDlg : public CDialog {
 public:
  ~CSqlFindDlg() override;

  // After IDOK: the chosen record's id (signed 32-bit); 0 until then.
  const sql::Value& GetChosenId() const { return m_chosenId; }
  CPickList& GetList() { return m_list; }
  // True while rows of the last search are still being read.
  bool IsSearching() const { return m_result != nullptr; }

  BOOL PreTranslateMessage(MSG* msg) override;
  void OnOK() override;

 protected:
  CSqlFindDlg(UINT templateId, UINT listId, CWnd* parent, CStatementCache& cache);

  // The statement text with one '?' for the pattern, or empty when the changed edit cannot be
  // searched.
  virtual std::string BuildQuery(UINT changedId) = 0;
  virtual CString FormatRow(sql::Result& row) = 0;
  // The column of the record's id in a row.
  virtual int IdColumn() const { return 0; }
  // Called when a search is dropped because its edit became empty.
  virtual void OnSearchCleared() {}

  // Reads the texts, empties the edits a change of `changedId` clears, and starts the search.
  void Search(UINT changedId, std::initializer_list<UINT> clears);
  void SetListItemHeight();
  void UpdateOk();
  LRESULT OnFetchNextRow(WPARAM, LPARAM);
  void OnListSelChange(NMHDR*, LRESULT*);
  void OnListDblClk(NMHDR*, LRESULT*);

  std::shared_ptr<sql::Server> m_server;
  std::unique_ptr<sql::Result> m_result;
  sql::Value m_chosenId{int32_t(0)};
  CPickList m_list;
  // The list's selection as the data exchange reads it (-1 for none).
  int m_selected = -1;
  UINT m_listId;
  // Set while the dialog writes the edits itself, so the writes start no search.
  bool m_writing = false;

  DECLARE_MESSAGE_MAP()
};

class CSqlFindImageDlg : public CSqlFindDlg {
 public:
  CSqlFindImageDlg(CWnd* parent, CStatementCache& cache);

  CString m_name;
  CString m_id;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  std::string BuildQuery(UINT changedId) override;
  CString FormatRow(sql::Result& row) override;
  void OnNameChange();
  void OnIdChange();

  DECLARE_MESSAGE_MAP()
};

class CSqlFindItemDlg : public CSqlFindDlg {
 public:
  CSqlFindItemDlg(CWnd* parent, CStatementCache& cache);

  CString m_name;
  CString m_id;
  CString m_key;
  // Detail columns of the database: the id field, the last name and the first name.
  CString m_idField;
  CString m_lastNameField;
  CString m_firstNameField;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  std::string BuildQuery(UINT changedId) override;
  CString FormatRow(sql::Result& row) override;
  int IdColumn() const override { return 1; }
  void OnSearchCleared() override;
  void OnNameChange();
  void OnIdChange();
  void OnKeyChange();
  // details.`name`, or '' for a field the database does not know.
  std::string DetailColumn(const CString& field) const;

  DECLARE_MESSAGE_MAP()
};
