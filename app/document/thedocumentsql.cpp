// The core of the job-database back end: scope conditions, job paths, the shared connection's
// factory and job choice, construction, statements, code look-ups and the core queries.
#include "document/thedocumentsql.h"

#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "core/sql/mysql.h"
#include "document/documentevents.h"
#include "document/thedocument.h"
#include "document/thedocumentsqlimpl.h"
#include "registry/profile.h"

namespace {

// Returning a reference lets one function both read and assign the slot. It stays null until
// SetGlobalEventSource stores a source, and a back end constructed while it is null subscribes to
// nothing.
EventSource*& GlobalSource() {
  static EventSource* source = nullptr;
  return source;
}

// An empty function until SetJobSelectionDialog installs one, so ChooseDatabaseJob tests it before
// the call.
JobSelectionDialog& JobDialog() {
  static JobSelectionDialog dialog;
  return dialog;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again and the loop ends.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

const char16_t kSqlPrefix[] = u"SQL:";

}  // namespace

// ---- free functions -------------------------------------------------------------------------

std::string BuildScopeFilter(int32_t seasonId, int32_t workspaceId, int32_t accountId, int32_t jobId) {
  // The condition is first written in shorthand: "=S" is the job's own season, "!S" a NULL one,
  // likewise W, A and J. The branch is chosen by which ids are present. For season 5 and job 7
  // alone the shorthand is "((=S | !S) & !W & !A) & !J | =J", which becomes "((SeasonID=5 OR
  // SeasonID IS NULL) AND WorkspaceID IS NULL AND AccountID IS NULL) AND JobID IS NULL OR
  // JobID=7".
  const bool s = seasonId != 0, w = workspaceId != 0, a = accountId != 0;
  std::string f = "(";
  if (s && w && a)
    f += "(=S & =W & =A) | (!S & !W & !A) | (=S & =W & !A) | (=S & !W & =A) | (!S & =W & =A) | (=S & !W & "
         "!A) | "
         "(!S & =W & !A) | (!S & !W & =A)";
  else if (s && w)
    f += "((=S & =W) | (!S & !W) | (=S & !W) | (!S & =W)) & !A";
  else if (s && a)
    f += "((=S & =A) | (!S & !A) | (=S & !A) | (!S & =A)) & !W";
  else if (w && a)
    f += "((=W & =A) | (!W & !A) | (=W & !A) | (!W & =A)) & !S";
  else if (s)
    f += "(=S | !S) & !W & !A";
  else if (w)
    f += "!S & (=W | !W) & !A";
  else if (a)
    f += "!S & (=A | !A) & !W";
  else
    f += "!S & !W & !A";
  // The outer parentheses make "no job" apply to all the alternatives above, not just the last
  // one.
  f += ") & !J";
  // AND binds tighter than OR in SQL, so the job's own rows match whatever their season, workspace
  // and account are. The text has an OR at its top level, so a caller that adds further conditions
  // must put it in parentheses.
  if (jobId) f += " | =J";
  // Only integers are inserted into the text, so no quoting is needed, and no replacement produces
  // another shorthand mark.
  ReplaceAll(f, "=S", "SeasonID=" + std::to_string(seasonId));
  ReplaceAll(f, "=W", "WorkspaceID=" + std::to_string(workspaceId));
  ReplaceAll(f, "=A", "AccountID=" + std::to_string(accountId));
  ReplaceAll(f, "=J", "JobID=" + std::to_string(jobId));
  ReplaceAll(f, "!S", "SeasonID IS NULL");
  ReplaceAll(f, "!W", "WorkspaceID IS NULL");
  ReplaceAll(f, "!A", "AccountID IS NULL");
  ReplaceAll(f, "!J", "JobID IS NULL");
  ReplaceAll(f, "&", "AND");
  ReplaceAll(f, "|", "OR");
  return f;
}

// Absent levels need IS NULL because a comparison with NULL is never true in SQL. Season and job
// alone give "SeasonID=? AND WorkspaceID IS NULL AND AccountID IS NULL AND JobID=?", so the caller
// binds two values, not four.
std::string BuildExactScope(bool hasSeason, bool hasWorkspace, bool hasAccount, bool hasJob) {
  std::string f = "SeasonID";
  f += hasSeason ? "=?" : " IS NULL";
  f += " AND WorkspaceID";
  f += hasWorkspace ? "=?" : " IS NULL";
  f += " AND AccountID";
  f += hasAccount ? "=?" : " IS NULL";
  if (hasJob) f += " AND JobID=?";
  return f;
}

// "Smith" with key "AB12CD34" gives "SQL:Smith:AB12CD34"; an empty key leaves no trailing colon.
CString BuildJobPath(const CString& name, const CString& key) {
  CString path = CString(kSqlPrefix) + name;
  if (!key.IsEmpty()) path.AppendFormat(u":%s", key.GetString());
  return path;
}

void ParseJobPath(const CString& path, CString& name, CString& key) {
  // The prefix is optional and compared with its case, so a bare job name is accepted too.
  CString rest = path.Left(4) == CString(kSqlPrefix) ? path.Mid(4) : path;
  const int n = rest.GetLength();
  // The length test keeps the index from going below zero. "Smith:AB12CD34" has 14 characters and
  // its colon at index 5, so the name is the first 5 characters and the key the last 8. Without a
  // key the caller's key text stays untouched and should be empty beforehand.
  if (n > 8 && rest[n - 9] == u':') {
    name = rest.Left(n - 9);
    key = rest.Right(8);
  } else {
    name = rest;
  }
}

// Each replaced character gives exactly one "_", so the length never changes.
CString MakeFileSafeText(const CString& text) {
  CString out = text;
  for (int i = 0; i < out.GetLength(); ++i) {
    switch (out[i]) {
      case u'"':
      case u'\\':
      case u'/':
      case u':':
      case u'|':
      case u'>':
      case u'<':
      case u'?':
      case u'*':
        out.SetAt(i, u'_');
        break;
      default:
        break;
    }
  }
  // Starts false for an empty text, which therefore stays empty. ".." becomes "__", while "a.." is
  // kept.
  bool onlyDots = !out.IsEmpty();
  for (int i = 0; i < out.GetLength() && onlyDots; ++i) onlyDots = out[i] == u'.';
  if (onlyDots) out = CString(u'_', out.GetLength());
  return out;
}

// ---- the shared connection ------------------------------------------------------------------

void CTheDocumentSQL::SetGlobalEventSource(EventSource* source) { GlobalSource() = source; }
void CTheDocumentSQL::SetJobSelectionDialog(JobSelectionDialog dialog) { JobDialog() = std::move(dialog); }

bool CTheDocumentSQL::ChooseDatabaseJob(HWND parent, const CString& caption, bool newJob, CString& path,
                                        CNewJobOptions* options) {
  // The dialog is handed the shared connection, so connecting comes first.
  if (!ConnectMySql(parent)) return false;
  bool noOffer = false;
  if (options) {
    auto it = options->find(CString(u"NoOffer"));
    if (it != options->end()) {
      _variant_t v;
      // The conversion goes into a separate variant, so the caller's option keeps its own type and
      // value.
      v.ChangeType(VT_BOOL, &it->second);
      noOffer = v.boolVal == VARIANT_TRUE;
    }
  }
  CDatabaseJobChoice choice;
  // A missing dialog counts as a cancel. In both cases the path and the options are left as the
  // caller passed them.
  if (!JobDialog() ||
      JobDialog()(parent, caption, path, ::GetServer(), newJob ? 0 : 1, noOffer ? 1 : 0, choice) != IDOK)
    return false;
  // A new job's path carries the name only; the key is appended just for an existing job.
  path = CString(kSqlPrefix) + choice.jobName;
  if (!newJob) {
    path.AppendFormat(u":%s", choice.jobKey.GetString());
    return true;
  }
  if (!options) return true;
  const std::pair<const char16_t*, int32_t> ids[] = {{u"Season", choice.seasonId},
                                                     {u"Workspace", choice.workspaceId},
                                                     {u"Account", choice.accountId},
                                                     {u"SubSample", choice.subSampleId},
                                                     {u"Offer", choice.offerId}};
  // An id of 0 is not written, so an entry of that name already in the options survives. The two
  // auxiliary entries below are always written, empty when the box was not checked.
  for (const auto& [name, id] : ids)
    if (id) (*options)[CString(name)] = _variant_t(long(id));
  (*options)[CString(u"AuxiliaryName")] =
      _variant_t((choice.auxiliaryChecked ? choice.auxiliaryName : CString()).GetString());
  (*options)[CString(u"AuxiliaryPath")] =
      _variant_t((choice.auxiliaryChecked ? choice.auxiliaryPath : CString()).GetString());
  return true;
}

void CTheDocumentSQL::InstallFactory() {
  CTheDocument::SetSqlFactory(
      [](CTheDocument* document, bool requireConnection) -> std::shared_ptr<CTheDocumentImpl> {
        std::shared_ptr<sql::MySql>& server = ::GetServer();
        if (!server) return nullptr;
        // Without requireConnection a back end may be made on a server that is not connected yet.
        // The null parent means that connecting here has no owner window.
        if (requireConnection && !server->IsConnected() && !ConnectMySql(nullptr)) return nullptr;
        return std::make_shared<CTheDocumentSQL>(server, document);
      });
}

// ---- construction ---------------------------------------------------------------------------

CTheDocumentSQL::CTheDocumentSQL(std::shared_ptr<sql::MySql> server, CTheDocument* document,
                                 StatementCache::Clock clock)
    : CTheDocumentImpl(document),
      m_server(std::move(server)),
      m_statements(std::make_unique<StatementCache>(m_server, std::move(clock))),
      m_isPrimaryImageFirst(GetProfileIntW(u"Settings", u"PrimaryIsFirst", 0) != 0) {
  m_sink = std::make_unique<MyEventSink>(this);
  if (GlobalSource()) GlobalSource()->AddSink(m_sink.get());
}

CTheDocumentSQL::~CTheDocumentSQL() {
  // The sink holds a plain pointer to this back end, so it goes before any other member is torn
  // down.
  m_sink.reset();
  // Queued writes that the owner did not flush are dropped with the back end, and the timer must
  // not run for it any more.
  docsql::DropDeferredWrites(this);
}

// ---- statements and look-ups ----------------------------------------------------------------

std::shared_ptr<sql::PreparedStmt> CTheDocumentSQL::Prepare(const std::string& text, int paramCount) {
  return m_statements->Prepare(text, paramCount);
}

CString CTheDocumentSQL::GetLastInsertIdText() {
  // An id of 0 means that no number was generated and gives an empty text.
  const int64_t id = m_server->LastInsertId();
  CString text;
  if (id) text.Format(u"%lld", (long long)id);
  return text;
}

// "Account" reads table Accounts by AccountID. The word becomes part of the statement, so it must
// be a fixed name from the code. The id counts only while the cache is stale: code that changes a
// job's id must also mark its cache stale, or the old texts are returned. The result refers into
// the cache and changes with its next reload.
const CString& CTheDocumentSQL::LookupCodeDescription(const char* word, int32_t id, CodeCache& cache,
                                                      bool wantDescription) {
  if (cache.stale) {
    const std::string w = word;
    auto statement = Prepare("SELECT Code,Description FROM " + w + "s WHERE " + w + "ID=?", 1);
    statement->Bind(0, sql::Value::FromUI4(uint32_t(id)));
    auto result = statement->Execute();
    if (result->Next()) {
      cache.code = result->GetText(0);
      cache.description = result->GetText(1);
    } else {
      // A missing row is cached as empty texts, so it is not queried again on each call.
      cache.code.Empty();
      cache.description.Empty();
    }
    // Cleared last, so an exception from the query leaves the cache stale and the next call tries
    // again.
    cache.stale = false;
  }
  return wantDescription ? cache.description : cache.code;
}

CString CTheDocumentSQL::GetAccountCode(bool d) {
  return LookupCodeDescription("Account", m_accountId, m_accountCache, d);
}
CString CTheDocumentSQL::GetWorkspaceCode(bool d) {
  return LookupCodeDescription("Workspace", m_workspaceId, m_workspaceCache, d);
}
CString CTheDocumentSQL::GetSeasonCode(bool d) {
  return LookupCodeDescription("Season", m_seasonId, m_seasonCache, d);
}
CString CTheDocumentSQL::GetOfferCode(bool d) {
  return LookupCodeDescription("Offer", m_offerId, m_offerCache, d);
}

bool CTheDocumentSQL::LookupJobField(const CString& name, CString& value) {
  struct Field {
    const char16_t* name;
    CString (CTheDocumentSQL::*get)(bool);
    bool description;
  };
  // The plain name gives the description and the name with "code" the code. Names match without
  // regard to case, and an unknown name leaves the value untouched.
  static const Field fields[] = {
      {u"seasoncode", &CTheDocumentSQL::GetSeasonCode, false},
      {u"season", &CTheDocumentSQL::GetSeasonCode, true},
      {u"workspacecode", &CTheDocumentSQL::GetWorkspaceCode, false},
      {u"workspace", &CTheDocumentSQL::GetWorkspaceCode, true},
      {u"accountcode", &CTheDocumentSQL::GetAccountCode, false},
      {u"account", &CTheDocumentSQL::GetAccountCode, true},
      {u"offercode", &CTheDocumentSQL::GetOfferCode, false},
      {u"offer", &CTheDocumentSQL::GetOfferCode, true},
  };
  for (const Field& f : fields) {
    if (name.CompareNoCase(f.name) == 0) {
      value = (this->*f.get)(f.description);
      return true;
    }
  }
  return false;
}

// ---- core queries ---------------------------------------------------------------------------

CString CTheDocumentSQL::GetPathName() { return m_isOpen ? BuildJobPath(m_jobName, GetJobKey()) : CString(); }

namespace {
// The statement must take the record's id first and the job's id second. The job condition makes a
// record of another job count as invalid; an empty id or a closed job answers false without a
// query.
bool RecordOfJob(CTheDocumentSQL& backEnd, const char* text, const CString& id) {
  if (id.IsEmpty() || !backEnd.IsOpen()) return false;
  auto statement = backEnd.Prepare(text, 2);
  statement->Bind(0, sql::Value(id));
  statement->Bind(1, sql::Value(backEnd.GetJobID()));
  return docsql::ScalarInt(*statement) != 0;
}
}  // namespace

bool CTheDocumentSQL::IsValidImage(const CString& id) {
  return RecordOfJob(*this, "SELECT COUNT(*) FROM Images WHERE ImageID=? AND JobID=?", id);
}
bool CTheDocumentSQL::IsValidFolder(const CString& id) {
  return RecordOfJob(*this, "SELECT COUNT(*) FROM Folders WHERE FolderID=? AND JobID=?", id);
}
bool CTheDocumentSQL::IsValidItem(const CString& id) {
  return RecordOfJob(*this, "SELECT COUNT(*) FROM Subjects WHERE SubjectID=? AND JobID=?", id);
}
bool CTheDocumentSQL::IsValidFamily(const CString& id) {
  return RecordOfJob(*this, "SELECT COUNT(*) FROM Families WHERE FamilyID=? AND JobID=?", id);
}

void CTheDocumentSQL::SetTemplateFolder(const CString& folder) {
  // Setting the same folder again fires no event.
  if (folder == m_templateFolder) return;
  // Stored before the event fires, so a handler that asks for the folder gets the new one.
  m_templateFolder = folder;
  Fire(TemplateFolderEvent(folder));
}
