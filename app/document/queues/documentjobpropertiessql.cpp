// The properties of a database job: its name, season, workspace, account and offer, and where its
// auxiliary image cache lives. Only what the operator changed is written, in one transaction.
#include "afx/dialoghook.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "document/documentevents.h"
#include "document/documentui.h"
#include "document/thedocumentsql.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace {

CString JobPropertiesCacheFile(const CString& folder, const CString& name) {
  return AddTrailingBackslash(folder) + name + AuxiliaryFileExtension();
}

}  // namespace

// Fills the dialog from the held state, then compares the answer with that state and writes the
// differences. Members are changed along with their rows, so the copies taken before the first
// write are what the catch block needs to restore them. A cancelled dialog returns before anything
// is touched.
void CTheDocumentSQL::SetJobProperties(HWND parent) {
  CDatabaseJobProperties chosen;
  chosen.server = m_server;
  chosen.jobName = m_jobName;
  chosen.jobId = uint32_t(m_jobId);
  chosen.seasonId = m_seasonId;
  chosen.workspaceId = m_workspaceId;
  chosen.accountId = m_accountId;
  chosen.offerId = m_offerId;
  chosen.auxiliaryName = m_auxiliaryName;
  // The dialog gets only the folder; the file's full path is put together again from folder, name
  // and extension by JobPropertiesCacheFile.
  chosen.auxiliaryPath = PathGetFolder(m_auxiliaryPath);
  if (!DocumentUi().EditDatabaseJobProperties(parent, chosen)) return;

  // Held state changes with the rows: a failure puts both back.
  const CString heldName = m_jobName, heldAuxName = m_auxiliaryName, heldAuxPath = m_auxiliaryPath;
  const int32_t heldIds[4] = {m_seasonId, m_workspaceId, m_accountId, m_offerId};
  const bool heldAvailable = m_auxiliaryAvailable;
  const auto heldSizes = m_imageSizes;
  CString movedFrom, movedTo;
  bool changed = false;
  // Begun by the first write, so a dialog that changed nothing sends nothing at all.
  bool inTransaction = false;
  // Must run before each write. Only the first call begins the transaction, so all later writes
  // join it and are committed or rolled back together.
  auto writing = [&] {
    if (inTransaction) return;
    m_server->BeginTransaction();
    inTransaction = true;
  };
  // Stores the member and not the dialog's name, so m_auxiliaryName must already hold the new name
  // when this runs.
  auto storeAuxiliaryName = [&] {
    writing();
    auto update = Prepare("UPDATE Jobs SET Auxiliary=? WHERE JobID=?", 2);
    update->Bind(0, sql::Value(m_auxiliaryName));
    update->Bind(1, sql::Value(m_jobId));
    update->Execute();
    changed = true;
  };
  // Making a cache file replaces whatever the path holds: another job's cache, say.
  auto mayReplace = [&](const CString& file) {
    // The job's own open cache may be replaced without a question; paths are compared without
    // regard to case, as Windows file names are.
    if (!PathFileExistsW(file.GetString()) || file.CompareNoCase(m_auxiliaryPath) == 0) return true;
    const CString question = CString(u"The file ") + file + u" already exists.\n\nDo you want to replace it?";
    return AfxMessageBox(question.GetStdString(), MB_YESNO | MB_ICONQUESTION) == IDYES;
  };
  try {
    if (chosen.jobName != m_jobName) {
      writing();
      m_jobName = chosen.jobName;
      auto update = Prepare("UPDATE Jobs SET Name=? WHERE JobID=?", 2);
      // The column holds no NULL: an empty name is an empty text.
      update->Bind(0, sql::Value(m_jobName.GetString()));
      update->Bind(1, sql::Value(m_jobId));
      update->Execute();
      changed = true;
    }
    struct Scope {
      int32_t chosen;
      int32_t* held;
      const char* statement;
    };
    const Scope scopes[] = {
        {chosen.seasonId, &m_seasonId, "UPDATE Jobs SET SeasonID=? WHERE JobID=?"},
        {chosen.workspaceId, &m_workspaceId, "UPDATE Jobs SET WorkspaceID=? WHERE JobID=?"},
        {chosen.accountId, &m_accountId, "UPDATE Jobs SET AccountID=? WHERE JobID=?"},
        {chosen.offerId, &m_offerId, "UPDATE Jobs SET OfferID=? WHERE JobID=?"}};
    for (const Scope& scope : scopes) {
      // -1 means that the dialog made no choice, so the held id stays. 0 is a real choice: it
      // differs from a held 5, say, and is bound as NULL below, which clears the column.
      if (scope.chosen == -1 || scope.chosen == *scope.held) continue;
      writing();
      *scope.held = scope.chosen;
      auto update = Prepare(scope.statement, 2);
      // Ids are 32-bit: a narrower binding would cut ids above 32767.
      update->Bind(0, scope.chosen ? sql::Value(scope.chosen) : sql::Value());
      update->Bind(1, sql::Value(m_jobId));
      update->Execute();
      changed = true;
      // The address tells the offer's entry from the other three. Codes cached under the former
      // offer no longer apply.
      if (scope.held == &m_offerId) m_offerCache = CodeCache();
    }

    const CString name = chosen.auxiliaryName, path = chosen.auxiliaryPath;
    // Copies of the state before the change, because the branches below overwrite the members
    // while they still need the old values.
    const CString current = m_auxiliaryName, open = m_auxiliaryPath;
    const uint32_t subSample = chosen.subSampleId == -1 ? 0 : uint32_t(chosen.subSampleId);
    // Three cases follow: the name was cleared, a named cache gets another name or folder, or a
    // job without a cache gets both. A new name without a folder matches none of them for a job
    // that had no cache.
    if (!current.IsEmpty() && name.IsEmpty()) {
      writing();
      if (CreateAuxiliary(CString(), CString(), subSample)) storeAuxiliaryName();
      changed = true;
    } else if (!current.IsEmpty() && (name != current || !path.IsEmpty())) {
      // Without a chosen folder the file stays in the folder of the open cache.
      const CString folder = !path.IsEmpty() ? ExpandPathTemplate(path).second : PathGetFolder(open);
      const CString file = JobPropertiesCacheFile(folder, name);
      if (!open.IsEmpty()) {
        // The dialog starts with the current folder, so an unchanged answer also gets here; it
        // builds the path of the open file again and nothing is moved.
        if (file.CompareNoCase(open) != 0) {
          CreateFolderPath(PathGetFolder(file));
          // MoveFileW fails when the target exists, so another file is not overwritten. The
          // members follow only after a successful move, and both paths are noted so that a later
          // failure can move the file back.
          if (MoveFileW(open.GetString(), file.GetString())) {
            movedFrom = open;
            movedTo = file;
            m_auxiliaryPath = file;
            m_auxiliaryAvailable = true;
            // The job's row holds the cache's name but not its folder, so a move to another folder
            // under the same name needs no update.
            if (name != current) {
              m_auxiliaryName = name;
              storeAuxiliaryName();
            }
          }
        }
      } else if (mayReplace(file)) {
        writing();
        if (CreateAuxiliary(name, file, subSample)) storeAuxiliaryName();
      }
    } else if (current.IsEmpty() && !name.IsEmpty() && !path.IsEmpty()) {
      const CString file = JobPropertiesCacheFile(ExpandPathTemplate(path).second, name);
      if (mayReplace(file)) {
        writing();
        if (CreateAuxiliary(name, file, subSample)) storeAuxiliaryName();
      }
    }

    // Runs after the cache has been moved or created, so the sizes are refilled from the cache as
    // it now stands.
    if (m_auxiliaryAvailable && chosen.subSampleId != -1) {
      if (std::unique_ptr<Auxiliary> cache = GetAuxiliary(true, false)) {
        writing();
        RefillImageSizes(*cache, -2, uint32_t(chosen.subSampleId));
        changed = true;
      }
    }
    if (inTransaction) m_server->Commit();
  } catch (...) {
    if (inTransaction) {
      // An error from the rollback itself is swallowed, so that the members are still restored and
      // the first error is the one passed on.
      try {
        m_server->Rollback();
      } catch (...) {
      }
    }
    // The rollback covers only the database; the moved file has to be put back by hand.
    if (!movedFrom.IsEmpty()) MoveFileW(movedTo.GetString(), movedFrom.GetString());
    m_jobName = heldName;
    m_seasonId = heldIds[0];
    m_workspaceId = heldIds[1];
    m_accountId = heldIds[2];
    m_offerId = heldIds[3];
    m_auxiliaryName = heldAuxName;
    m_auxiliaryPath = heldAuxPath;
    m_auxiliaryAvailable = heldAvailable;
    m_imageSizes = heldSizes;
    throw;
  }
  // Title and event come after the commit, so listeners do not react to a change that is then
  // rolled back.
  if (m_jobName != heldName) DocumentUi().ShowJobTitle(GetTitle());
  if (changed) Fire(PropertiesChangeEvent());
}
