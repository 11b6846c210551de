/*
 * Runs an object's Execute on a pthread of its own and settles when the object, the thread and the
 * shared state record may go. StartThread creates the thread; ThreadEntry then calls InitThread,
 * PreExecute and EndThread, and PreExecute enters the thread in the static map and runs Init,
 * Execute and Exit. Objects live by a reference count that owner and thread can share, while
 * CThreadState holds a counted record that can outlive the object. A thread that ends together
 * with its object leaves its handle in a list to be joined later. Stopping is a request through
 * events, which Execute has to watch.
 */
#include "vexacomm/cthread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <vector>

#include "trelby/variant.h"

namespace qel {

namespace {

const char* const kCthreadFile = "cthread.cpp";

void ErrorLine(const std::string& text) { std::cerr << text << std::endl; }

// The threads whose objects are gone: each is past its last use of the object and about to
// return from ThreadEntry. Joined by the next start, the library's stop and its unloading.
struct EndedThreads {
  std::mutex mutex;
  std::vector<pthread_t> threads;

  void Add(pthread_t thread) {
    std::lock_guard lock(mutex);
    threads.push_back(thread);
  }
  // The list is swapped out under the lock and joined without it, so an ending thread can still
  // add itself meanwhile. Two callers get separate lists, so no handle is joined twice.
  void JoinAll() {
    std::vector<pthread_t> ended;
    {
      std::lock_guard lock(mutex);
      ended.swap(threads);
    }
    for (pthread_t thread : ended) pthread_join(thread, nullptr);
  }
  ~EndedThreads() { JoinAll(); }
};

EndedThreads& Ended() {
  static EndedThreads ended;
  return ended;
}

// Held while a thread is made and its handle stored; the new thread waits for it, since it
// may otherwise end and delete its object before the handle is in it.
std::mutex& StartLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

CThreadTypeInfo::~CThreadTypeInfo() = default;

// ---- CThreadMapEntry ----

CThreadMapEntry::CThreadMapEntry() : m_handle(0), m_systemId(0) {}
CThreadMapEntry::CThreadMapEntry(const CThreadMapEntry& other) = default;
CThreadMapEntry::CThreadMapEntry(const char* name, int systemId, unsigned long handle)
    : m_handle(handle), m_systemId(systemId), m_name(name ? name : "") {}
CThreadMapEntry& CThreadMapEntry::operator=(const CThreadMapEntry& other) = default;
CThreadMapEntry::~CThreadMapEntry() = default;
unsigned long CThreadMapEntry::GetThreadHandle() const { return m_handle; }
int CThreadMapEntry::GetThreadSystemID() const { return m_systemId; }
std::string CThreadMapEntry::GetThreadName() const { return m_name; }

// ---- CThreadMap ----

std::atomic<long> CThreadMap::m_lListIsValid{0};

// The static counter tells whether a map exists. The methods test it before they touch the lock,
// because threads may still call in before the static map is built or after it is destroyed.
CThreadMap::CThreadMap() : m_lock(CCriticalSection::Create(kCthreadFile, __LINE__)) { ++m_lListIsValid; }

CThreadMap::~CThreadMap() {
  --m_lListIsValid;
  CCriticalSection::Destroy(m_lock, kCthreadFile, __LINE__);
}

bool CThreadMap::AddThread(const char* name, int threadId, int systemId, unsigned long handle) {
  if (m_lListIsValid <= 0) return false;
  CAutoCriticalSection guard(m_lock, kCthreadFile, __LINE__);
  // emplace keeps an existing entry, so a repeated id answers false and changes nothing.
  return m_threads.emplace(threadId, CThreadMapEntry(name, systemId, handle)).second;
}

bool CThreadMap::RemoveThread(int threadId) {
  if (m_lListIsValid <= 0) return false;
  CAutoCriticalSection guard(m_lock, kCthreadFile, __LINE__);
  return m_threads.erase(threadId) > 0;
}

bool CThreadMap::FindThread(int threadId, CThreadMapEntry& entry) const {
  if (m_lListIsValid <= 0) return false;
  CAutoCriticalSection guard(m_lock, kCthreadFile, __LINE__);
  auto it = m_threads.find(threadId);
  if (it == m_threads.end()) return false;
  entry = it->second;
  return true;
}

bool CThreadMap::IsThreadInList(int threadId) const {
  if (m_lListIsValid <= 0) return false;
  CAutoCriticalSection guard(m_lock, kCthreadFile, __LINE__);
  return m_threads.count(threadId) > 0;
}

std::string CThreadMap::ToString() const {
  if (m_lListIsValid <= 0) return "ERROR: ThreadList is invalid";
  std::string text;
  try {
    CAutoCriticalSection guard(m_lock, kCthreadFile, __LINE__);
    for (const auto& [id, entry] : m_threads) {
      text += " ThreadName: " + entry.GetThreadName() + "\n";
      // The cast keeps the low 32 bits: a handle of 0x7F1234567700 is shown as 0x34567700, so two
      // threads could show the same value.
      text += "Internal ID: " + gcToHexString(static_cast<unsigned int>(entry.GetThreadHandle())) + "\n";
      text += "  System ID: " + gcToHexString(static_cast<unsigned int>(entry.GetThreadSystemID())) + "\n";
    }
  } catch (...) {
    ErrorLine("EXCEPTION IN CThreadMap::ToString");
  }
  return text;
}

// ---- CThreadStateRef / CThreadState ----

std::atomic<long> CThreadStateRef::s_live{0};

// The count starts at 0; the CThreadState that takes the record adds the first reference.
CThreadStateRef::CThreadStateRef()
    : m_refCount(0),
      m_state(NOT_YET_STARTED),
      m_exception(false),
      m_endedEvent(CEvent::Create(false, kCthreadFile, __LINE__)),
      m_terminateEvent(CEvent::Create(false, kCthreadFile, __LINE__)) {
  ++s_live;
}

CThreadStateRef::~CThreadStateRef() {
  CEvent::Destroy(m_endedEvent);
  CEvent::Destroy(m_terminateEvent);
  --s_live;
}

long CThreadStateRef::AddRef() { return ++m_refCount; }
// The new count is kept in a local, because the record may be gone when it is returned.
long CThreadStateRef::Release() {
  long n = --m_refCount;
  if (n <= 0) delete this;
  return n;
}
void CThreadStateRef::SetState(int state) { m_state = state; }
int CThreadStateRef::GetState() const { return m_state; }
const char* CThreadStateRef::GetStateText() const {
  switch (m_state.load()) {
    case NOT_YET_STARTED:
      return "NOT_YET_STARTED";
    case START_PENDING:
      return "START_PENDING";
    case RUNNING:
      return "RUNNING";
    case TERMINATE_PENDING:
      return "TERMINATE_PENDING";
    case TERMINATED:
      return "TERMINATED";
    default:
      return "UNDEFINED STATE";
  }
}
bool CThreadStateRef::IsStarted() const { return m_state != NOT_YET_STARTED; }
bool CThreadStateRef::IsTerminated() const { return m_state == TERMINATED; }
// The answer comes from the state and not from the wait, so an end that coincides with the
// time-out still counts.
bool CThreadStateRef::WaitForTermination(int milliseconds) const {
  if (m_state == TERMINATED) return true;
  CEvent::Wait(m_endedEvent, milliseconds);
  return m_state == TERMINATED;
}
void CThreadStateRef::SetException(bool seen) { m_exception = seen; }
bool CThreadStateRef::GetException() const { return m_exception; }
CEvent::_handle_t CThreadStateRef::GetTerminateEvent() const { return m_terminateEvent; }
// The state is set before the event, so that a waiter woken by the event already finds TERMINATED.
void CThreadStateRef::MarkTerminated() {
  m_state = TERMINATED;
  CEvent::Set(m_endedEvent);
}
long CThreadStateRef::LiveRecords() { return s_live; }

CThreadState::CThreadState() : m_record(new CThreadStateRef) { m_record->AddRef(); }
// Shares the record of other; a null pointer gives a new record instead.
CThreadState::CThreadState(const CThreadState* other)
    : m_record(other ? other->m_record : new CThreadStateRef) {
  m_record->AddRef();
}
CThreadState::CThreadState(const CThreadState& other) : m_record(other.m_record) { m_record->AddRef(); }
CThreadState& CThreadState::operator=(const CThreadState& other) { return *this = other.m_record; }
// A null pointer leaves the current record in place, unlike the overload for a record pointer,
// which then lets go of it.
CThreadState& CThreadState::operator=(const CThreadState* other) {
  return other ? *this = other->m_record : *this;
}
// The new record is counted before the old one is released, so assigning a holder to itself cannot
// bring the count to 0 and delete the record in between.
CThreadState& CThreadState::operator=(CThreadStateRef* record) {
  if (record) record->AddRef();
  CThreadStateRef* old = m_record;
  m_record = record;
  if (old) old->Release();
  return *this;
}
CThreadState::~CThreadState() {
  if (m_record) m_record->Release();
}
CThreadStateRef* CThreadState::GetThreadStateRef() const { return m_record; }

// ---- CThread ----

std::atomic<long> CThread::m_ActiveThreadsCounter{0};
std::atomic<long> CThread::m_CreatedThreadsCounter{0};
CThreadMap CThread::m_ThreadMap;

CThread::CThread(bool addReference)
    : m_threadId(0),
      m_startFlag(false),
      m_terminated(false),
      m_threadHandle(0),
      m_deleteWhenFinished(false),
      m_endEvent(nullptr),
      m_refCount(0),
      m_systemThreadId(0),
      m_terminationEvent(CEvent::Create(false, kCthreadFile, __LINE__)),
      m_lock(CCriticalSection::Create(kCthreadFile, __LINE__)),
      m_state(nullptr),
      m_started(false) {
  ConstructInit(addReference);
}

// Copies the holder, not the record: the caller's CThreadState and this object refer to the same
// record, so the caller can follow the state after the object is gone.
CThread::CThread(CThreadState& state, bool addReference) : CThread(false) {
  m_state = new CThreadState(state);
  // The delegated constructor counted one reference; the flag adds the second.
  if (addReference) AddReference();
}

// The object begins with one reference, or two when addReference is set. Ids come from the counter
// of created objects, so the first is 1 and none is handed out again while the counter runs on.
void CThread::ConstructInit(bool addReference) {
  try {
    m_refCount = 1;
    m_systemThreadId = 0;
    if (addReference) AddReference();
    m_deleteWhenFinished = false;
    ++m_ActiveThreadsCounter;
    m_threadId = static_cast<int>(++m_CreatedThreadsCounter);
    m_endEvent = CEvent::Create(false, kCthreadFile, __LINE__);
  } catch (...) {
  }
}

CThread::~CThread() {
  // First: the thread may still be signalling the events below on its way out.
  JoinOsThread();
  try {
    m_threadId = 0;
    CCriticalSection::Destroy(m_lock, kCthreadFile, __LINE__);
    CEvent::Destroy(m_endEvent);
    CEvent::Destroy(m_terminationEvent);
    delete m_state;
    m_state = nullptr;
  } catch (...) {
    ErrorLine("Error while thread terminates");
  }
}

void CThread::StartThread() { StartThread(false, true); }

// With deleteWhenFinished the thread gives up one reference at its end. Given a count of 1, the
// object deletes itself and the caller must not use it after the start; given 2, the thread leaves
// 1 and the owner's DeleteObject frees it. startFlag is merely stored. A failed creation does not
// throw: it leaves a handle of -1 and the object with the caller.
void CThread::StartThread(bool startFlag, bool deleteWhenFinished) {
  m_startFlag = startFlag;
  m_deleteWhenFinished = deleteWhenFinished;
  // Collects threads that have ended since the last start, whose system resources are held until
  // they are joined.
  Ended().JoinAll();
  try {
    // Joinable: whoever ends the object waits for the thread itself, not only for its end
    // signal, so that no thread is still in the library's code when the library unloads.
    pthread_t thread;
    // Set before the creation and taken back on failure, because TerminateAndWaitForEnd waits for
    // the end event just when this flag is set.
    m_started = true;
    std::lock_guard lock(StartLock());
    int rc = pthread_create(&thread, nullptr, &CThread::ThreadEntry, this);
    if (rc != 0) {
      m_started = false;
      m_threadHandle = static_cast<unsigned long>(-1);
      return;
    }
    m_threadHandle = static_cast<unsigned long>(thread);
    m_joinable = true;
  } catch (...) {
    ErrorLine(std::string("StartThread() - Exception in thread ") + GetThreadClassName());
  }
}

void* CThread::ThreadEntry(void* self) {
  { std::lock_guard lock(StartLock()); }
  CThread* thread = static_cast<CThread*>(self);
  CThreadState* local = nullptr;
  // The thread takes its own hold on the record, since m_state goes with the object, which
  // EndThread may delete.
  if (thread->m_state) {
    local = new CThreadState(*thread->m_state);
    local->GetThreadStateRef()->SetState(CThreadStateRef::START_PENDING);
  }
  unsigned long exitCode = 0;
  try {
    // An exception from InitThread skips PreExecute and with it the entry in the map, so the
    // removal below then reports the thread as not found.
    thread->InitThread();
    exitCode = thread->PreExecute(local ? local->GetThreadStateRef() : nullptr);
  } catch (...) {
    ErrorLine(std::string(local ? "UNHANDLED THREAD_EXCEPTION [1] IN THREAD"
                                : "UNHANDLED THREAD_EXCEPTION [3] IN THREAD ") +
              thread->GetThreadName());
    exitCode = 0;
  }
  // Copied while the object surely exists; the messages further down may be written after its
  // deletion.
  const std::string name = thread->GetThreadName();
  try {
    if (!m_ThreadMap.RemoveThread(thread->m_threadId))
      ErrorLine("REMOVE THREAD: Thread " + name + " not found");
    // The object may be gone once this returns.
    thread->EndThread(exitCode);
  } catch (...) {
    if (local) local->GetThreadStateRef()->SetException(true);
    ErrorLine(std::string(local ? "UNHANDLED THREAD_EXCEPTION [2] IN THREAD "
                                : "UNHANDLED THREAD_EXCEPTION [4] IN THREAD ") +
              name);
  }
  // Comes last and uses the local hold alone, so TERMINATED is reported after EndThread has
  // finished with the object.
  if (local) {
    local->GetThreadStateRef()->MarkTerminated();
    delete local;
  }
  return nullptr;
}

void CThread::InitThread() {}

// Runs in the new thread. An exception from Init or Execute is logged and noted in the record, and
// Exit still runs, so Exit has to cope with an Init that did not complete. Exceptions from Exit
// are dropped, and the exit code is 0 in both cases.
unsigned long CThread::PreExecute(CThreadStateRef* record) {
  m_systemThreadId = static_cast<long>(::syscall(SYS_gettid));
  m_ThreadMap.AddThread(GetThreadName(), m_threadId, static_cast<int>(m_systemThreadId.load()),
                        m_threadHandle);
  try {
    Init();
    if (record) record->SetState(CThreadStateRef::RUNNING);
    Execute();
  } catch (...) {
    ErrorLine(std::string("PreExecute:: UNHANDLED THREAD_EXCEPTION IN THREAD ") + GetThreadName());
    if (record) record->SetException(true);
  }
  try {
    if (record) record->SetState(CThreadStateRef::TERMINATE_PENDING);
    Exit();
  } catch (...) {
  }
  return 0;
}

// Signals the end and, if the thread holds a reference, drops it. When that was the last one, the
// thread puts itself on the list of ended threads and clears m_joinable, so the destructor run by
// delete does not try to join the thread it runs on.
unsigned long CThread::EndThread(unsigned long exitCode) {
  try {
    m_terminated = true;
    CEvent::_handle_t endEvent = m_endEvent;
    if (m_deleteWhenFinished) {
      // The thread's reference goes before the end signal: once the signal is out the owner
      // may delete the object, so nothing here may touch it afterwards.
      long n = --m_refCount;
      if (n <= 0) {
        --m_ActiveThreadsCounter;
        // Known as ended before the signal: whoever waited for it may then join it.
        if (m_joinable.exchange(false)) Ended().Add(pthread_self());
        CEvent::Set(endEvent);
        delete this;
        return exitCode;
      }
    }
    // Through the copied handle: an owner's DeleteObject may already have freed the object.
    CEvent::Set(endEvent);
  } catch (...) {
    ErrorLine("EndThread() - Exception in thread with address " + gcToString(static_cast<const void*>(this)));
  }
  return exitCode;
}

// Sets the terminate event of the record, if there is one, and that of the object, then returns
// without waiting. An Execute that watches neither event simply runs on.
void CThread::Terminate() {
  try {
    if (m_state) CEvent::Set(m_state->GetThreadStateRef()->GetTerminateEvent());
    CEvent::Set(m_terminationEvent);
    AfterTerminate();
  } catch (...) {
    ErrorLine(std::string("Terminate() - Exception in thread ") + GetThreadClassName());
  }
}

// The lock and the end event belong to the object, so the caller needs a reference of its own for
// the whole wait. False means that the wait did not succeed or an exception came up; the thread
// may then still be running.
bool CThread::TerminateAndWaitForEnd(int milliseconds) {
  CAutoCriticalSection guard(m_lock, kCthreadFile, __LINE__);
  try {
    Terminate();
    // A thread that never ran has nothing to wait for.
    if (!m_started) return true;
    return CEvent::Wait(m_endEvent, milliseconds);
  } catch (...) {
    ErrorLine(std::string("TerminateAndWaitForEnd() - Exception in thread ") + GetThreadClassName());
    return false;
  }
}

void CThread::SystemKillThread() {
  // The handle is -1 after a failed creation, when there is no thread to ask.
  if (m_threadHandle == static_cast<unsigned long>(-1)) return;
  // A forced end would leave locks held and memory half-freed: ask, and let it run down.
  Terminate();
}

void CThread::JoinEndedThreads() { Ended().JoinAll(); }

void CThread::JoinOsThread() {
  // The exchange lets a single caller through; joining the same pthread twice is undefined.
  if (!m_joinable.exchange(false)) return;
  const pthread_t thread = static_cast<pthread_t>(m_threadHandle.load());
  // An object deleted by its own thread: that thread still has to return from ThreadEntry.
  if (pthread_equal(thread, pthread_self()))
    Ended().Add(thread);
  else
    pthread_join(thread, nullptr);
}

long CThread::AddReference() { return ++m_refCount; }

// Each caller acts on the value its own decrement gave, so just one sees the count reach 0 and
// deletes the object. After a result below 1 the pointer must not be used.
long CThread::RemoveReference() {
  long n = --m_refCount;
  if (n <= 0) {
    --m_ActiveThreadsCounter;
    delete this;
  }
  return n;
}

// True when the object is gone. An owner waits for the end of a running thread before this call,
// because the destructor of a derived class runs before the thread is joined in the base
// destructor.
bool CThread::DeleteObject() { return RemoveReference() < 1; }
long CThread::GetReferenceCount() const { return m_refCount; }
int CThread::GetThreadID() const { return m_threadId; }
long CThread::GetThreadSystemID() const { return m_systemThreadId; }
unsigned long CThread::GetThreadHandle() const { return m_threadHandle; }
const char* CThread::GetThreadName() const { return GetThreadClassName(); }
CEvent::_handle_t& CThread::GetWaitForTerminationEvent() { return m_terminationEvent; }
// Counts objects, started or not: the counter rises in ConstructInit and falls when the last
// reference is dropped.
int CThread::ThreadCount() const { return static_cast<int>(m_ActiveThreadsCounter.load()); }
bool CThread::IsTerminated() const { return m_terminated; }
CThreadStateRef* CThread::GetInternalState() { return m_state ? m_state->GetThreadStateRef() : nullptr; }

void CThread::AfterTerminate() {}
void CThread::Init() {}
void CThread::Exit() {}

// With all set, the text covers the threads now in the static map; otherwise it shows this object
// alone, started or not.
std::string CThread::ToString(bool all) {
  if (all) return m_ThreadMap.ToString();
  return "Thread details:\n\tID:     " + gcToHexString(static_cast<unsigned int>(m_threadId)) + "\n" +
         "\tHandle: " + gcToHexString(static_cast<unsigned int>(m_threadHandle.load())) + "\n" +
         "\tRefCnt: " + gcToString(static_cast<int>(m_refCount.load())) + "\n";
}

}  // namespace qel
