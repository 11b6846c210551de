#include "document/thedocumentsql.h"

#include <typeinfo>

#include "afx/dialoghook.h"
#include "afx/waitcursor.h"
#include "afx/winapp.h"
#include "afx/wnd.h"
#include "com/combase.h"
#include "com/comdef.h"
#include "controls/barcodewedge.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "core/sql/sqlite.h"
#include "core/sqlfinddlg.h"
#include "core/uihandler.h"
#include "document/detailstext.h"
#include "document/documentevents.h"
#include "document/documentruntime.h"
#include "document/documentsqlevents.h"
#include "document/images/imageevents.h"
#include "document/searchfolders.h"
#include "document/thedocument.h"
#include "imaging/yvoimage.h"
#include "pages/base64.h"
#include "registry/profile.h"
#include "win32/files.h"

namespace {

// Process-wide: one timer drives the deferred writes of every back end.
struct DeferredState {
  std::set<CTheDocumentSQL*> pending;
  uintptr_t timerId = 0;
  CDeferredWriteTimer* timer = nullptr;
  CTheDocumentSQL::BatchWriter imageMatchWriter;
  CTheDocumentSQL::BatchWriter imageChangeWriter;
};

DeferredState& Deferred() {
  static DeferredState state;
  return state;
}

class ThreadTimer : public CDeferredWriteTimer {
 public:
  uintptr_t Set(unsigned elapseMs) override { return ::SetTimer(nullptr, 0, elapseMs, &Proc); }
  void Kill(uintptr_t id) override { ::KillTimer(nullptr, id); }

 private:
  // A failed write is told to the user here, as the event loop cannot take it; the back end stays
  // pending, so the next change or the close tries its writes again.
  static void CALLBACK Proc(HWND, UINT, UINT_PTR, DWORD) {
    CallReported(&CTheDocumentSQL::DeferredWriteTimerProc);
  }
};

CDeferredWriteTimer& Timer() {
  static ThreadTimer threadTimer;
  return Deferred().timer ? *Deferred().timer : threadTimer;
}

bool WriteMatchBatch(CTheDocumentSQL& backEnd) {
  auto& writer = Deferred().imageMatchWriter;
  return writer ? writer(backEnd) : false;
}

bool WriteChangeBatch(CTheDocumentSQL& backEnd) {
  auto& writer = Deferred().imageChangeWriter;
  return writer ? writer(backEnd) : false;
}

EventSource*& GlobalSource() {
  static EventSource* source = nullptr;
  return source;
}

std::map<int, std::function<void(CTheDocumentSQL&)>>& ResetHandlers() {
  static std::map<int, std::function<void(CTheDocumentSQL&)>> handlers;
  return handlers;
}

CTheDocumentSQL::ColourSpaceAccess& ColourSpaces() {
  static CTheDocumentSQL::ColourSpaceAccess access;
  return access;
}

JobSelectionDialog& JobDialog() {
  static JobSelectionDialog dialog;
  return dialog;
}

CTheDocumentSQL::SelectionLookups& Lookups() {
  static CTheDocumentSQL::SelectionLookups lookups;
  return lookups;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

CString ScalarText(sql::PreparedStmt& statement) {
  sql::Value v;
  statement.Execute()->GetScalar(v);
  return v.IsNull() ? CString() : v.ToString();
}

int32_t ScalarInt(sql::PreparedStmt& statement) {
  sql::Value v;
  statement.Execute()->GetScalar(v);
  return v.IsNull() ? 0 : v.ToInt();
}

sql::Value IdOrNull(int32_t id) { return id ? sql::Value::FromUI4(uint32_t(id)) : sql::Value(); }

bool Exists(const CString& path) { return _waccess(path.GetString(), 0) == 0; }

const char16_t kSqlPrefix[] = u"SQL:";

constexpr int kCreateAttempts = 10;

}  // namespace

// ---- free functions -------------------------------------------------------------------------

std::string BuildScopeFilter(int32_t seasonId, int32_t workspaceId, int32_t accountId, int32_t jobId) {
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
  f += ") & !J";
  if (jobId) f += " | =J";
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

CString BuildJobPath(const CString& name, const CString& key) {
  CString path = CString(kSqlPrefix) + name;
  if (!key.IsEmpty()) path.AppendFormat(u":%s", key.GetString());
  return path;
}

void ParseJobPath(const CString& path, CString& name, CString& key) {
  CString rest = path.Left(4) == CString(kSqlPrefix) ? path.Mid(4) : path;
  const int n = rest.GetLength();
  if (n > 8 && rest[n - 9] == u':') {
    name = rest.Left(n - 9);
    key = rest.Right(8);
  } else {
    name = rest;
  }
}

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
  bool onlyDots = !out.IsEmpty();
  for (int i = 0; i < out.GetLength() && onlyDots; ++i) onlyDots = out[i] == u'.';
  if (onlyDots) out = CString(u'_', out.GetLength());
  return out;
}

// ---- statics --------------------------------------------------------------------------------

void CTheDocumentSQL::SetImageMatchBatchWriter(BatchWriter writer) {
  Deferred().imageMatchWriter = std::move(writer);
}
void CTheDocumentSQL::SetImageChangeBatchWriter(BatchWriter writer) {
  Deferred().imageChangeWriter = std::move(writer);
}
void CTheDocumentSQL::SetDeferredWriteTimer(CDeferredWriteTimer* timer) { Deferred().timer = timer; }
bool CTheDocumentSQL::IsPending(const CTheDocumentSQL* backEnd) {
  return Deferred().pending.count(const_cast<CTheDocumentSQL*>(backEnd)) != 0;
}
uintptr_t CTheDocumentSQL::GetDeferredTimerId() { return Deferred().timerId; }
void CTheDocumentSQL::SetGlobalEventSource(EventSource* source) { GlobalSource() = source; }
void CTheDocumentSQL::SetSelectionLookups(SelectionLookups lookups) { Lookups() = std::move(lookups); }

int CTheDocumentSQL::AddJobStateResetHandler(std::function<void(CTheDocumentSQL&)> handler) {
  static int next = 0;
  ResetHandlers().emplace(++next, std::move(handler));
  return next;
}

void CTheDocumentSQL::RemoveJobStateResetHandler(int id) { ResetHandlers().erase(id); }

void CTheDocumentSQL::SetColourSpaceAccess(ColourSpaceAccess access) { ColourSpaces() = std::move(access); }
void CTheDocumentSQL::SetJobSelectionDialog(JobSelectionDialog dialog) { JobDialog() = std::move(dialog); }

bool CTheDocumentSQL::ChooseDatabaseJob(HWND parent, const CString& caption, bool newJob, CString& path,
                                        CNewJobOptions* options) {
  if (!ConnectMySql(parent)) return false;
  bool noOffer = false;
  if (options) {
    auto it = options->find(CString(u"NoOffer"));
    if (it != options->end()) {
      _variant_t v;
      v.ChangeType(VT_BOOL, &it->second);
      noOffer = v.boolVal == VARIANT_TRUE;
    }
  }
  CDatabaseJobChoice choice;
  if (!JobDialog() ||
      JobDialog()(parent, caption, path, ::GetServer(), newJob ? 0 : 1, noOffer ? 1 : 0, choice) != IDOK)
    return false;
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
        if (requireConnection && !server->IsConnected() && !ConnectMySql(nullptr)) return nullptr;
        return std::make_shared<CTheDocumentSQL>(server, document);
      });
}

void CTheDocumentSQL::DeferredWriteTimerProc() {
  DeferredState& state = Deferred();
  if (state.timerId) Timer().Kill(state.timerId);
  state.timerId = 0;
  const std::set<CTheDocumentSQL*> copy = state.pending;
  for (CTheDocumentSQL* backEnd : copy) {
    // A writer may have closed or destroyed another back end meanwhile.
    if (!state.pending.count(backEnd)) continue;
    if (WriteMatchBatch(*backEnd)) continue;
    if (WriteChangeBatch(*backEnd)) continue;
    state.pending.erase(backEnd);
  }
  if (!state.pending.empty()) state.timerId = Timer().Set(10);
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
  m_sink.reset();
  // Queued writes that the owner did not flush are dropped with the back end, and the timer must
  // not run for it any more.
  DeferredState& state = Deferred();
  state.pending.erase(this);
  if (state.pending.empty() && state.timerId) {
    Timer().Kill(state.timerId);
    state.timerId = 0;
  }
}

// ---- statements and look-ups ----------------------------------------------------------------

std::shared_ptr<sql::PreparedStmt> CTheDocumentSQL::Prepare(const std::string& text, int paramCount) {
  return m_statements->Prepare(text, paramCount);
}

CString CTheDocumentSQL::GetLastInsertIdText() {
  const int64_t id = m_server->LastInsertId();
  CString text;
  if (id) text.Format(u"%lld", (long long)id);
  return text;
}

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
      cache.code.Empty();
      cache.description.Empty();
    }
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

CString CTheDocumentSQL::MakeFileSafeName() const { return MakeFileSafeText(m_jobName); }

std::pair<bool, CString> CTheDocumentSQL::ExpandPathTemplate(const CString& input) {
  bool complete = true;
  CString text = input;
  const CString safeName = MakeFileSafeName();
  if (text.Replace(u"@+", safeName.GetString()) > 0 && safeName.IsEmpty()) complete = false;
  int from = 0;
  for (;;) {
    const int open = text.Find(u"@<", from);
    if (open < 0) break;
    const int close = text.Find(u'>', open + 2);
    if (close < 0) {
      text = text.Left(open);
      break;
    }
    const CString field = text.Mid(open + 2, close - open - 2);
    CString value;
    if (field.CompareNoCase(u"jobname") == 0)
      value = safeName;
    else if (LookupJobField(field, value))
      // Every field value names one folder level, whatever the field holds.
      value = MakeFileSafeText(value);
    if (value.IsEmpty()) complete = false;
    text = text.Left(open) + value + text.Mid(close + 1);
    from = open + value.GetLength();
  }
  return {complete, text};
}

CString CTheDocumentSQL::FindPathFile(const CString& relativeName) {
  const std::string text = "SELECT Path FROM Paths WHERE Type=0 AND (" +
                           BuildScopeFilter(m_seasonId, m_workspaceId, m_accountId, 0) +
                           ") ORDER BY AccountID DESC,SeasonID DESC,Sequence";
  auto statement = m_server->Prepare(text, -1);
  auto result = statement->Execute();
  while (result->Next()) {
    CString candidate = AddTrailingBackslash(ExpandPathTemplate(result->GetText(0)).second) + relativeName;
    if (Exists(candidate)) return candidate;
  }
  return CString();
}

// ---- deferred writes ------------------------------------------------------------------------

void CTheDocumentSQL::ScheduleFlush() {
  DeferredState& state = Deferred();
  if (state.timerId) Timer().Kill(state.timerId);
  state.pending.insert(this);
  state.timerId = Timer().Set(100);
}

void CTheDocumentSQL::FlushPendingWrites() {
  while (WriteMatchBatch(*this)) {
  }
  while (WriteChangeBatch(*this)) {
  }
  Deferred().pending.erase(this);
}

void CTheDocumentSQL::ForgetPendingWrites() { Deferred().pending.erase(this); }

// ---- pictures -------------------------------------------------------------------------------

CComPtr<yvoImage::IRaster> CTheDocumentSQL::LoadBitmapFromStream(IStream* stream) {
  STATSTG stat{};
  if (!stream || FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart == 0) return nullptr;
  CComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, IID_IUnknown, (void**)&unknown);
  if (SUCCEEDED(hr)) hr = OleRun(unknown);
  if (FAILED(hr) || !unknown)
    throw CMyException(E_CANNOT_CREATE_BITMAP, "E_CANNOT_CREATE_BITMAP", __FILE__, __LINE__);
  CComPtr<yvoImage::IRaster> raster;
  hr = unknown->QueryInterface(yvoImage::IID_IRaster, (void**)&raster);
  if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !raster))
    throw CMyException(E_CANNOT_CREATE_BITMAP, "E_CANNOT_CREATE_BITMAP", __FILE__, __LINE__);
  if (FAILED(hr)) _com_issue_error(hr);
  CComPtr<yvoImage::IRasterEx> ex;
  hr = raster->QueryInterface(yvoImage::IID_IRasterEx, (void**)&ex);
  if (FAILED(hr)) _com_issue_error(hr);
  if (FAILED(ex->LoadStream(stream, 0))) return nullptr;
  return raster;
}

bool CTheDocumentSQL::SaveImageToStream(CComPtr<yvoImage::IRaster> image, IStream* stream, LONG) {
  if (!image) return false;
  CComPtr<yvoImage::IRasterEx> ex;
  if (FAILED(image->QueryInterface(yvoImage::IID_IRasterEx, (void**)&ex))) return false;
  return SUCCEEDED(ex->WriteStream(stream, yvoImage::kFormatJpeg));
}

bool CTheDocumentSQL::SaveImageThroughTempFile(CComPtr<yvoImage::IRaster> image, IStream* sink) {
  if (!image) return false;
  CComPtr<yvoImage::IRasterEx> ex;
  if (FAILED(image->QueryInterface(yvoImage::IID_IRasterEx, (void**)&ex))) return false;
  CString temp;
  if (!MakeTempFileName(CString(), u"~vm", 0, temp)) return false;
  _bstr_t name(temp.GetString());
  const bool saved = SUCCEEDED(ex->WriteFile(name.GetBSTR(), yvoImage::kFormatJpegFile));
  const bool ok = saved && WriteFileToSink(temp, sink);
  DeleteFileW(temp.GetString());
  return ok;
}

// ---- auxiliary image cache ------------------------------------------------------------------

CString CTheDocumentSQL::GetCompanionDatabaseName() const {
  return CompanionDatabaseName(m_server->GetDatabaseName());
}

void CTheDocumentSQL::RefillImageSizes(Auxiliary& cache, int16_t imageType, uint32_t subSampleId) {
  SizeList& sizes = m_imageSizes[imageType];
  sizes.clear();
  const bool embedded = cache.IsEmbedded();
  {
    auto erase = cache.Prepare(embedded ? "DELETE FROM ImageSizes WHERE Type=?"
                                        : "DELETE FROM ImageSizes WHERE Type=? AND JobID=?");
    erase->Bind(0, sql::Value(imageType));
    if (!embedded) erase->Bind(1, sql::Value(m_jobId));
    erase->Execute();
  }
  std::unique_ptr<sql::PreparedStmt> select;
  if (subSampleId) {
    select =
        m_server->Prepare("SELECT Size,Quality FROM SubSampleSizes WHERE SubSampleID=? ORDER BY Size", 1);
    select->Bind(0, sql::Value::FromUI4(subSampleId));
  } else {
    select = m_server->Prepare(
        "SELECT Size,Quality FROM SubSampleSizes WHERE SubSampleID=(SELECT SubSampleID FROM SubSamples WHERE "
        "Type=? "
        "ORDER BY IsDefault DESC,SubSampleID LIMIT 1) ORDER BY Size",
        1);
    select->Bind(0, sql::Value(imageType));
  }
  auto rows = select->Execute();
  auto insert = cache.Prepare(embedded ? "INSERT INTO ImageSizes (      Type,Size,Quality) VALUES (  ?,?,?)"
                                       : "INSERT INTO ImageSizes (JobID,Type,Size,Quality) VALUES (?,?,?,?)");
  while (rows->Next()) {
    sql::Value size, quality;
    rows->GetValue(0, &size);
    rows->GetValue(1, &quality);
    int index = 0;
    if (!embedded) insert->Bind(index++, sql::Value(m_jobId));
    insert->Bind(index++, sql::Value(imageType));
    insert->Bind(index++, size);
    insert->Bind(index++, quality);
    insert->Execute();
    sizes.emplace_back(size.ToInt(), quality.ToInt());
  }
}

bool CTheDocumentSQL::CreateAuxiliary(const CString& name, const CString& path, uint32_t subSampleId) {
  const auto savedSizes = m_imageSizes;
  auto fill = [&](Auxiliary& cache) {
    const int16_t first = int16_t(GetDefaultSubSampleType());
    RefillImageSizes(cache, first, subSampleId);
    if (first != -2) RefillImageSizes(cache, -2, 0);
    if (first != -1) RefillImageSizes(cache, -1, 0);
  };
  try {
    if (name.IsEmpty()) {
      MysqlAuxiliary cache(m_server, GetCompanionDatabaseName());
      fill(cache);
    } else {
      CreateFolderPath(PathGetFolder(path));
      if (!CreateSqliteAuxiliaryFile(path, [&](SqliteAuxiliary& cache) { fill(cache); })) {
        m_imageSizes = savedSizes;
        return false;
      }
    }
  } catch (...) {
    m_imageSizes = savedSizes;
    throw;
  }
  m_auxiliaryName = name;
  m_auxiliaryPath = name.IsEmpty() ? CString() : path;
  m_auxiliaryAvailable = true;
  return true;
}

bool CTheDocumentSQL::OpenAuxiliary(const CString& name, const CString& path) {
  std::unique_ptr<Auxiliary> cache;
  if (name.IsEmpty())
    cache = std::make_unique<MysqlAuxiliary>(m_server, GetCompanionDatabaseName());
  else
    cache = OpenSqliteAuxiliary(path, false, false);
  if (!cache) return false;
  const bool embedded = cache->IsEmbedded();
  for (int16_t type : {int16_t(-2), int16_t(-1)}) {
    auto statement = cache->Prepare(
        embedded ? "SELECT Size,Quality FROM ImageSizes WHERE Type=?             ORDER By Size"
                 : "SELECT Size,Quality FROM ImageSizes WHERE Type=? AND JobID=? ORDER By Size");
    statement->Bind(0, sql::Value(type));
    if (!embedded) statement->Bind(1, sql::Value(m_jobId));
    auto rows = statement->Execute();
    SizeList& sizes = m_imageSizes[type];
    while (rows->Next()) sizes.emplace_back(rows->GetInt(0), rows->GetInt(1));
  }
  m_auxiliaryName = name;
  m_auxiliaryPath = name.IsEmpty() ? CString() : path;
  m_auxiliaryAvailable = true;
  return true;
}

std::unique_ptr<CTheDocumentSQL::Auxiliary> CTheDocumentSQL::GetAuxiliary(bool writable, bool mayCreate) {
  if (!m_auxiliaryAvailable) return nullptr;
  if (m_auxiliaryName.IsEmpty())
    return std::make_unique<MysqlAuxiliary>(m_server, GetCompanionDatabaseName());
  return OpenSqliteAuxiliary(m_auxiliaryPath, writable, mayCreate);
}

// ---- lifecycle ------------------------------------------------------------------------------

void CTheDocumentSQL::ResetJobState() {
  ForgetPendingWrites();
  m_auxiliaryAvailable = false;
  m_auxiliaryName.Empty();
  m_auxiliaryPath.Empty();
  m_imageSizes.clear();
  for (CodeCache* cache : {&m_accountCache, &m_workspaceCache, &m_seasonCache, &m_offerCache})
    *cache = CodeCache();
  m_details = CDetailsRecord();
  m_jobDetailValues = CDetailValues();
  for (auto& [id, handler] : ResetHandlers()) handler(*this);
}

bool CTheDocumentSQL::NewDocument(const char16_t* path, DWORD, const CNewJobOptions& options,
                                  bool withTemplates) {
  if (!path) return true;
  CString name, ignoredKey;
  ParseJobPath(CString(path), name, ignoredKey);
  if (m_isOpen) CloseDocument();

  auto text = [&](const char16_t* key) -> CString {
    auto it = options.find(CString(key));
    if (it == options.end()) return CString();
    return CString(static_cast<const WCHAR*>(_bstr_t(it->second)));
  };
  auto number = [&](const char16_t* key) -> int32_t {
    auto it = options.find(CString(key));
    return it == options.end() ? 0 : int32_t(long(it->second));
  };
  auto flag = [&](const char16_t* key, bool absent) -> bool {
    auto it = options.find(CString(key));
    if (it == options.end()) return absent;
    _variant_t v;
    v.ChangeType(VT_BOOL, &it->second);
    return v.boolVal == VARIANT_TRUE;
  };
  CString jobKey = text(u"FileKey");
  if (jobKey.IsEmpty()) jobKey = MakeRandomCode();
  CStringA jobGid(text(u"GlobalID"));
  if (jobGid.IsEmpty()) {
    GUID guid{};
    CoCreateGuid(&guid);
    jobGid = Base64UrlEncode16(reinterpret_cast<const BYTE*>(&guid));
  }
  const int32_t season = number(u"Season"), workspace = number(u"Workspace"), account = number(u"Account");
  const int32_t subSample = number(u"SubSample"), offer = number(u"Offer");
  const CString auxName = text(u"AuxiliaryName"), auxFolder = text(u"AuxiliaryPath");
  const bool active = flag(u"Active", true);

  m_isPrimaryImageFirst = GetProfileIntW(u"Settings", u"PrimaryIsFirst", 0) != 0;
  m_isPrePaid = true;

  // The row, its copied defaults and its cache sizes are made together or not at all. Workstations
  // creating jobs at the same moment copy from the same default rows; the server may then pick
  // one transaction to roll back, and that whole creation is simply run again.
  for (int attempt = 1;; ++attempt) {
    m_server->BeginTransaction();
    CString createdFile;
    try {
      auto insert = Prepare(
          "INSERT INTO Jobs (JobKey,JobGID,Name,SeasonID,WorkspaceID,AccountID,OfferID,Auxiliary,IsPrePaid,"
          "IsPrimaryImageFirst,IsActive) VALUES(?:11)",
          11);
      insert->Bind(0, sql::Value(jobKey.GetString()));
      insert->Bind(1, sql::Value::FromStringA(jobGid));
      insert->Bind(2, sql::Value(name.GetString()));
      insert->Bind(3, IdOrNull(season));
      insert->Bind(4, IdOrNull(workspace));
      insert->Bind(5, IdOrNull(account));
      insert->Bind(6, IdOrNull(offer));
      insert->Bind(7, sql::Value(auxName));
      insert->Bind(8, sql::Value(int16_t(1)));
      insert->Bind(9, sql::Value(int16_t(m_isPrimaryImageFirst ? 1 : 0)));
      insert->Bind(10, sql::Value(int16_t(active ? 1 : 0)));
      insert->Execute();

      m_jobName = name;
      m_jobId = GetLastInsertIdText().IsEmpty() ? 0 : int32_t(m_server->LastInsertId());
      m_seasonId = season;
      m_workspaceId = workspace;
      m_accountId = account;
      m_offerId = offer;
      m_server->Execute("SET @job_id:=LAST_INSERT_ID()");

      const std::string scope = BuildScopeFilter(season, workspace, 0, 0);
      for (int32_t type : {-2, -1}) {
        auto trims = Prepare(
            "INSERT INTO ImageTrims (JobID,ImageType,IsOn,X,Y) SELECT @job_id,ImageType,IsOn,X,Y FROM "
            "ImageTrims WHERE (" +
                scope + ") AND ImageType=? ORDER BY SeasonID DESC,WorkspaceID DESC LIMIT 1",
            1);
        trims->Bind(0, sql::Value(type));
        trims->Execute();
        auto guides = Prepare(
            "INSERT INTO HeadGuides (JobID,ImageType,IsOn,X,Y,Top,Bottom,Center) SELECT "
            "@job_id,ImageType,IsOn,X,Y,Top,Bottom,Center FROM HeadGuides WHERE (" +
                scope + ") AND ImageType=? ORDER BY SeasonID DESC,WorkspaceID DESC LIMIT 1",
            1);
        guides->Bind(0, sql::Value(type));
        guides->Execute();
      }
      Prepare(
          "INSERT IGNORE INTO AsTags (JobID,Type,Code,CodeMatching,CodeSorting,CodeFriendly) SELECT "
          "@job_id,Type,Code,CodeMatching,CodeSorting,CodeFriendly FROM AsTags WHERE (" +
              scope + ") ORDER BY SeasonID DESC,WorkspaceID DESC",
          0)
          ->Execute();

      CString filePath;
      if (!auxName.IsEmpty())
        filePath =
            AddTrailingBackslash(ExpandPathTemplate(auxFolder).second) + auxName + AuxiliaryFileExtension();
      if (!CreateAuxiliary(auxName, filePath, uint32_t(subSample)))
        throw CMyException(HRESULT(0x8004020E), CString(u"Cannot create auxiliary file: ") + filePath);
      createdFile = m_auxiliaryPath;
      m_server->Commit();
      break;
    } catch (...) {
      try {
        m_server->Rollback();
      } catch (...) {
      }
      if (!createdFile.IsEmpty()) DeleteFileW(createdFile.GetString());
      // The field sets the caller gave for the new job outlive a rolled-back attempt.
      const CDetailsRecord details = m_details;
      ResetJobState();
      m_jobId = 0;
      m_jobName.Empty();
      if (attempt < kCreateAttempts && sql::IsTransactionConflict(std::current_exception())) {
        m_details = details;
        sql::WaitBeforeRetry(attempt);
        continue;
      }
      throw;
    }
  }

  const CString templateFolder = m_templateFolder;
  LoadJobFolders(withTemplates);
  EnsureDefaultColourSpaces(true);
  m_isOpen = true;
  ApplyJobFieldDefaults();
  Fire(FileNewEvent());
  Fire(QueuesSelectedEvent(m_selectedQueues));
  if (m_templateFolder != templateFolder) Fire(TemplateFolderEvent(m_templateFolder));
  return true;
}

std::pair<CString, int32_t> CTheDocumentSQL::FindJobByKey(const CString& key) {
  auto statement = m_server->Prepare("SELECT JobID,Name FROM Jobs WHERE JobKey=?", 1);
  statement->Bind(0, sql::Value(key.GetString()));
  auto result = statement->Execute();
  if (!result->Next()) return {CString(), 0};
  return {BuildJobPath(result->GetText(1), key), result->GetInt(0)};
}

CString CTheDocumentSQL::GetJobPathById(int32_t jobId) {
  auto statement = m_server->Prepare("SELECT Name,JobKey FROM Jobs WHERE JobID=?", 1);
  statement->Bind(0, sql::Value(jobId));
  auto result = statement->Execute();
  if (!result->Next()) return CString();
  return BuildJobPath(result->GetText(0), result->GetText(1));
}

bool CTheDocumentSQL::OpenDocument(const CString& path, DWORD flags) {
  CString name, key;
  ParseJobPath(path, name, key);
  return OpenJobById(FindJobByKey(key).second, flags);
}

bool CTheDocumentSQL::OpenJobById(int32_t jobId, DWORD flags) {
  if (m_isOpen) CloseDocument();
  auto statement = m_server->Prepare(
      "SELECT Name,SeasonID,WorkspaceID,AccountID,OfferID,Auxiliary,IsPrePaid,IsPrimaryImageFirst FROM Jobs "
      "WHERE "
      "JobID=?",
      1);
  statement->Bind(0, sql::Value(jobId));
  auto row = statement->Execute();
  if (!row->Next()) return false;
  ResetJobState();
  m_jobName = row->GetText(0);
  m_jobId = jobId;
  m_seasonId = row->GetInt(1);
  m_workspaceId = row->GetInt(2);
  m_accountId = row->GetInt(3);
  m_offerId = row->GetInt(4);
  m_isPrePaid = row->GetInt(6) != 0;
  m_isPrimaryImageFirst = row->GetInt(7) != 0;

  if (!(flags & 0x10)) {
    const CString auxName = row->GetText(5);
    if (auxName.IsEmpty()) {
      OpenAuxiliary(CString(), CString());
    } else {
      const CString fileName = auxName + AuxiliaryFileExtension();
      const CString found = FindPathFile(fileName);
      const char16_t* problem = nullptr;
      if (found.IsEmpty()) {
        problem = u"Cannot find auxiliary file: ";
      } else {
        bool opened = false;
        try {
          opened = OpenAuxiliary(auxName, found);
        } catch (const sql::Sqlite::Error&) {
          // A damaged or foreign file (its error has been shown) must not keep the job closed for
          // good: it is offered like a file that cannot be opened, and left as it is.
          m_imageSizes.clear();
        }
        if (!opened) problem = u"Cannot open auxiliary file: ";
      }
      if (problem) {
        const CString question = CString(problem) + fileName + u"\n\nDo you want to continue without it?";
        if (AfxMessageBox(question.GetStdString(), MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
      }
      m_auxiliaryName = auxName;
    }
  }

  CWaitCursor wait;
  const CString templateFolder = m_templateFolder;
  LoadJobFolders((flags & 0x08) != 0);
  if (!(flags & 0x04)) EnsureDefaultColourSpaces(false);
  m_isOpen = true;
  Fire(FileOpenEvent());
  Fire(QueuesSelectedEvent(m_selectedQueues));
  if (m_templateFolder != templateFolder) Fire(TemplateFolderEvent(m_templateFolder));
  return true;
}

bool CTheDocumentSQL::Reopen(DWORD flags) {
  if (!m_isOpen) return false;
  const int32_t jobId = m_jobId;
  CloseDocument();
  return OpenJobById(jobId, flags);
}

bool CTheDocumentSQL::CloseDocument() {
  if (!m_isOpen) return true;
  CFreezeScope freeze(this, 0, true);
  FlushPendingWrites();
  Fire(FileClosingEvent());
  fileClosing.Emit();
  ResetJobState();
  for (auto& list : m_folders) list.clear();
  for (int table = 0; table < SearchFolders::TableCount; ++table)
    SearchFolders::Clear(SearchFolders::Table(table), SearchFolders::JobSlot);
  Fire(FileCloseEvent());
  fileClosed.Emit();
  m_isOpen = false;
  return true;
}

void CTheDocumentSQL::Refresh() {
  FileOkToRefreshEvent ask;
  Fire(ask);
  if (ask.Refused) return;
  Fire(FileRefreshBeginEvent());
  // The job stays open with the same cache, so the cache's state outlives the reset.
  const bool available = m_auxiliaryAvailable;
  const CString name = m_auxiliaryName, path = m_auxiliaryPath;
  const auto sizes = m_imageSizes;
  ResetJobState();
  m_auxiliaryAvailable = available;
  m_auxiliaryName = name;
  m_auxiliaryPath = path;
  m_imageSizes = sizes;
  Fire(FileRefreshEvent());
  Fire(FileRefreshEndEvent());
}

bool CTheDocumentSQL::DeleteJob() {
  if (!m_isOpen) return false;
  const CString auxPath = m_auxiliaryPath;
  const CString auxName = m_auxiliaryName;
  const int32_t jobId = m_jobId;
  CloseDocument();
  const std::string id = std::to_string(jobId);
  m_server->BeginTransaction();
  try {
    if (auxName.IsEmpty()) {
      // The companion outlives every job: without this its pictures would stay there for good, as
      // a deleted cache file's do not. The job's images name the rows, so this goes first.
      MysqlAuxiliary companion(m_server, GetCompanionDatabaseName());
      auto pictures = companion.Prepare("DELETE FROM Images WHERE ExtImageID IN (SELECT ImageID FROM " +
                                        m_server->QuoteIdentifier(m_server->GetDatabaseName()) +
                                        ".Images WHERE JobID=?)");
      pictures->Bind(0, sql::Value(jobId));
      pictures->Execute();
    }
    for (const char* statement :
         {"DELETE FROM Orders WHERE JobID=",
          "DELETE PreOrders from PreOrders INNER JOIN Subjects s USING (SubjectID) WHERE s.JobID=",
          "DELETE PreOrders from PreOrders INNER JOIN Families f USING (FamilyID) WHERE f.JobID=",
          "DELETE PreOrders from PreOrders INNER JOIN Folders g USING (FolderID) WHERE g.JobID=",
          "UPDATE Jobs SET OfferID=NULL WHERE JobID=", "DELETE FROM Jobs WHERE JobID="})
      m_server->Execute(statement + id);
    if (auxName.IsEmpty()) {
      MysqlAuxiliary companion(m_server, GetCompanionDatabaseName());
      auto sizes = companion.Prepare("DELETE FROM ImageSizes WHERE JobID=?");
      sizes->Bind(0, sql::Value(jobId));
      sizes->Execute();
    }
    m_server->Commit();
  } catch (...) {
    m_server->Rollback();
    throw;
  }
  // Only once the rows are gone for good, and only when no other job names the same file.
  if (!auxPath.IsEmpty()) {
    auto others = m_server->Prepare("SELECT COUNT(*) FROM Jobs WHERE Auxiliary=?", 1);
    others->Bind(0, sql::Value(auxName.GetString()));
    if (ScalarInt(*others) == 0) DeleteFileW(auxPath.GetString());
  }
  return true;
}

void CTheDocumentSQL::SetJobActive(bool active) {
  auto statement = m_server->Prepare("UPDATE Jobs SET IsActive=? WHERE JobID=?", 2);
  statement->Bind(0, sql::Value(int16_t(active ? 1 : 0)));
  statement->Bind(1, sql::Value(m_jobId));
  statement->Execute();
}

CString CTheDocumentSQL::GetJobKey() {
  auto statement = Prepare("SELECT JobKey FROM Jobs WHERE JobID=?", 1);
  statement->Bind(0, sql::Value(m_jobId));
  return ScalarText(*statement);
}

CString CTheDocumentSQL::NewJobKey() {
  auto statement = Prepare("UPDATE Jobs SET JobKey=RandomUserKey() WHERE JobID=?", 1);
  statement->Bind(0, sql::Value(m_jobId));
  statement->Execute();
  return GetJobKey();
}

CStringA CTheDocumentSQL::GetJobGID() {
  auto select = Prepare("SELECT JobGID FROM Jobs WHERE JobID=?", 1);
  select->Bind(0, sql::Value(m_jobId));
  CStringA gid(ScalarText(*select));
  if (gid.IsEmpty()) {
    // A job without one gets its own, stored so every workstation sees the same; a concurrent
    // writer's value wins.
    GUID guid{};
    CoCreateGuid(&guid);
    auto update = Prepare("UPDATE Jobs SET JobGID=? WHERE JobID=? AND (JobGID IS NULL OR JobGID='')", 2);
    update->Bind(0, sql::Value::FromStringA(Base64UrlEncode16(reinterpret_cast<const BYTE*>(&guid))));
    update->Bind(1, sql::Value(m_jobId));
    update->Execute();
    select->Bind(0, sql::Value(m_jobId));
    gid = CStringA(ScalarText(*select));
  }
  if (gid.GetLength() == 22) return gid;
  BYTE digest[16];
  MD5Digest(digest, gid.GetString(), size_t(gid.GetLength()));
  return Base64UrlEncode16(digest);
}

void CTheDocumentSQL::Freeze(int kind) {
  CTheDocumentImpl::Freeze(kind);
  FlushPendingWrites();
}

void CTheDocumentSQL::LoadJobFolders(bool withTemplates) {
  const CString jobName = MakeFileSafeName();
  std::vector<CString> lists[4];  // images, graphics, backgrounds, templates
  auto statement = Prepare("SELECT Type,Path FROM Paths WHERE " +
                           BuildScopeFilter(m_seasonId, m_workspaceId, m_accountId, 0) +
                           " AND (Used=0 OR Used=1) ORDER BY Type,Sequence");
  auto rows = statement->Execute();
  while (rows->Next()) {
    const int32_t type = rows->GetInt(0);
    CString path = rows->GetText(1);
    if (path.IsEmpty()) continue;
    CString lower = path;
    lower.MakeLower();
    const bool jobSpecific = path.Find(u"@+") >= 0 || lower.Find(u"@<jobname>") >= 0;
    if (path[0] == u'@') {
      path = path.Mid(1);
    } else if (path.Find(u"@+") >= 0 || path.Find(u"@<") >= 0) {
      auto expanded = ExpandPathTemplate(path);
      if (!expanded.first) continue;
      path = expanded.second;
    }
    if (!path.IsEmpty() && (path.Right(1) == u"/" || path.Right(1) == u"\\"))
      path = path.Left(path.GetLength() - 1);
    if (!Exists(path)) continue;
    auto add = [](std::vector<CString>& list, const CString& folder) {
      if (Exists(folder)) list.push_back(folder);
    };
    const CString inJob = JoinPath(path, jobName);
    // The path, then each existing sub-folder of the kinds given, beside it and in the job's folder.
    auto collect = [&](std::vector<CString>& list, std::initializer_list<const char16_t*> kinds) {
      list.push_back(path);
      for (const char16_t* kind : kinds) {
        add(list, path + kind);
        add(list, inJob + kind);
      }
    };
    switch (type) {
      case 1:
        collect(lists[0], {u"#images"});
        break;
      case 2:
        collect(lists[1], {u"#graphics", u"#images"});
        break;
      case 4:
        collect(lists[2], {u"#backgrounds", u"#images"});
        break;
      case 3:
        if (!withTemplates) break;
        lists[3].push_back(path);
        if (jobSpecific) add(lists[3], path + u"#templates");
        break;
      default:
        break;
    }
  }
  for (int i = 0; i < 4; ++i) m_folders[i] = lists[i];
  SearchFolders::Set(SearchFolders::Images, SearchFolders::JobSlot, lists[0]);
  SearchFolders::Set(SearchFolders::Graphics, SearchFolders::JobSlot, lists[1]);
  SearchFolders::Set(SearchFolders::Backgrounds, SearchFolders::JobSlot, lists[2]);
  if (withTemplates) SearchFolders::Set(SearchFolders::Templates, SearchFolders::JobSlot, lists[3]);
}

void CTheDocumentSQL::ApplyJobFieldDefaults() {
  const CDetailFields& fields = m_details.fields[CDetailsRecord::FIELDS_JOB];
  for (int i = 0; i < fields.GetCount(); ++i) {
    const CDetailField& field = fields.GetAt(i);
    // A stored graphic's key needs the graphics topic, which sets such fields itself.
    if (field.Value.IsEmpty() || field.Type == DETAIL_TYPE_GID) continue;
    m_jobDetailValues.SetValue(field.ID, ConvertToFieldType(_variant_t(field.Value.GetString()), field.Type));
  }
}

void CTheDocumentSQL::EnsureDefaultColourSpaces(bool newJob) {
  if (!newJob && GetProfileIntW(u"Color Management", u"Enabled", 0) == 0) return;
  const ColourSpaceAccess& access = ColourSpaces();
  if (!access.get || !access.set) return;
  bool reading = false;
  try {
    for (int type : {-2, -1}) {
      reading = !newJob;
      const bool missing = newJob || access.get(*this, type) == 0;
      reading = false;
      if (missing) access.set(*this, type, 1);
    }
  } catch (const std::exception&) {
    // Colour management stays off for the job until the user sets the spaces; the job opens.
    try {
      if (!newJob)
        for (int type : {-2, -1})
          if (access.get(*this, type) == 0) access.set(*this, type, -1);
    } catch (const std::exception&) {
    }
    AfxMessageBox(ColourSpaceWarningText(reading), MB_OK | MB_ICONEXCLAMATION);
  }
}

// ---- selection and switching ----------------------------------------------------------------

bool CTheDocumentSQL::SwitchToJob(int32_t jobId) {
  if (jobId == 0) return false;
  if (m_isOpen) {
    if (jobId == m_jobId) return true;
    CloseDocument();
  }
  ResetJobState();
  if (!OpenDocument(GetJobPathById(jobId), 9)) return false;
  if (CWnd* mainWindow = AfxGetMainWnd()) {
    CString caption = AfxGetAppName() ? CString(AfxGetAppName()) : CString();
    const CString title = GetTitle();
    if (!title.IsEmpty()) caption += CString(u" - ") + title;
    mainWindow->SetWindowText(caption.GetString());
  }
  return true;
}

namespace {
int32_t JobOfRecord(CTheDocumentSQL& backEnd, const char* statementText, const CString& id) {
  auto statement = backEnd.Prepare(statementText, 1);
  statement->Bind(0, sql::Value(id));
  return ScalarInt(*statement);
}
}  // namespace

bool CTheDocumentSQL::SelectImageById(const CString& imageId) {
  if (!SwitchToJob(JobOfRecord(*this, "SELECT JobID FROM Images WHERE ImageID=?", imageId))) return false;
  ImageSelectEvent selected;
  selected.imageId = imageId;
  Fire(selected);
  auto type = Prepare("SELECT Type FROM Images WHERE ImageID=? AND JobID=?", 2);
  type->Bind(0, sql::Value(imageId));
  type->Bind(1, sql::Value(m_jobId));
  sql::Value typeValue;
  type->Execute()->GetScalar(typeValue);
  if (!typeValue.IsNull() && typeValue.ToInt() == -2 && Lookups().subjectOfIndividualImage) {
    const CString subject = Lookups().subjectOfIndividualImage(*this, imageId);
    if (!subject.IsEmpty()) Fire(ItemSelectEvent(subject, 3));
  }
  return true;
}

bool CTheDocumentSQL::SelectSubjectById(const CString& subjectId) {
  if (!SwitchToJob(JobOfRecord(*this, "SELECT JobID FROM Subjects WHERE SubjectID=?", subjectId)))
    return false;
  Fire(ItemSelectEvent(subjectId, 2));
  if (Lookups().imageOfSubject) {
    const CString image = Lookups().imageOfSubject(*this, subjectId);
    if (!image.IsEmpty()) {
      ImageSelectEvent selected;
      selected.imageId = image;
      Fire(selected);
    }
  }
  return true;
}

bool CTheDocumentSQL::SelectOrderByKey(const CString& orderKey) {
  auto statement = Prepare("SELECT JobID FROM Orders WHERE OrderKey=?", 1);
  statement->Bind(0, sql::Value(orderKey.GetString()));
  if (!SwitchToJob(ScalarInt(*statement))) return false;
  Fire(OrderSelectEvent(orderKey, 2));
  return true;
}

namespace {
// The id the installed lookup answers, or else the one chosen in the find dialog.
template <class FindDialog>
bool FindId(const std::function<bool(CTheDocumentSQL&, CString&)>& lookup, CTheDocumentSQL& backEnd,
            CStatementCache& statements, CString& id) {
  if (lookup) return lookup(backEnd, id);
  FindDialog dialog(AfxGetMainWnd(), statements);
  if (dialog.DoModal() != IDOK) return false;
  id = dialog.GetChosenId().ToString();
  return true;
}
}  // namespace

bool CTheDocumentSQL::SelectImages() {
  if (!m_server->IsConnected() && !ConnectMySql(nullptr)) return false;
  CString id;
  return FindId<CSqlFindImageDlg>(Lookups().findImage, *this, *m_statements, id) && SelectImageById(id);
}

bool CTheDocumentSQL::SelectObjects() {
  if (!m_server->IsConnected() && !ConnectMySql(nullptr)) return false;
  CString id;
  return FindId<CSqlFindItemDlg>(Lookups().findSubject, *this, *m_statements, id) && SelectSubjectById(id);
}

void CTheDocumentSQL::ClearImagePaths() {
  auto statement = Prepare("UPDATE Images SET Path=NULL WHERE JobID=?", 1);
  statement->Bind(0, sql::Value(m_jobId));
  statement->Execute();
}

void CTheDocumentSQL::MyEventSink::OnEvent(EventSource*, const Event& event) {
  if (typeid(event) != typeid(BCKeyEvent)) return;
  const auto& scanned = static_cast<const BCKeyEvent&>(event);
  CTheDocumentSQL& backEnd = *m_owner;
  if (!backEnd.GetServer().IsConnected() && !ConnectMySql(nullptr)) return;
  auto find = [&](const char* text) {
    auto statement = backEnd.Prepare(text, 1);
    statement->Bind(0, sql::Value(scanned.m_text.GetString()));
    return ScalarText(*statement);
  };
  bool found = false;
  if (CString subject = find("SELECT SubjectID FROM Subjects WHERE SubjectKey=?"); !subject.IsEmpty())
    found = backEnd.SelectSubjectById(subject);
  else if (CString image = find("SELECT ImageID FROM Images WHERE ImageKey=?"); !image.IsEmpty())
    found = backEnd.SelectImageById(image);
  else if (!find("SELECT OrderID FROM Orders WHERE OrderKey=?").IsEmpty())
    found = backEnd.SelectOrderByKey(scanned.m_text);
  if (found) scanned.m_handled = true;
}

// ---- topic answers kept by the core ---------------------------------------------------------

CString CTheDocumentSQL::GetPathName() { return m_isOpen ? BuildJobPath(m_jobName, GetJobKey()) : CString(); }

namespace {
bool RecordOfJob(CTheDocumentSQL& backEnd, const char* text, const CString& id) {
  if (id.IsEmpty() || !backEnd.IsOpen()) return false;
  auto statement = backEnd.Prepare(text, 2);
  statement->Bind(0, sql::Value(id));
  statement->Bind(1, sql::Value(backEnd.GetJobID()));
  return ScalarInt(*statement) != 0;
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

void CTheDocumentSQL::SetJobFieldSet(const CDetailFields& f) {
  m_details.fields[CDetailsRecord::FIELDS_JOB] = f;
}
void CTheDocumentSQL::SetFolderFieldSet(const CDetailFields& f) {
  m_details.fields[CDetailsRecord::FIELDS_FOLDERS] = f;
}
void CTheDocumentSQL::SetSubjectFieldSet(const CDetailFields& f) {
  m_details.fields[CDetailsRecord::FIELDS_SUBJECTS] = f;
}
void CTheDocumentSQL::SetFamilyFieldSet(const CDetailFields& f) {
  m_details.fields[CDetailsRecord::FIELDS_FAMILIES] = f;
}
void CTheDocumentSQL::SetImageFieldSet(const CDetailFields& f) {
  m_details.fields[CDetailsRecord::FIELDS_IMAGES] = f;
}
void CTheDocumentSQL::SetFolderCodeTags(const CDetailTags& t) {
  m_details.tags[CDetailsRecord::TAGS_FOLDERS] = t;
}
void CTheDocumentSQL::SetSubjectCodeTags(const CDetailTags& t) {
  m_details.tags[CDetailsRecord::TAGS_SUBJECTS] = t;
}
void CTheDocumentSQL::SetFamilyCodeTags(const CDetailTags& t) {
  m_details.tags[CDetailsRecord::TAGS_FAMILIES] = t;
}
void CTheDocumentSQL::SetImageCodeTags(const CDetailTags& t) {
  m_details.tags[CDetailsRecord::TAGS_IMAGES] = t;
}

void CTheDocumentSQL::SetTemplateFolder(const CString& folder) {
  if (folder == m_templateFolder) return;
  m_templateFolder = folder;
  Fire(TemplateFolderEvent(folder));
}
