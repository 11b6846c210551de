// The tags of a database job: rows of JobTags, compared byte for byte, so tags that differ only by
// letter case are two.
#include <vector>

#include "core/sql/mysql.h"
#include "document/thedocumentsql.h"

struct CTheDocumentSQL::JobDetailsState {
  CTagSet tags;
  bool tagsLoaded = false;
};

namespace {
int g_jobDetailsResetHandler = 0;
}  // namespace

CTheDocumentSQL::JobDetailsState& CTheDocumentSQL::JobDetailsData() {
  if (!g_jobDetailsResetHandler)
    g_jobDetailsResetHandler =
        AddJobStateResetHandler([](CTheDocumentSQL& backEnd) { backEnd.m_jobDetailsState.reset(); });
  if (!m_jobDetailsState) m_jobDetailsState = std::make_shared<JobDetailsState>();
  return *m_jobDetailsState;
}

CTagSet CTheDocumentSQL::GetJobTags() {
  JobDetailsState& state = JobDetailsData();
  if (!state.tagsLoaded) {
    CTagSet tags;
    auto statement = Prepare("SELECT Tag FROM JobTags WHERE JobID=?", 1);
    statement->Bind(0, sql::Value(m_jobId));
    auto rows = statement->Execute();
    while (rows->Next()) {
      sql::Value tag;
      rows->GetValue(0, &tag);
      if (!tag.IsNull()) tags.insert(tag.ToString());
    }
    state.tags = std::move(tags);
    state.tagsLoaded = true;
  }
  return state.tags;
}

void CTheDocumentSQL::SetJobTags(const CTagSet& tags) {
  // An empty text is no tag: the column cannot hold one.
  std::vector<CString> kept;
  for (const CString& tag : tags)
    if (!tag.IsEmpty()) kept.push_back(tag);
  m_server->BeginTransaction();
  try {
    if (kept.empty()) {
      auto remove = Prepare("DELETE FROM JobTags WHERE JobID=?", 1);
      remove->Bind(0, sql::Value(m_jobId));
      remove->Execute();
    } else {
      auto insert =
          Prepare("INSERT INTO JobTags (JobID,Tag) VALUES (?,?) ON DUPLICATE KEY UPDATE Tag=VALUES(Tag)", 2);
      for (const CString& tag : kept) {
        insert->Bind(0, sql::Value(m_jobId));
        insert->Bind(1, sql::Value(tag));
        insert->Execute();
      }
      // The tags are bound, not written into the text: quoting rules depend on the server's mode.
      std::string list;
      for (size_t i = 0; i < kept.size(); ++i) list += i ? ",?" : "?";
      auto remove =
          Prepare("DELETE FROM JobTags WHERE JobID=? AND Tag NOT IN (" + list + ")", int(kept.size()) + 1);
      int at = 0;
      remove->Bind(at++, sql::Value(m_jobId));
      for (const CString& tag : kept) remove->Bind(at++, sql::Value(tag));
      remove->Execute();
    }
    m_server->Commit();
  } catch (...) {
    m_server->Rollback();
    throw;
  }
  JobDetailsState& state = JobDetailsData();
  if (&state.tags != &tags) state.tags = tags;
  state.tagsLoaded = true;
}
