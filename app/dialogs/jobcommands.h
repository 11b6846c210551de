// The job commands of the File menu: new, open, close, save, compact, export, import and
// delete on both kinds of job, with their enable rules. The commands decide which back end a
// job needs, switch the document's back end, and leave the work to the back end.
#pragma once

#include <functional>

#include "afx/afxwin.h"
#include "document/thedocument.h"

class CJobCommands : public CCmdTarget {
 public:
  explicit CJobCommands(CTheDocument& document);
  ~CJobCommands() override;

  // Asks for a database job to make or open: in/out job path, in/out properties of a new job
  // (none when opening); false when cancelled. Without one, the job-database back end asks.
  using ChooseDatabaseJobFn = std::function<bool(CWnd* owner, const CString& title, bool isNew, CString& path,
                                                 CNewJobOptions* properties)>;
  static void SetChooseDatabaseJob(ChooseDatabaseJobFn choose);

  // The recent-file list's and the application's open entry: the document, or null when
  // nothing was opened.
  CTheDocument* OpenDocumentFile(const CString& path);

  void OnFileNew();
  void OnFileOpen();
  void OnFileNewSql();
  void OnFileNewVoj();
  void OnFileOpenSql();
  void OnFileOpenVoj();
  void OnFileClose();
  void OnFileCloseCompact();
  void OnFileSave();
  void OnFileSaveAs();
  void OnFileDelete();
  void OnFileExportVoj();
  void OnFileImportVoj();
  void OnFileNewFromVoj();

  void OnUpdateAlways(CCmdUI* cmdUI);
  void OnUpdateJobOpen(CCmdUI* cmdUI);
  void OnUpdateJobFileOpen(CCmdUI* cmdUI);
  void OnUpdateDatabaseJobOpen(CCmdUI* cmdUI);

  bool IsJobOpen() const;

 protected:
  // The main window's title: its base title followed by the suffix.
  virtual void SetTitleSuffix(const CString& suffix);
  virtual void Remember(const CString& path);
  virtual CWnd* GetOwnerWindow() const;
  virtual bool ChooseDatabaseJob(const CString& title, bool isNew, CString& path, CNewJobOptions* properties);
  // Writes the job to the backup file and checks that the file holds it; false when either fails.
  virtual bool WriteBackup(const CString& path);
  // Closes the open job and makes a database job from the job file, leaving it open.
  bool MakeDatabaseJob(const CString& path, bool independent);

  bool SaveCheck();
  void CloseOpenJob();
  // Runs steps that close the open job to make another; when they fail, the job that was open
  // opens again, so a failed import or creation costs the operator nothing.
  bool ReplaceOpenJob(const std::function<bool()>& steps);
  void UpdateTitle();
  static void ChangeFolder(const CString& path);
  // Runs the steps under the handler chain; a step answering false stops the command quietly,
  // a failure is reported and the title is updated all the same.
  void Run(const std::function<bool()>& steps);

  CTheDocument& m_document;

  DECLARE_MESSAGE_MAP()
};
