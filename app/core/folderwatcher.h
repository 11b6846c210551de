// Tells its owner that something changed below one of a set of folders.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "win32/cstring.h"
#include "win32/types.h"

class CFolderWatcher {
 public:
  typedef void (*Callback)(DWORD userData);

  CFolderWatcher(Callback callback, DWORD userData);
  ~CFolderWatcher();
  CFolderWatcher(const CFolderWatcher&) = delete;
  CFolderWatcher& operator=(const CFolderWatcher&) = delete;

  void AddFolder(const CString& folder);
  void ClearFolders();
  // Watches the folders as they are now; nothing happens with an empty list.
  void Start();
  // Waits for the worker to end, so a callback in progress finishes first.
  void Stop();

  bool IsRunning() const { return m_worker.joinable(); }
  // The error of the wait that ended the worker, 0 when it ended normally or still runs.
  DWORD GetFailure() const { return m_failure; }

 private:
  void Run(std::vector<HANDLE> handles);

  Callback m_callback;
  DWORD m_userData;
  std::vector<CString> m_folders;
  std::mutex m_lock;
  std::thread m_worker;
  HANDLE m_stop;
  std::atomic<DWORD> m_failure{0};
};
