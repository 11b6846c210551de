#include "vexadriver/driver/vexadriver.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "trelby/binarybuffer.h"
#include "trelby/logif.h"
#include "trelby/os.h"
#include "trelby/variant.h"
#include "vexadriver/driver/handleregistry.h"
#include "vexadriver/driver/imageref.h"
#include "vexadriver/records/implbatch.h"
#include "vexadriver/records/implorder.h"

namespace qel {

#define VEXA_LOCK(section) CAutoCriticalSection section##Guard(section, "vexadriver.cpp", __LINE__)

namespace {

constexpr unsigned int kMaxPath = 1023;

// The four driver locks in their fixed order, released in reverse.
class AllLocks {
 public:
  AllLocks(CCriticalSection::_handle_t options, CCriticalSection::_handle_t definitions,
           CCriticalSection::_handle_t records, CCriticalSection::_handle_t fourth)
      : m_options(options, "vexadriver.cpp", __LINE__),
        m_definitions(definitions, "vexadriver.cpp", __LINE__),
        m_records(records, "vexadriver.cpp", __LINE__),
        m_fourth(fourth, "vexadriver.cpp", __LINE__) {}

 private:
  CAutoCriticalSection m_options;
  CAutoCriticalSection m_definitions;
  CAutoCriticalSection m_records;
  CAutoCriticalSection m_fourth;
};

bool IsWorkRecord(VexaRecordID_t kind) { return kind >= FilmReelWorkRecord && kind <= FrameWorkRecord; }

// Calls visit with each work record one level up that carries the work number of an order or
// frame work record, in their order: what a listing with a selector on the number finds, without
// making one (or a list) for every question. False for any other record and for one without a
// work number.
template <class Visit>
bool ForEachParentWorkCandidate(const ImplRecord* rec, Visit visit) {
  if (!rec) return false;
  const VexaRecordID_t kind = rec->GetRecordID();
  if (kind != OrderWorkRecord && kind != FrameWorkRecord) return false;
  int number = 0;
  if (rec->GetAtty(VEXA_ATTY_WORKNUMBER, number) != 0) return false;
  const ImplRecord* grandparent = rec->GetParent() ? rec->GetParent()->GetParent() : nullptr;
  if (!grandparent) return false;
  const VexaRecordID_t above = grandparent->GetRecordID();
  auto visitWorks = [&](const auto& works) {
    for (const auto& work : works) {
      int mine = 0;
      if (work->GetAtty(VEXA_ATTY_WORKNUMBER, mine) == 0 && mine == number) visit(work->GetHandle());
    }
  };
  if (kind == OrderWorkRecord && above == BatchSection) {
    visitWorks(static_cast<const ImplBatch*>(grandparent)->GetWorks());
    return true;
  }
  if (kind == FrameWorkRecord && above == OrderSection) {
    visitWorks(static_cast<const ImplOrder*>(grandparent)->GetWorks());
    return true;
  }
  Selector selector;
  selector.Add(VEXA_ATTY_WORKNUMBER, SELOP_Equal, CVariant(number));
  std::vector<_HVEXA*> candidates;
  grandparent->GetChildList(kind == OrderWorkRecord ? BatchWorkRecord : OrderWorkRecord, candidates, &selector);
  for (_HVEXA* candidate : candidates) visit(candidate);
  return true;
}

// A new batch of the driver that every driver of the process can reach by handle. It lives on the
// record heap beside its records: a reload of thousands of batches then takes no fresh pages of
// the ordinary heap for them.
std::shared_ptr<ImplBatch> NewBatch(const VexaDriver* driver, VexaVersion version) {
  auto batch = std::allocate_shared<ImplBatch>(recordheap::Allocator<ImplBatch>(), driver, version);
  hmKeepBatch(batch);
  return batch;
}

}  // namespace

// Holds the lock of a handle's batch for a scope. The record is looked up again once the lock is
// held, because another thread may have deleted it while this one waited. The batch is kept alive
// for the scope by a share of it, or, when this thread holds it through LockBatch, by the share
// the thread keeps meanwhile, which costs no count of its own on every call.
class VexaDriver::_BatchGuard {
 public:
  _BatchGuard(const VexaDriver& driver, const _HVEXA* handle) : m_driver(driver), m_handle(handle) {
    m_batch = hmReachBatch(handle, m_record, m_share);
    if (!m_batch) return;
    // A thread that holds the batch already has kept every other one off its tree since the
    // lookup, and its own hold lasts the scope: no level is counted for the call. Otherwise the
    // record may have gone while this one waited.
    if (m_batch->IsHeldByCaller()) return;
    m_batch->Lock(true);
    m_locked = true;
    m_record = hmGetRecord(handle);
  }
  ~_BatchGuard() {
    if (m_locked) m_batch->Unlock();
  }
  _BatchGuard(const _BatchGuard&) = delete;
  _BatchGuard& operator=(const _BatchGuard&) = delete;

  ImplRecord* Record() const { return m_record; }
  // The record only when the guarding driver registered it.
  ImplRecord* OwnRecord() const { return m_record && hmLookup(&m_driver, m_handle) ? m_record : nullptr; }
  ImplBatch* Batch() const { return m_record ? m_batch : nullptr; }
  // Saves the guarded batch when it saves itself, as _DoAutoSave does, without a second lookup.
  int AutoSave(VexaDriver& driver) const {
    ImplBatch* batch = Batch();
    return batch && batch->GetAutoSave() ? driver.StorageWriteBatch(batch->GetHandle()) : 0;
  }
  bool IsBatch() const { return m_record && m_record == static_cast<ImplRecord*>(m_batch); }
  // A copy of the guarded batch's storage; the code when the handle is no batch or has none.
  int Storage(std::unique_ptr<VexaStorageIF>& storage) const {
    if (!m_record) return VEXA_E_BADHANDLE;
    if (!IsBatch()) return VEXA_E_NOTBATCH_STORAGE;
    storage = m_batch->GetStorageManager();
    return storage ? 0 : VEXA_E_NOSTORAGE;
  }

 private:
  const VexaDriver& m_driver;
  const _HVEXA* m_handle;
  ImplBatch* m_batch = nullptr;
  std::shared_ptr<ImplBatch> m_share;
  ImplRecord* m_record = nullptr;
  bool m_locked = false;
};

// ---- life cycle --------------------------------------------------------------------------------

VexaDriver::VexaDriver() {
  m_optionsLock = CCriticalSection::Create("vexadriver.cpp", __LINE__);
  m_definitionsLock = CCriticalSection::Create("vexadriver.cpp", __LINE__);
  m_recordsLock = CCriticalSection::Create("vexadriver.cpp", __LINE__);
  m_fourthLock = CCriticalSection::Create("vexadriver.cpp", __LINE__);
  hmAddDriver(this);
}

VexaDriver* VexaDriver::Create(const VexaDriverFixedOptions& fixedOptions,
                               const VexaDriverVariableOptions& variableOptions, const CLogIF& logger,
                               int& code) {
  if (logger.IsActive()) logger.Add("VexaDriver::Create:");
  VexaDriver* driver = new (std::nothrow) VexaDriver;
  if (!driver) {
    code = VEXA_E_NOMEMORY;
  } else {
    code = driver->SetLogger(logger);
    if (code == 0) code = driver->SetFixedOptions(fixedOptions);
    if (code == 0) code = driver->SetVariableOptions(variableOptions);
    if (code == 0) code = driver->ReloadVersions();
  }
  if (logger.IsActive())
    logger.Add(code == 0 ? std::string("VexaDriver::Create: Succeeded")
                         : "VexaDriver::Create: Failed, ErrorCode=" + std::to_string(code));
  if (code != 0) {
    delete driver;
    driver = nullptr;
  }
  return driver;
}

VexaDriver::~VexaDriver() {
  _Log("VexaDriver::~VexaDriver: Shutting VexaDriver down");
  // Batches are taken out of the lists first and destroyed with only their own lock held: a batch
  // lock is never taken while a driver lock is held.
  std::map<const _HVEXA*, std::shared_ptr<ImplBatch>> owned;
  {
    VEXA_LOCK(m_recordsLock);
    owned.swap(m_owned);
    m_batches.clear();
  }
  for (auto& entry : owned) {
    entry.second->Lock(true);
    entry.second->DestroyRecords();
    entry.second->UnlockAll();
  }
  owned.clear();
  {
    AllLocks locks(m_optionsLock, m_definitionsLock, m_recordsLock, m_fourthLock);
    m_selectors.clear();
    {
      std::lock_guard<std::recursive_mutex> loggerGuard(m_loggerLock);
      delete m_logger.exchange(nullptr);
      m_retiredLoggers.clear();
    }
    hmRemoveDriver(this);
  }
  CCriticalSection::Destroy(m_fourthLock, "vexadriver.cpp", __LINE__);
  CCriticalSection::Destroy(m_recordsLock, "vexadriver.cpp", __LINE__);
  CCriticalSection::Destroy(m_definitionsLock, "vexadriver.cpp", __LINE__);
  CCriticalSection::Destroy(m_optionsLock, "vexadriver.cpp", __LINE__);
}

// ---- logging -----------------------------------------------------------------------------------

bool VexaDriver::_LogActive() const {
  const CLogIF* logger = m_logger.load(std::memory_order_acquire);
  return logger && logger->IsActive();
}

void VexaDriver::_Log(const std::string& line) const {
  if (!_LogActive()) return;
  std::lock_guard<std::recursive_mutex> loggerGuard(m_loggerLock);
  if (CLogIF* logger = m_logger.load(); logger && logger->IsActive()) logger->Add(line);
}

void VexaDriver::_Log(const std::u16string& line) const {
  if (!_LogActive()) return;
  std::lock_guard<std::recursive_mutex> loggerGuard(m_loggerLock);
  if (CLogIF* logger = m_logger.load(); logger && logger->IsActive()) logger->Add(line);
}

void VexaDriver::_LogResult(const char* operation, int code) const {
  if (!_LogActive()) return;
  std::lock_guard<std::recursive_mutex> loggerGuard(m_loggerLock);
  CLogIF* logger = m_logger.load();
  if (!logger || !logger->IsActive()) return;
  const std::string prefix = std::string("VexaDriver::") + operation;
  logger->Add(code == 0 ? prefix + ": Succeeded" : prefix + ": Failed, ErrorCode=" + std::to_string(code));
}

int VexaDriver::SetLogger(const CLogIF& logger) {
  AllLocks locks(m_optionsLock, m_definitionsLock, m_recordsLock, m_fourthLock);
  CLogIF* clone = logger.Clone();
  if (!clone) return VEXA_E_NOMEMORY;
  std::lock_guard<std::recursive_mutex> loggerGuard(m_loggerLock);
  // The one replaced stays until the driver goes: a caller may still hold or read it.
  if (CLogIF* old = m_logger.exchange(clone)) m_retiredLoggers.emplace_back(old);
  return 0;
}

const CLogIF& VexaDriver::GetLogger() const { return *m_logger.load(std::memory_order_acquire); }

// ---- options -----------------------------------------------------------------------------------

int VexaDriver::SetFixedOptions(const VexaDriverFixedOptions& options) {
  VEXA_LOCK(m_optionsLock);
  _Log("VexaDriver::SetFixedOptions:");
  const std::pair<const char16_t*, const std::u16string*> folders[] = {
      {u"Data Path", &options.GetDataPath()},       {u"Delete Path", &options.GetDeletePath()},
      {u"Picture Path", &options.GetPictPath()},    {u"Protocol Path", &options.GetProtPath()},
      {u"Receive Path", &options.GetRecvPath()},    {u"Send Path", &options.GetSendPath()},
      {u"Version Path", &options.GetVersionPath()}, {u"Serialize Path", &options.GetSerializePath()},
  };
  bool allFound = true;
  for (const auto& [name, path] : folders) {
    _Log(u"\t" + std::u16string(name) + u": " + *path);
    struct os_stat st;
    if (os_stat(path->c_str(), &st) != 0 || (st.mode & 0xF000) != 0x4000) {
      _Log("\t\tError: Directory does not exist");
      allFound = false;
      continue;
    }
    _Log("\t\tDirectory exists");
    // The owner's write bit, as the folder states it; the caller's privileges do not count.
    if (st.mode & 0x0080) {
      _Log("\t\tWrite Access detected");
    } else {
      _Log("\t\tError: No Write Access");
      allFound = false;
    }
  }
  const int code = allFound ? 0 : VEXA_E_BADDIRECTORY;
  if (code == 0) {
    m_fixedOptions = options;
    auto normalise = [](const std::u16string& path) {
      std::u16string copy = path.substr(0, kMaxPath);
      os_path(copy.data());
      return copy;
    };
    m_fixedOptions.SetDataPath(normalise(options.GetDataPath()));
    m_fixedOptions.SetDeletePath(normalise(options.GetDeletePath()));
    m_fixedOptions.SetPictPath(normalise(options.GetPictPath()));
    m_fixedOptions.SetProtPath(normalise(options.GetProtPath()));
    m_fixedOptions.SetRecvPath(normalise(options.GetRecvPath()));
    m_fixedOptions.SetSendPath(normalise(options.GetSendPath()));
    m_fixedOptions.SetVersionPath(normalise(options.GetVersionPath()));
    m_fixedOptions.SetSerializePath(normalise(options.GetSerializePath()));
  }
  _LogResult("SetFixedOptions", code);
  return code;
}

int VexaDriver::SetVariableOptions(const VexaDriverVariableOptions& options) {
  VEXA_LOCK(m_optionsLock);
  _Log("VexaDriver::SetVariableOptions:");
  m_variableOptions = options;
  _LogResult("SetVariableOptions", 0);
  return 0;
}

void VexaDriver::SetInsiderOption(DriverInsiderOption_t option, bool on) {
  switch (static_cast<int>(option)) {
    case DIO_MakeBatchCompatible:
      m_makeCompatible = on;
      break;
    case DIO_AutoCheck:
      m_autoCheck = on;
      break;
    case 2:
      m_unusedOption = on;
      break;
    case DIO_SupportOldUCS:
      m_supportOldUCS = on;
      gSetSupportOldUCS(on);
      break;
    default:
      break;
  }
}

// ---- versions and definitions ------------------------------------------------------------------

int VexaDriver::SetDefaultVersion(VexaVersion version) {
  AllLocks locks(m_optionsLock, m_definitionsLock, m_recordsLock, m_fourthLock);
  _Log("VexaDriver::SetDefaultVersion:");
  const VexaVersion old = m_attyManager.GetDefaultVersion();
  _Log("\tOld: " + old.ToString());
  _Log("\tNew: " + version.ToString());
  int code = 0;
  if (version != old) {
    VersionManagerIF* managers[] = {&m_attyManager, &m_attyBitsManager, &m_completionManager,
                                    &m_contentManager};
    VexaVersion previous[4];
    for (int i = 0; i < 4; ++i) previous[i] = managers[i]->GetDefaultVersion();
    for (VersionManagerIF* manager : managers)
      if ((code = manager->SetDefaultVersion(version)) != 0) break;
    // Each manager gets back the default it had, so none is left on the new one.
    if (code != 0)
      for (int i = 0; i < 4; ++i) managers[i]->SetDefaultVersion(previous[i]);
  }
  _LogResult("SetDefaultVersion", code);
  return code;
}

VexaVersion VexaDriver::GetDefaultVersion() const {
  VEXA_LOCK(m_definitionsLock);
  return m_attyManager.GetDefaultVersion();
}

std::vector<VexaVersion> VexaDriver::GetSupportedVersions() const {
  VEXA_LOCK(m_definitionsLock);
  return m_attyManager.GetSupportedVersions();
}

int VexaDriver::ReloadVersions() {
  AllLocks locks(m_optionsLock, m_definitionsLock, m_recordsLock, m_fourthLock);
  _Log("VexaDriver::ReloadVersions:");
  const char16_t* folder = m_fixedOptions.GetVersionPath().c_str();
  int code = m_attyManager.LoadVersions(folder, *m_logger.load());
  if (code != 0) {
    _Log("\tLoad AttyManager failed!");
  } else if ((code = m_contentManager.LoadVersions(folder, *m_logger.load())) != 0) {
    _Log("\tLoad ContentManager failed!");
  } else if ((code = m_completionManager.LoadVersions(folder, *m_logger.load())) != 0) {
    _Log("\tLoad CompletionManager failed!");
  } else if ((code = m_attyBitsManager.LoadVersions(folder, *m_logger.load())) != 0) {
    _Log("\tLoad AttyBitsManager failed!");
  }
  _LogResult("ReloadVersions", code);
  return code;
}

int VexaDriver::SetVersion(_HVEXA* batch, VexaVersion version) {
  _BatchGuard guard(*this, batch);
  VEXA_LOCK(m_recordsLock);
  const bool active = _LogActive();
  if (active) {
    _Log("VexaDriver::SetVersion:");
    _Log("\thBatch: " + ToStringID(batch));
    _Log("\tNew VEXA version: " + version.ToString());
  }
  int code = 0;
  if (!guard.Record()) {
    code = VEXA_E_BADHANDLE;
  } else if (!guard.IsBatch()) {
    code = VEXA_E_NOTBATCH;
  } else {
    if (active) _Log("\tOld VEXA version: " + guard.Batch()->GetVexaVersion().ToString());
    guard.Batch()->SetVexaVersion(version);
  }
  if (active) _LogResult("SetVersion", code);
  return code;
}

int VexaDriver::GetVersion(const _HVEXA* batch, VexaVersion& version) const {
  version = VexaVersion();
  _BatchGuard guard(*this, batch);
  VEXA_LOCK(m_recordsLock);
  if (!guard.Record()) return VEXA_E_BADHANDLE;
  if (!guard.IsBatch()) return VEXA_E_NOTBATCH;
  version = guard.Batch()->GetVexaVersion();
  return 0;
}

int VexaDriver::GetAttyDefinition(int attyId, std::string& name, unsigned int& type,
                                  unsigned int& size) const {
  VEXA_LOCK(m_definitionsLock);
  name.clear();
  type = 0;
  size = 0;
  name = m_attyManager.GetAttyName(VexaVersion(), attyId);
  if (name.empty()) return VEXA_E_NOATTYDEFINITION;
  return m_attyManager.GetAttyInformation(VexaVersion(), attyId, type, size);
}

int VexaDriver::GetTypeName(unsigned int type, std::string& name) const {
  VEXA_LOCK(m_definitionsLock);
  name = m_attyManager.GetTypeName(VexaVersion(), type);
  return name.empty() ? VEXA_E_NOTYPENAME : 0;
}

int VexaDriver::GetVersionAttyList(std::vector<int>& ids) const {
  VEXA_LOCK(m_definitionsLock);
  ids = m_attyManager.GetAttyList(VexaVersion());
  return ids.empty() ? VEXA_E_NOATTYLIST : 0;
}

int VexaDriver::AddAttyDefinition(int attyId, const char* name, unsigned int type, unsigned int size) {
  VEXA_LOCK(m_definitionsLock);
  return m_attyManager.AddAttyDefinition(VexaVersion(), attyId, name, type, size);
}

int VexaDriver::DelAttyDefinition(int attyId) {
  VEXA_LOCK(m_definitionsLock);
  return m_attyManager.DelAttyDefinition(VexaVersion(), attyId);
}

int VexaDriver::CheckAtty(int attyId, const CVariant& value, VexaVersion version) const {
  VEXA_LOCK(m_recordsLock);
  return m_attyManager.CheckAtty(version, attyId, value);
}

// ---- handles -----------------------------------------------------------------------------------

VexaDriver* VexaDriver::_Registrar(const _HVEXA* record) const {
  // Drivers are only ever made by Create, never as const objects.
  return const_cast<VexaDriver*>(hmGetDriver(record));
}

void VexaDriver::_Adopt(const std::shared_ptr<ImplBatch>& batch) {
  VEXA_LOCK(m_recordsLock);
  m_owned[batch->GetHandle()] = batch;
  m_batches.push_back(batch);
}

bool VexaDriver::IsHandleValid(const _HVEXA* record) const { return record && hmLookup(this, record); }

VexaRecordID_t VexaDriver::GetRecordID(const _HVEXA* record) const {
  _BatchGuard guard(*this, record);
  return guard.Record() ? guard.Record()->GetRecordID() : static_cast<VexaRecordID_t>(0);
}

_HVEXA* VexaDriver::GetParent(const _HVEXA* record) const {
  _BatchGuard guard(*this, record);
  if (!guard.Record() || !guard.Record()->GetParent()) return nullptr;
  return guard.Record()->GetParent()->GetHandle();
}

_HVEXA* VexaDriver::GetRoot(const _HVEXA* record) const { return hmGetRoot(record); }

std::string VexaDriver::ToString(const _HVEXA* record) const {
  _BatchGuard guard(*this, record);
  return guard.Record() ? guard.Record()->ToString(0, 63) : std::string();
}

std::string VexaDriver::ToStringID(const _HVEXA* record) const {
  _BatchGuard guard(*this, record);
  return guard.Record() ? guard.Record()->ToStringID() : std::string();
}

// ---- records -----------------------------------------------------------------------------------

int VexaDriver::CreateRecord(_HVEXA* parent, VexaRecordID_t kind, _HVEXA*& record) {
  if (_LogActive()) {
    _Log("VexaDriver::CreateRecord:");
    _Log("\thParent: " + ToStringID(parent));
    _Log("\tRecordID: " + tsRecordID2AlphaString(kind));
  }
  int code = 0;
  if (kind == BatchSection || kind == BatchDescription) {
    std::shared_ptr<ImplBatch> batch;
    try {
      batch = NewBatch(this, GetDefaultVersion());
    } catch (const std::bad_alloc&) {
      code = VEXA_E_NOMEMORY;
    }
    if (batch) {
      _Adopt(batch);
      record = batch->GetHandle();
      code = _DoAutoSave(record);
    }
  } else {
    _BatchGuard guard(*this, parent);
    if (!guard.Record()) {
      code = VEXA_E_BADHANDLE;
    } else {
      try {
        code = guard.Record()->CreateRecord(kind, record);
      } catch (const std::bad_alloc&) {
        code = VEXA_E_NOMEMORY;
      }
      if (code == 0) code = guard.AutoSave(*this);
    }
  }
  _LogResult("CreateRecord", code);
  return code;
}

int VexaDriver::DeleteRecord(_HVEXA*& record) {
  if (_LogActive()) {
    _Log("VexaDriver::DeleteRecord:");
    _Log("\thRecord: " + ToStringID(record));
  }
  int code = 0;
  std::shared_ptr<ImplBatch> batch = hmGetBatch(record);
  // A batch leaves the lists of the driver that holds it, which need not be this one.
  VexaDriver* owner = batch ? _Registrar(record) : nullptr;
  if (!owner) {
    code = VEXA_E_BADHANDLE;
  } else if (hmGetRoot(record) == record) {
    // Asked of the registry: the batch's own handle field is cleared by whoever destroys it.
    const _HVEXA* handle = record;
    {
      CAutoCriticalSection listGuard(owner->m_recordsLock, "vexadriver.cpp", __LINE__);
      owner->m_batches.erase(std::remove(owner->m_batches.begin(), owner->m_batches.end(), batch),
                             owner->m_batches.end());
    }
    // Out of the list first, then held, so nobody still working on it is cut short: a thread that
    // holds it reaches it by handle until it lets go. Threads that waited meanwhile find its handle
    // gone once they get the lock.
    batch->Lock(true);
    if (hmGetRecord(record)) {
      batch->DestroyRecords();
      record = nullptr;
    } else {
      code = VEXA_E_BADHANDLE;
    }
    {
      CAutoCriticalSection listGuard(owner->m_recordsLock, "vexadriver.cpp", __LINE__);
      owner->m_owned.erase(handle);
    }
    // The batch is gone: levels this thread still held on it can never be released by handle.
    batch->UnlockAll();
  } else {
    _BatchGuard guard(*this, record);
    ImplRecord* target = guard.Record();
    if (!target) {
      code = VEXA_E_BADHANDLE;
    } else {
      ImplRecord* parent = hmGetRecord(target->GetParent()->GetHandle());
      code = parent ? parent->DeleteRecord(record) : VEXA_E_BADHANDLE;
      if (code == 0) code = guard.AutoSave(*this);
    }
  }
  _LogResult("DeleteRecord", code);
  return code;
}

int VexaDriver::GetChildList(const _HVEXA* record, VexaRecordID_t kind, std::vector<_HVEXA*>& list,
                             const _HSELECTOR* selector) const {
  list.clear();
  const Selector* filter = selector ? _FindSelector(selector) : nullptr;
  if (record) {
    _BatchGuard guard(*this, record);
    if (!guard.Record()) return VEXA_E_BADHANDLE;
    return guard.Record()->GetChildList(kind, list, filter);
  }
  VEXA_LOCK(m_recordsLock);
  int code = 0;
  for (const auto& batch : m_batches) {
    // Never waits while holding the records lock: a batch another thread holds is left out.
    if (batch->Lock(false) != 0) continue;
    std::vector<_HVEXA*> part;
    const int partCode = batch->GetChildList(kind, part, filter);
    batch->Unlock();
    if (partCode != 0 && code == 0) code = partCode;
    list.insert(list.end(), part.rbegin(), part.rend());
  }
  return code;
}

int VexaDriver::GetChildAttyMax(const _HVEXA* record, VexaRecordID_t kind, int attyId, int& top) const {
  top = 0;
  _BatchGuard guard(*this, record);
  if (!guard.Record()) return VEXA_E_BADHANDLE;
  top = guard.Record()->GetChildAttyMax(kind, attyId);
  return 0;
}

_HVEXA* VexaDriver::GetParentWork(const _HVEXA* record) const {
  _BatchGuard guard(*this, record);
  _HVEXA* result = nullptr;
  _HVEXA* last = nullptr;
  ForEachParentWorkCandidate(guard.Record(), [&](_HVEXA* candidate) {
    const ImplRecord* work = hmGetRecord(candidate);
    bool removed = false;
    if (!work || work->GetAtty(VEXA_ATTY_REMOVEDINDICATOR, removed) != 0) removed = false;
    if (!removed) result = candidate;
    last = candidate;
  });
  return result ? result : last;
}

_HVEXA* VexaDriver::_GetParentWorkRecord(const _HVEXA* record) const {
  if (!IsHandleValid(record)) return nullptr;
  _BatchGuard guard(*this, record);
  _HVEXA* first = nullptr;
  ForEachParentWorkCandidate(guard.Record(), [&](_HVEXA* candidate) {
    if (!first) first = candidate;
  });
  return first;
}

// ---- attributes --------------------------------------------------------------------------------

int VexaDriver::GetAttyList(const _HVEXA* record, std::vector<int>& ids) const {
  _BatchGuard guard(*this, record);
  // A handle that is gone leaves the list as it was; the call itself does not fail.
  if (guard.Record()) ids = guard.Record()->GetAttyList();
  return 0;
}

#define VEXA_GETATTY(Type)                                                       \
  int VexaDriver::GetAtty(const _HVEXA* record, int attyId, Type& value) const { \
    _BatchGuard guard(*this, record);                                            \
    if (!guard.Record()) return VEXA_E_BADHANDLE;                                \
    return guard.Record()->GetAtty(attyId, value);                               \
  }
VEXA_GETATTY(int)
VEXA_GETATTY(unsigned int)
VEXA_GETATTY(bool)
VEXA_GETATTY(std::string)
VEXA_GETATTY(std::u16string)
#undef VEXA_GETATTY

namespace {

// The value as the log and the check see it; built only when one of them asks.
std::string SetValueText(bool v) { return gcToString(v); }
std::string SetValueText(int v) { return gcToString(v); }
std::string SetValueText(unsigned int v) { return gcToString(v); }
std::string SetValueText(const char* v) { return v ? gcToString(v) : "<NULL>"; }
std::string SetValueText(const char16_t* v) { return v ? gcToString(v) : "<NULL>"; }
// The automatic check of a value; numbers and truth values go without a variant.
int CheckSetValue(const VersionManager_Atty& m, VexaVersion version, int id, bool v) {
  return m.CheckAttyValue(version, id, v);
}
int CheckSetValue(const VersionManager_Atty& m, VexaVersion version, int id, int v) {
  return m.CheckAttyValue(version, id, v);
}
int CheckSetValue(const VersionManager_Atty& m, VexaVersion version, int id, unsigned int v) {
  return m.CheckAttyValue(version, id, v);
}
int CheckSetValue(const VersionManager_Atty& m, VexaVersion version, int id, const char* v) {
  return m.CheckAtty(version, id, CVariant(v ? v : ""));
}
int CheckSetValue(const VersionManager_Atty& m, VexaVersion version, int id, const char16_t* v) {
  return m.CheckAtty(version, id, CVariant(v ? v : u""));
}

}  // namespace

template <class T>
int VexaDriver::_SetAtty(_HVEXA* record, int attyId, T value) {
  _BatchGuard guard(*this, record);
  const bool active = _LogActive();
  if (active) {
    _Log("VexaDriver::SetAtty:");
    _Log("\tRecord   : " + ToStringID(record));
    _Log("\tAttyID   : " + std::to_string(attyId));
    _Log("\tNewValue : " + SetValueText(value));
  }
  int code = 0;
  ImplRecord* target = guard.Record();
  if (!target) {
    code = VEXA_E_BADHANDLE;
  } else {
    if (active) {
      int old = 0;
      _Log(target->GetAtty(attyId, old) == 0 ? "\tOldValue : " + std::to_string(old)
                                             : std::string("\tOldValue : <missing>"));
    }
    const VexaVersion version = guard.Batch()->GetVexaVersion();
    if (m_autoCheck) code = CheckSetValue(m_attyManager, version, attyId, value);
    if (code == 0) code = target->SetAtty(attyId, value, version, m_attyManager);
    if (code == 0) code = guard.AutoSave(*this);
  }
  if (active) _LogResult("SetAtty", code);
  return code;
}

int VexaDriver::SetAtty(_HVEXA* record, int attyId, bool value) { return _SetAtty(record, attyId, value); }

int VexaDriver::SetAtty(_HVEXA* record, int attyId, unsigned int value) {
  return _SetAtty(record, attyId, value);
}

int VexaDriver::SetAtty(_HVEXA* record, int attyId, int value) { return _SetAtty(record, attyId, value); }

int VexaDriver::SetAtty(_HVEXA* record, int attyId, const char* value) {
  return _SetAtty(record, attyId, value);
}

int VexaDriver::SetAtty(_HVEXA* record, int attyId, const char16_t* value) {
  return _SetAtty(record, attyId, value);
}

int VexaDriver::DelAtty(_HVEXA* record, int attyId) {
  _BatchGuard guard(*this, record);
  _Log("VexaDriver::DelAtty:");
  _Log("\tAttyID: " + std::to_string(attyId));
  // Nothing of a handle that is gone is left to delete: that counts as done.
  int code = 0;
  if (guard.Record()) {
    code = guard.Record()->DelAtty(attyId);
    if (code == 0) code = guard.AutoSave(*this);
  }
  _LogResult("DelAtty", code);
  return code;
}

int VexaDriver::RawSetAtty(_HVEXA* record, const CBinaryBuffer& buffer) {
  _BatchGuard guard(*this, record);
  if (!guard.Record()) return VEXA_E_BADHANDLE;
  unsigned int position = 0;
  int code = guard.Record()->RawSetAtty(buffer, position);
  if (code == 0) code = guard.AutoSave(*this);
  return code;
}

int VexaDriver::RawGetAtty(const _HVEXA* record, int attyId, CBinaryBuffer& buffer) const {
  _BatchGuard guard(*this, record);
  if (!guard.Record()) return VEXA_E_BADHANDLE;
  return guard.Record()->RawGetAtty(attyId, buffer);
}

int VexaDriver::GetAttySize(const _HVEXA* record, int attyId, unsigned int& size) const {
  size = 0;
  _BatchGuard guard(*this, record);
  if (!guard.Record()) return VEXA_E_BADHANDLE;
  CVariant value;
  unsigned int type = 0;
  return guard.Record()->GetAtty(attyId, value, type, size);
}

int VexaDriver::GetAttyType(const _HVEXA* record, int attyId, unsigned int& type) const {
  type = 0;
  _BatchGuard guard(*this, record);
  if (!guard.Record()) return VEXA_E_BADHANDLE;
  CVariant value;
  unsigned int size = 0;
  return guard.Record()->GetAtty(attyId, value, type, size);
}

int VexaDriver::_SetBit(const char* operation, _HVEXA* record, int attyId, bool on,
                        int (ImplRecord::*setter)(int, bool)) {
  _BatchGuard guard(*this, record);
  if (_LogActive()) {
    _Log(std::string("VexaDriver::") + operation + ":");
    _Log("\thRecord:   " + ToStringID(record));
    _Log("\tAttyID :   " + std::to_string(attyId));
    _Log("\tNew value: " + gcToString(on));
  }
  int code = guard.Record() ? (guard.Record()->*setter)(attyId, on) : VEXA_E_BADHANDLE;
  if (code == 0) code = guard.AutoSave(*this);
  _LogResult(operation, code);
  return code;
}

int VexaDriver::_GetBit(const _HVEXA* record, int attyId, bool& on,
                        int (ImplRecord::*getter)(int, bool&) const) const {
  on = false;
  _BatchGuard guard(*this, record);
  if (!guard.Record()) return VEXA_E_BADHANDLE;
  return (guard.Record()->*getter)(attyId, on);
}

int VexaDriver::SetAttyModifyBit(_HVEXA* record, int attyId, bool on) {
  return _SetBit("SetAttyModifyBit", record, attyId, on, &ImplRecord::SetAttyModifyBit);
}
int VexaDriver::SetAttyManualBit(_HVEXA* record, int attyId, bool on) {
  return _SetBit("SetAttyManualBit", record, attyId, on, &ImplRecord::SetAttyManualBit);
}
int VexaDriver::SetAttyOverrideBit(_HVEXA* record, int attyId, bool on) {
  return _SetBit("SetAttyOverrideBit", record, attyId, on, &ImplRecord::SetAttyOverrideBit);
}
int VexaDriver::GetAttyModifyBit(const _HVEXA* record, int attyId, bool& on) const {
  return _GetBit(record, attyId, on, &ImplRecord::GetAttyModifyBit);
}
int VexaDriver::GetAttyManualBit(const _HVEXA* record, int attyId, bool& on) const {
  return _GetBit(record, attyId, on, &ImplRecord::GetAttyManualBit);
}
int VexaDriver::GetAttyOverrideBit(const _HVEXA* record, int attyId, bool& on) const {
  return _GetBit(record, attyId, on, &ImplRecord::GetAttyOverrideBit);
}

unsigned char VexaDriver::GetAttyFlags(VexaFlagType_t kind, const _HVEXA* record, int attyId) const {
  _BatchGuard guard(*this, record);
  return guard.Record() ? guard.Record()->GetAttyFlags(kind, attyId) : 0;
}

unsigned char VexaDriver::GetRecordFlags(VexaFlagType_t kind, const _HVEXA* record) const {
  _BatchGuard guard(*this, record);
  return guard.Record() ? guard.Record()->GetRecordFlags(kind) : 0;
}

void VexaDriver::SetAttyFlags(VexaFlagType_t kind, _HVEXA* record, int attyId, unsigned char flags) {
  _BatchGuard guard(*this, record);
  if (guard.Record()) guard.Record()->SetAttyFlags(kind, attyId, flags);
}

void VexaDriver::SetRecordFlags(VexaFlagType_t kind, _HVEXA* record, unsigned char flags) {
  _BatchGuard guard(*this, record);
  if (guard.Record()) guard.Record()->SetRecordFlags(kind, flags);
}

void VexaDriver::ResetBatchFlags(_HVEXA* batch, VexaFlagType_t kind) {
  _BatchGuard guard(*this, batch);
  if (!guard.IsBatch()) return;
  std::vector<_HVEXA*> records;
  guard.Batch()->GetChildList(static_cast<VexaRecordID_t>(0), records, nullptr);
  for (_HVEXA* handle : records) {
    ImplRecord* record = hmGetRecord(handle);
    if (!record) continue;
    for (int id : record->GetAttyList()) record->SetAttyFlags(kind, id, 0);
    record->SetRecordFlags(kind, 0);
  }
}

int VexaDriver::SetDefaultAttyBits(_HVEXA* record, int attyId, bool handleChilds) {
  _BatchGuard guard(*this, record);
  if (_LogActive()) {
    _Log("VexaDriver::SetAttyDefaultBits:");
    _Log("\thRecord: " + ToStringID(record));
    _Log("\tAttyID: " + std::to_string(attyId));
  }
  int code = 0;
  if (!guard.OwnRecord()) {
    code = VEXA_E_BADHANDLE;
  } else {
    // The guard holds the record's batch, and a batch's version changes only under its lock: it
    // is read here rather than looked up again.
    const VexaVersion version = guard.Batch()->GetVexaVersion();
    code = m_attyBitsManager.SetDefaultBits(*this, record, version, attyId, handleChilds);
    if (code == 0) code = guard.AutoSave(*this);
  }
  _LogResult("SetAttyDefaultBits", code);
  return code;
}

int VexaDriver::CompleteRecord(_HVEXA* record, const char* section, bool overwriteExisting) {
  _BatchGuard guard(*this, record);
  if (_LogActive()) {
    _Log("VexaDriver::CompleteRecord:");
    _Log("\thRecord: " + ToStringID(record));
    _Log(std::string("\tSection: ") + (section ? section : "<NULL>"));
    _Log("\tOverwriteExistingAtties: " + gcToString(overwriteExisting));
  }
  int code = 0;
  if (!section) {
    code = VEXA_E_NOSECTION;
  } else if (!guard.OwnRecord()) {
    code = VEXA_E_BADHANDLE;
  } else {
    code = m_completionManager.CompleteRecord(*this, record, section, overwriteExisting);
    if (code == 0) code = guard.AutoSave(*this);
  }
  _LogResult("CompleteRecord", code);
  return code;
}

int VexaDriver::CheckContent(_HVEXA* record, bool recursive, std::vector<CContentError>& errors) {
  _BatchGuard guard(*this, record);
  VEXA_LOCK(m_recordsLock);
  if (!guard.Record()) {
    errors.clear();
    return VEXA_E_BADHANDLE;
  }
  return m_contentManager.CheckContent(*this, record, recursive, errors);
}

int VexaDriver::CarryAttyUpward(_HVEXA* record, int attyId, bool setMissing) {
  _BatchGuard guard(*this, record);
  if (!guard.OwnRecord()) return VEXA_E_BADHANDLE;
  return _CarryUpward(record, attyId, setMissing);
}

int VexaDriver::_CarryUpward(_HVEXA* record, int attyId, bool setMissing) {
  const ImplRecord* rec = hmGetRecord(this, record);
  if (!rec) return VEXA_E_BADHANDLE;
  std::u16string value;
  int code = rec->GetAtty(attyId, value);
  if (code != 0) return code;
  const VexaRecordID_t kind = rec->GetRecordID();
  const ImplRecord* parent = rec->GetParent();
  if (!parent) return VEXA_E_NOLEVELABOVE;

  _HVEXA* above = nullptr;
  std::vector<_HVEXA*> all, same;
  if (!IsWorkRecord(kind)) {
    Selector equal;
    equal.Add(attyId, SELOP_Equal, CVariant(value.c_str()));
    if ((code = parent->GetChildList(kind, all, nullptr)) != 0) return code;
    if ((code = parent->GetChildList(kind, same, &equal)) != 0) return code;
    above = parent->GetHandle();
  } else {
    const ImplRecord* grandparent = parent->GetParent();
    if (!grandparent || !(above = _GetParentWorkRecord(record))) return VEXA_E_NOLEVELABOVE;
    int number = 0;
    if ((code = rec->GetAtty(VEXA_ATTY_WORKNUMBER, number)) != 0) return code;
    Selector linked;
    linked.Add(VEXA_ATTY_WORKNUMBER, SELOP_Equal, CVariant(number));
    if (attyId != VEXA_ATTY_REMOVEDINDICATOR)
      linked.Add(VEXA_ATTY_REMOVEDINDICATOR, SELOP_NotExists, CVariant());
    if ((code = grandparent->GetChildList(kind, all, &linked)) != 0) return code;
    linked.Add(attyId, SELOP_Equal, CVariant(value.c_str()));
    if ((code = grandparent->GetChildList(kind, same, &linked)) != 0) return code;
  }
  if (all.size() != same.size()) return VEXA_E_SIBLINGSDIFFER;

  const ImplRecord* target = hmGetRecord(this, above);
  std::u16string held;
  const bool holds = target && target->GetAtty(attyId, held) == 0;
  if (setMissing || holds) {
    if ((code = SetAtty(above, attyId, value.c_str())) != 0) return code;
  }
  code = _CarryUpward(above, attyId, setMissing);
  return code == VEXA_E_NOLEVELABOVE ? 0 : code;
}

// ---- batches -----------------------------------------------------------------------------------

int VexaDriver::RawCreate(const CBinaryBuffer& buffer, VexaVersion& version, std::vector<_HVEXA*>& batches) {
  _Log("VexaDriver::RawCreate:");
  version = VexaVersion();
  batches.clear();
  unsigned int position = 0;
  unsigned short id = 0;
  unsigned char major = 0, minor = 0;
  int code = 0;
  if (!buffer.Get(position, &id, 1) || !buffer.Get(position, &major, 1) || !buffer.Get(position, &minor, 1)) {
    code = VEXA_E_NOVERSIONHEADER;
  } else if (id != VexaVersionHeader) {
    return VEXA_E_NOVERSIONHEADERID;
  } else {
    version = VexaVersion(major, minor);
    std::vector<std::shared_ptr<ImplBatch>> read;
    while (position < buffer.GetSize()) {
      std::shared_ptr<ImplBatch> batch;
      try {
        batch = NewBatch(this, version);
      } catch (const std::bad_alloc&) {
        code = VEXA_E_NOMEMORY;
        break;
      }
      _HVEXA* handle = batch->GetHandle();
      {
        // Owned at once, so the driver's end destroys it, but listed only once the whole buffer is read.
        VEXA_LOCK(m_recordsLock);
        m_owned[handle] = batch;
      }
      batch->Lock(true);
      {
        // No other thread knows the new records yet: their handles are registered together, and
        // their memory is cut from a piece of the record heap this thread holds.
        HandleRegistrationScope registration;
        recordheap::ReadingScope reading;
        code = batch->RawCreate(buffer, position);
      }
      if (code == 0 && m_makeCompatible) code = _MakeBatchCompatible(handle);
      batch->Unlock();
      if (code != 0) {
        DeleteRecord(handle);
        break;
      }
      batches.push_back(handle);
      read.push_back(batch);
    }
    if (code == 0) {
      VEXA_LOCK(m_recordsLock);
      m_batches.insert(m_batches.end(), read.begin(), read.end());
    }
  }
  if (code != 0) {
    for (_HVEXA* handle : batches) DeleteRecord(handle);
    batches.clear();
  }
  _LogResult("RawCreate", code);
  return code;
}

int VexaDriver::RawWrite(const std::vector<_HVEXA*>& batches, CBinaryBuffer& buffer) const {
  if (_LogActive()) {
    _Log("VexaDriver::RawWrite:");
    _Log("\tNumber of Batches to write: " + std::to_string(batches.size()));
    for (size_t i = 0; i < batches.size(); ++i)
      _Log("\t\t" + std::to_string(i + 1) + ": " + ToStringID(batches[i]));
  }
  int code = 0;
  VexaVersion first;
  // Each batch is held alone while its version is read, so two writers never wait on each other.
  for (size_t i = 0; i < batches.size() && code == 0; ++i) {
    _BatchGuard guard(*this, batches[i]);
    if (!guard.IsBatch()) {
      code = VEXA_E_BADHANDLE;
    } else if (i == 0) {
      first = guard.Batch()->GetVexaVersion();
    } else if (guard.Batch()->GetVexaVersion() != first) {
      code = VEXA_E_VERSIONMISMATCH;
    }
  }
  if (code == 0 && !batches.empty()) {
    if (!buffer.Append(static_cast<unsigned short>(VexaVersionHeader)) ||
        !buffer.Append(static_cast<unsigned char>(first.GetMajor())) ||
        !buffer.Append(static_cast<unsigned char>(first.GetMinor())))
      code = VEXA_E_NOMEMORY;
    for (size_t i = 0; i < batches.size() && code == 0; ++i) {
      _BatchGuard guard(*this, batches[i]);
      code = guard.IsBatch() ? guard.Batch()->RawStore(buffer) : VEXA_E_BADHANDLE;
    }
  }
  _LogResult("RawWrite", code);
  return code;
}

int VexaDriver::CloneBatch(_HVEXA* batch, _HVEXA*& clone) {
  clone = nullptr;
  _BatchGuard guard(*this, batch);
  if (!guard.Record()) return VEXA_E_BADHANDLE;
  if (!guard.IsBatch()) return VEXA_E_NOTBATCH;
  CBinaryBuffer buffer;
  int code = RawWrite({batch}, buffer);
  if (code != 0) return code;
  VexaVersion version;
  std::vector<_HVEXA*> read;
  if ((code = RawCreate(buffer, version, read)) != 0) return code;
  if (read.size() != 1) {
    for (_HVEXA* handle : read) DeleteRecord(handle);
    return VEXA_E_CLONE;
  }
  clone = read.front();
  return 0;
}

int VexaDriver::_MakeBatchCompatible(_HVEXA* batch) {
  _BatchGuard guard(*this, batch);
  const bool active = _LogActive();
  if (active) {
    _Log("VexaDriver::_MakeBatchCompatible:");
    _Log("\tBatch: " + ToStringID(batch));
  }
  int code = 0;
  if (!guard.IsBatch()) {
    code = guard.Record() ? static_cast<int>(VEXA_E_NOTBATCH) : static_cast<int>(VEXA_E_BADHANDLE);
  } else {
    std::vector<_HVEXA*> batchWorks;
    guard.Batch()->GetChildList(BatchWorkRecord, batchWorks, nullptr);
    for (_HVEXA* handle : batchWorks) {
      const ImplRecord* work = hmGetRecord(handle);
      if (!work) continue;
      int type = 0, number = 0;
      if ((code = work->GetAtty(VEXA_ATTY_WORKTYPE, type)) != 0) {
        _Log("\t\tBatchWork: " + work->ToStringID());
        _Log("\t\t\tError: Missing ATTY_WorkType");
        break;
      }
      if ((code = work->GetAtty(VEXA_ATTY_WORKNUMBER, number)) != 0) {
        _Log("\t\tBatchWork: " + work->ToStringID());
        _Log("\t\t\tError: Missing ATTY_WorkNumber");
        break;
      }
      Selector linked;
      linked.Add(VEXA_ATTY_WORKNUMBER, SELOP_Equal, CVariant(number));
      std::vector<_HVEXA*> records, frameWorks;
      guard.Batch()->GetChildList(OrderWorkRecord, records, &linked);
      guard.Batch()->GetChildList(FrameWorkRecord, frameWorks, &linked);
      records.insert(records.end(), frameWorks.begin(), frameWorks.end());
      for (_HVEXA* linkedHandle : records) {
        const ImplRecord* record = hmGetRecord(linkedHandle);
        if (!record) continue;
        int old = 0;
        const bool readable = record->GetAtty(VEXA_ATTY_WORKTYPE, old) == 0;
        if (readable && old == type) continue;
        _Log("\t\tModify WorkRecord: " + record->ToStringID());
        _Log("\t\t\tOld WorkType: " + (!readable || old == 0 ? std::string("<empty>") : std::to_string(old)));
        SetAtty(linkedHandle, VEXA_ATTY_WORKTYPE, type);
      }
    }
  }
  if (active) _LogResult("_MakeBatchCompatible", code);
  return code;
}

int VexaDriver::LockBatch(const _HVEXA* record, bool wait) const {
  std::shared_ptr<ImplBatch> batch = hmGetBatch(record);
  if (!batch) return VEXA_E_BADHANDLE;
  const int code = batch->Lock(wait);
  if (code != 0) return code;
  if (!hmGetRecord(record)) {
    batch->Unlock();
    return VEXA_E_BADHANDLE;
  }
  // Its record still listed under the lock, the batch is whole: its handle is the root.
  hmHoldBatch(batch, batch->GetHandle());
  return 0;
}

int VexaDriver::UnlockBatch(const _HVEXA* record) const {
  // A batch this thread keeps is reached without a share of its own.
  ImplRecord* found = nullptr;
  std::shared_ptr<ImplBatch> share;
  ImplBatch* batch = hmReachBatch(record, found, share);
  if (!batch) {
    // Deleted while this thread held it: what the thread still keeps of it goes now.
    hmLetGoUnheldBatches();
    return VEXA_E_BADHANDLE;
  }
  // The root is taken while the lock is still held: once it is let go, another thread may delete
  // the batch, and the handle would then find no root, leaving this thread's share kept for good.
  // A batch this thread holds cannot be ended meanwhile: its handle is the root.
  const _HVEXA* root = batch->IsHeldByCaller() ? batch->GetHandle() : hmGetRoot(record);
  batch->Unlock();
  hmLetGoBatch(root);
  return 0;
}

bool VexaDriver::IsBatchLocked(const _HVEXA* record) const {
  std::shared_ptr<ImplBatch> batch = hmGetBatch(record);
  return batch && batch->IsLocked();
}

int VexaDriver::StorageSetManager(_HVEXA* batch, const VexaStorageIF& storage) {
  _BatchGuard guard(*this, batch);
  if (!guard.Record()) return VEXA_E_BADHANDLE;
  if (!guard.IsBatch()) return VEXA_E_NOTBATCH_STORAGE;
  return guard.Batch()->SetStorageManager(storage);
}

std::unique_ptr<VexaStorageIF> VexaDriver::StorageGetManager(const _HVEXA* batch) const {
  _BatchGuard guard(*this, batch);
  if (!guard.IsBatch()) return nullptr;
  return guard.Batch()->GetStorageManager();
}

int VexaDriver::StorageWriteBatch(_HVEXA* batch) {
  _BatchGuard guard(*this, batch);
  if (_LogActive()) {
    _Log("VexaDriver::StorageWriteBatch:");
    _Log("\thBatch: " + ToStringID(batch));
  }
  std::unique_ptr<VexaStorageIF> storage;
  int code = guard.Storage(storage);
  // Written as the batch's own driver sees it, so a bare file name lands in that driver's data
  // folder whichever driver saves.
  if (code == 0 && (code = storage->Write(*_Registrar(batch), batch)) == 0) {
    ResetBatchFlags(batch, VFT_StateFlags);
    // The batch keeps the manager as the write left it: a nameless one has taken the batch
    // number as its file's name, which a reload then reads.
    guard.Batch()->SetStorageManager(*storage);
  }
  _LogResult("StorageWriteBatch", code);
  return code;
}

int VexaDriver::StorageDeleteBatch(_HVEXA*& batch, bool deleteImages) {
  if (_LogActive()) {
    _Log("VexaDriver::StorageDeleteBatch:");
    _Log("\thBatch: " + ToStringID(batch));
    _Log("\tDeleteImages: " + gcToString(deleteImages));
  }
  int code = 0;
  std::unique_ptr<VexaStorageIF> storage;
  // The batch's pictures and stored copy are in its own driver's folders.
  VexaDriver* owner = nullptr;
  {
    _BatchGuard guard(*this, batch);
    code = guard.Storage(storage);
    if (code == 0) owner = _Registrar(batch);
    if (code == 0 && deleteImages) {
      for (int id : {VEXA_ATTY_IMAGEID, VEXA_ATTY_THUMBNAILID}) {
        Selector holders;
        holders.Add(id, SELOP_Exists, CVariant());
        std::vector<_HVEXA*> records;
        guard.Batch()->GetChildList(static_cast<VexaRecordID_t>(0), records, &holders);
        for (_HVEXA* handle : records) {
          const ImplRecord* record = hmGetRecord(handle);
          std::string image;
          if (!record || record->GetAtty(id, image) != 0) image.clear();
          // The stored batch goes whatever became of its pictures; each outcome is in the log.
          owner->_DeleteImage(image.c_str());
        }
      }
    }
  }
  if (code == 0) code = storage->Delete(*owner, batch);
  _LogResult("StorageDeleteBatch", code);
  return code;
}

int VexaDriver::StorageReloadBatch(_HVEXA*& batch) {
  if (_LogActive()) {
    _Log("VexaDriver::StorageReloadBatch:");
    _Log("\thBatch: " + ToStringID(batch));
  }
  int code = 0;
  std::unique_ptr<VexaStorageIF> storage;
  // Read back into the batch's own driver, from that driver's folders, so the batch does not
  // change drivers by being reloaded through another.
  VexaDriver* owner = nullptr;
  {
    _BatchGuard guard(*this, batch);
    code = guard.Storage(storage);
    if (code == 0) owner = _Registrar(batch);
  }
  _HVEXA* fresh = nullptr;
  if (code == 0) code = storage->Read(*owner, fresh);
  if (code == 0 && !fresh) code = VEXA_E_NOVERSIONHEADER;
  if (code == 0) {
    // The stored batch is read in full before the one in memory goes, and takes its place in the
    // list, so a failed read leaves the caller's batch as it was.
    {
      std::vector<std::shared_ptr<ImplBatch>>& list = owner->m_batches;
      CAutoCriticalSection listGuard(owner->m_recordsLock, "vexadriver.cpp", __LINE__);
      auto old = std::find_if(list.begin(), list.end(),
                              [&](const std::shared_ptr<ImplBatch>& b) { return b->GetHandle() == batch; });
      auto added = std::find_if(list.begin(), list.end(),
                                [&](const std::shared_ptr<ImplBatch>& b) { return b->GetHandle() == fresh; });
      if (old != list.end() && added != list.end()) {
        std::shared_ptr<ImplBatch> moved = *added;
        list.erase(added);
        old = std::find_if(list.begin(), list.end(),
                           [&](const std::shared_ptr<ImplBatch>& b) { return b->GetHandle() == batch; });
        list.insert(old, moved);
      }
    }
    _HVEXA* replaced = batch;
    DeleteRecord(replaced);
    batch = fresh;
  }
  _LogResult("StorageReloadBatch", code);
  return code;
}

int VexaDriver::StorageSetAutoSave(_HVEXA* batch, bool on) const {
  _BatchGuard guard(*this, batch);
  if (_LogActive()) {
    _Log("VexaDriver::StorageSetAutoSave:");
    _Log("\thBatch: " + ToStringID(batch));
    _Log("\tNew AutoSave Mode: " + gcToString(on));
  }
  int code = 0;
  if (!guard.Record()) {
    code = VEXA_E_BADHANDLE;
  } else if (!guard.IsBatch()) {
    code = VEXA_E_NOTBATCH_STORAGE;
  } else if (on && !guard.Batch()->GetStorageManager()) {
    code = VEXA_E_NOSTORAGE;
  } else {
    guard.Batch()->SetAutoSave(on);
  }
  _LogResult("StorageSetAutoSave", code);
  return code;
}

int VexaDriver::StorageGetAutoSave(const _HVEXA* batch, bool& on) const {
  on = false;
  _BatchGuard guard(*this, batch);
  if (!guard.Record()) return VEXA_E_BADHANDLE;
  if (!guard.IsBatch()) return VEXA_E_NOTBATCH_STORAGE;
  on = guard.Batch()->GetAutoSave();
  return 0;
}

int VexaDriver::_DoAutoSave(const _HVEXA* record) {
  _BatchGuard guard(*this, record);
  if (!guard.Batch() || !guard.Batch()->GetAutoSave()) return 0;
  return StorageWriteBatch(guard.Batch()->GetHandle());
}

int VexaDriver::_DeleteImage(const char* imageId) {
  if (!imageId) return VEXA_E_NOIMAGEID;
  bool trash = false;
  {
    VEXA_LOCK(m_optionsLock);
    trash = m_variableOptions.GetTrashMode();
  }
  if (_LogActive()) {
    _Log("VexaDriver::_DeleteImage:");
    _Log(std::string("\tImageID: ") + imageId);
    _Log("\tTrashMode: " + gcToString(trash));
  }
  // The id may come from the server in a batch: one that is empty, climbs out of the picture
  // folder or names another folder is refused, as the sending side refuses it, so that nothing
  // outside the folder is touched and no other picture is taken for it.
  const VexaImageRef ref(imageId);
  std::u16string file;
  if (ref.IsSafe()) file = ref.GetKind() == VexaImageRef::File ? ref.FileName() : gcToWString(ref.GetText());

  int code = 0;
  if (file.empty()) {
    code = VEXA_E_NOIMAGEID;
  } else {
    const std::u16string source = m_fixedOptions.GetPictPath() + u"/" + file;
    struct os_stat st;
    const bool exists = os_stat(source.c_str(), &st) == 0;
    if (trash) {
      // Removing the picture is all that is asked: whether it was there to remove does not count.
      if (exists) os_unlink(source.c_str());
    } else if (!exists) {
      // Nothing to move: an earlier copy in the delete folder stays.
      code = -1;
    } else {
      const std::u16string target = m_fixedOptions.GetDeletePath() + u"/" + file;
      os_unlink(target.c_str());
      code = os_rename(source.c_str(), target.c_str());
    }
  }
  _LogResult("_DeleteImage", code);
  return code;
}

// ---- selectors ---------------------------------------------------------------------------------

const Selector* VexaDriver::_FindSelector(const _HSELECTOR* selector) const {
  VEXA_LOCK(m_recordsLock);
  for (const auto& own : m_selectors)
    if (reinterpret_cast<const _HSELECTOR*>(own.get()) == selector) return own.get();
  return nullptr;
}

_HSELECTOR* VexaDriver::CreateSelector() const {
  VEXA_LOCK(m_recordsLock);
  m_selectors.push_back(std::make_unique<Selector>());
  return reinterpret_cast<_HSELECTOR*>(m_selectors.back().get());
}

int VexaDriver::SetSelector(_HSELECTOR* selector, int attyId, VexaSelectorOperation_t operation,
                            const CVariant& value) const {
  VEXA_LOCK(m_recordsLock);
  Selector* own = const_cast<Selector*>(_FindSelector(selector));
  if (!own) return VEXA_E_BADSELECTOR;
  return own->Add(attyId, operation, value);
}

int VexaDriver::DeleteSelector(_HSELECTOR*& selector) const {
  VEXA_LOCK(m_recordsLock);
  for (auto it = m_selectors.begin(); it != m_selectors.end(); ++it) {
    if (reinterpret_cast<_HSELECTOR*>(it->get()) == selector) {
      m_selectors.erase(it);
      selector = nullptr;
      return 0;
    }
  }
  return VEXA_E_BADSELECTOR;
}

// ---- content findings --------------------------------------------------------------------------

std::string CContentError::ToString(const VexaDriver& driver) const {
  return "ContentError:\n\tRecord   : " + driver.ToStringID(m_record) +
         "\n\tAttyID   : " + std::to_string(m_attyId) + "\n\tErrorCode: " + std::to_string(m_errorCode) +
         "\n\tErrorText: " + m_errorText;
}

}  // namespace qel
