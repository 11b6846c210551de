// What the document and its back ends ask of the user interface while they work: the wait
// cursor, the busy window, the main window's caption and the find dialogs. The program's dialogs
// install the real answers at start-up; without them (a tool, a test) the work runs all the same
// and nothing is shown.
#pragma once

#include <memory>

#include "win32/cstring.h"

class CAspectRatios;
class CDeferredWriteTimer;
class CStatementCache;
class CTheDocumentSQL;
namespace sql {
class Server;
}

// What the job properties dialog of the job database shows, and what it answers after OK.
struct CDatabaseJobProperties {
  std::shared_ptr<sql::Server> server;
  CString jobName;
  uint32_t jobId = 0;
  // Shown as the job has them; answered as chosen, -1 where nothing is chosen.
  int32_t seasonId = 0;
  int32_t workspaceId = 0;
  int32_t accountId = 0;
  int32_t offerId = 0;
  int32_t subSampleId = -1;
  // The cache file's name and the folder of the open file; answered empty unless the operator
  // keeps "Auxiliary file" ticked.
  CString auxiliaryName;
  CString auxiliaryPath;
};

class CDocumentUi {
 public:
  virtual ~CDocumentUi() = default;

  // Something shown while a step runs; destroying it takes it away again.
  class Indicator {
   public:
    virtual ~Indicator() = default;
  };

  // The wait cursor over the program.
  virtual std::unique_ptr<Indicator> WaitCursor() { return nullptr; }
  // The busy window with its message, shown once the step has taken delaySeconds.
  virtual std::unique_ptr<Indicator> Busy(LPCWSTR message, int delaySeconds) {
    (void)message, (void)delaySeconds;
    return nullptr;
  }
  // The timer of the job database's deferred writes; it runs on the program's event loop.
  virtual CDeferredWriteTimer* DeferredWriteTimer() { return nullptr; }
  // The main window's caption names the open job's title (empty: no job).
  virtual void ShowJobTitle(const CString& title) { (void)title; }
  // The aspect-ratios dialog over the settings: true when the operator confirmed, and only then
  // are the settings changed.
  virtual bool EditAspectRatios(HWND parent, CAspectRatios& ratios) {
    (void)parent, (void)ratios;
    return false;
  }
  // The job properties dialogs: true when the operator confirmed, with the answers filled in.
  virtual bool EditDatabaseJobProperties(HWND parent, CDatabaseJobProperties& properties) {
    (void)parent, (void)properties;
    return false;
  }
  // The job file's sizes in KiB; an import size of 0 keeps imported images as they are.
  virtual bool EditJobFileSizes(HWND parent, int& importKiB, int& previewKiB) {
    (void)parent, (void)importKiB, (void)previewKiB;
    return false;
  }
  // The find dialogs of the job database: true with the chosen record's identifier on OK.
  virtual bool FindImage(CTheDocumentSQL& backEnd, CStatementCache& statements, CString& imageId) {
    (void)backEnd, (void)statements, (void)imageId;
    return false;
  }
  virtual bool FindSubject(CTheDocumentSQL& backEnd, CStatementCache& statements, CString& subjectId) {
    (void)backEnd, (void)statements, (void)subjectId;
    return false;
  }
};

// The installed answers (a silent default when none is installed).
CDocumentUi& DocumentUi();
// Installs ui (null: the silent default) and answers the one it replaces.
CDocumentUi* SetDocumentUi(CDocumentUi* ui);

// The wait cursor for the life of the scope.
class CDocumentWaitCursor {
 public:
  CDocumentWaitCursor() : m_shown(DocumentUi().WaitCursor()) {}

 private:
  std::unique_ptr<CDocumentUi::Indicator> m_shown;
};

// The busy window for the life of the scope.
class CDocumentBusy {
 public:
  explicit CDocumentBusy(LPCWSTR message, int delaySeconds = 1)
      : m_shown(DocumentUi().Busy(message, delaySeconds)) {}

 private:
  std::unique_ptr<CDocumentUi::Indicator> m_shown;
};
