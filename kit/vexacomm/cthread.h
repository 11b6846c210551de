// The kit's thread base: an operating-system thread with a termination request, an end
// signal, a reference count that decides who deletes the object, and a process-wide
// registry of running threads.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "trelby/criticalsection.h"
#include "trelby/event.h"
#include "vexacomm/vexacommapi.h"

namespace qel {

class VEXACOMM_API CThreadTypeInfo {
 public:
  CThreadTypeInfo() = default;
  CThreadTypeInfo(const CThreadTypeInfo&) {}
  CThreadTypeInfo& operator=(const CThreadTypeInfo&) { return *this; }
  virtual ~CThreadTypeInfo();
  virtual const char* GetThreadClassName() const = 0;
};

class VEXACOMM_API CThreadMapEntry {
 public:
  CThreadMapEntry();
  CThreadMapEntry(const CThreadMapEntry& other);
  CThreadMapEntry(const char* name, int systemId, unsigned long handle);
  CThreadMapEntry& operator=(const CThreadMapEntry& other);
  ~CThreadMapEntry();
  unsigned long GetThreadHandle() const;
  int GetThreadSystemID() const;
  std::string GetThreadName() const;

 private:
  unsigned long m_handle;
  int m_systemId;
  std::string m_name;
};

class VEXACOMM_API CThreadMap {
 public:
  CThreadMap();
  ~CThreadMap();
  bool AddThread(const char* name, int threadId, int systemId, unsigned long handle);
  bool RemoveThread(int threadId);
  bool FindThread(int threadId, CThreadMapEntry& entry) const;
  bool IsThreadInList(int threadId) const;
  std::string ToString() const;

  static std::atomic<long> m_lListIsValid;

 private:
  CThreadMap(const CThreadMap&);
  CThreadMap& operator=(const CThreadMap&);
  bool operator==(const CThreadMap& other) const { return this == &other; }

  CCriticalSection::_handle_t m_lock;
  std::map<int, CThreadMapEntry> m_threads;
};

// The shared state record of one thread; see CThreadState.
class VEXACOMM_API CThreadStateRef {
 public:
  enum State { NOT_YET_STARTED = 0, START_PENDING = 1, RUNNING = 2, TERMINATE_PENDING = 3, TERMINATED = 4 };
  CThreadStateRef();
  ~CThreadStateRef();
  long AddRef();
  long Release();
  void SetState(int state);
  int GetState() const;
  const char* GetStateText() const;
  bool IsStarted() const;
  bool IsTerminated() const;
  bool WaitForTermination(int milliseconds) const;
  void SetException(bool seen);
  bool GetException() const;
  CEvent::_handle_t GetTerminateEvent() const;
  void MarkTerminated();

  static long LiveRecords();

 private:
  std::atomic<long> m_refCount;
  std::atomic<int> m_state;
  std::atomic<bool> m_exception;
  CEvent::_handle_t m_endedEvent;
  CEvent::_handle_t m_terminateEvent;
  static std::atomic<long> s_live;
};

// A counted handle on a state record that lets a creator follow a thread's progress.
class VEXACOMM_API CThreadState {
 public:
  CThreadState();
  CThreadState(const CThreadState* other);
  CThreadState(const CThreadState& other);
  CThreadState& operator=(const CThreadState& other);
  CThreadState& operator=(const CThreadState* other);
  CThreadState& operator=(CThreadStateRef* record);
  ~CThreadState();
  CThreadStateRef* GetThreadStateRef() const;

 private:
  CThreadStateRef* m_record;
};

class VEXACOMM_API CThread : public CThreadTypeInfo {
 public:
  explicit CThread(bool addReference = true);
  CThread(CThreadState& state, bool addReference);
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  void StartThread();
  void StartThread(bool startFlag, bool deleteWhenFinished);
  void InitThread();
  void Terminate();
  bool TerminateAndWaitForEnd(int milliseconds);
  // Asks the thread to end and lets it run down on its own; nothing is killed.
  void SystemKillThread();
  // Waits for the operating-system threads whose objects deleted themselves when they ended
  // (nobody else waits for those) to leave this library's code. The library's stop calls it
  // so that the library can be unloaded after.
  static void JoinEndedThreads();
  long AddReference();
  long RemoveReference();
  bool DeleteObject();
  long GetReferenceCount() const;
  int GetThreadID() const;
  long GetThreadSystemID() const;
  unsigned long GetThreadHandle() const;
  const char* GetThreadName() const;
  CEvent::_handle_t& GetWaitForTerminationEvent();
  int ThreadCount() const;
  bool IsTerminated() const;
  std::string ToString(bool all);

  static std::atomic<long> m_ActiveThreadsCounter;
  static std::atomic<long> m_CreatedThreadsCounter;
  static CThreadMap m_ThreadMap;

 protected:
  virtual ~CThread();
  virtual void AfterTerminate();
  virtual unsigned long EndThread(unsigned long exitCode);
  virtual unsigned long Execute() = 0;
  virtual void Init();
  virtual void Exit();
  CThreadStateRef* GetInternalState();

 private:
  static void* ThreadEntry(void* self);
  unsigned long PreExecute(CThreadStateRef* record);
  void ConstructInit(bool addReference);

  int m_threadId;
  bool m_startFlag;
  std::atomic<bool> m_terminated;
  std::atomic<unsigned long> m_threadHandle;
  bool m_deleteWhenFinished;
  CEvent::_handle_t m_endEvent;
  std::atomic<long> m_refCount;
  std::atomic<long> m_systemThreadId;
  CEvent::_handle_t m_terminationEvent;
  CCriticalSection::_handle_t m_lock;
  CThreadState* m_state;
  std::atomic<bool> m_started;
  // The operating-system thread has not been waited for yet.
  std::atomic<bool> m_joinable{false};

  void JoinOsThread();
};

}  // namespace qel
