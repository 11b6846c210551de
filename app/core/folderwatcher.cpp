/*
 * Runs one worker thread that waits on a stop event and on a change notification per folder, and
 * calls the owner's callback on that thread. Start gives the worker its own handles, so later
 * edits of the folder list count only after Stop and a new Start. A worker that ended by failure
 * still counts as running until Stop joins it.
 */
#include "core/folderwatcher.h"

#include <cstdio>

#include "com/combase.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/lasterror.h"
#include "win32/sync.h"

namespace {
constexpr DWORD kFilter =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;
}

CFolderWatcher::CFolderWatcher(Callback callback, DWORD userData)
    : m_callback(callback), m_userData(userData), m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

CFolderWatcher::~CFolderWatcher() {
  Stop();
  if (m_stop) CloseHandle(m_stop);
}

void CFolderWatcher::AddFolder(const CString& folder) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_folders.push_back(folder);
}

void CFolderWatcher::ClearFolders() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_folders.clear();
}

void CFolderWatcher::Start() {
  std::vector<CString> folders;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_folders.empty() || m_worker.joinable()) return;
    folders = m_folders;
  }
  m_failure = 0;
  // Armed before Start returns, so no change made after it is missed.
  std::vector<HANDLE> handles{m_stop};
  for (const CString& folder : folders) {
    HANDLE change = FindFirstChangeNotificationW(folder, TRUE, kFilter);
    // A folder that cannot be watched is skipped. The stop event stays at index 0, which Run
    // relies on to tell a stop from a change.
    if (change && change != INVALID_HANDLE_VALUE) handles.push_back(change);
  }
  m_worker = std::thread(&CFolderWatcher::Run, this, std::move(handles));
}

// Must not be called from the callback, as the worker would join itself. The event is manual-reset
// and is cleared only after the join, so the worker cannot miss it.
void CFolderWatcher::Stop() {
  if (!m_worker.joinable()) return;
  SetEvent(m_stop);
  m_worker.join();
  ResetEvent(m_stop);
}

void CFolderWatcher::Run(std::vector<HANDLE> handles) {
  // The owner's callback may use COM on this thread. Without it nothing is watched; a stop still
  // ends the thread.
  const bool comReady = SUCCEEDED(CoInitialize(nullptr));
  if (!comReady) m_failure = DWORD(-1);
  while (comReady) {
    DWORD result = WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, INFINITE);
    if (result == DWORD(WAIT_OBJECT_0)) break;
    if (result > DWORD(WAIT_OBJECT_0) && result < DWORD(WAIT_OBJECT_0) + handles.size()) {
      // Re-armed before the callback, so a change made while it runs wakes the next wait.
      for (size_t i = 1; i < handles.size(); ++i) FindNextChangeNotification(handles[i]);
      if (m_callback) m_callback(m_userData);
      continue;
    }
    // A wait that fails would fail again at once: stop watching rather than spin.
    DWORD error = result == WAIT_FAILED ? GetLastError() : result;
    // Zero means no failure to GetFailure, so an error code of 0 is replaced.
    m_failure = error ? error : DWORD(-1);
    std::fprintf(stderr, "Folder watcher stopped: wait failed (%u)\n", unsigned(error));
    break;
  }
  for (size_t i = 1; i < handles.size(); ++i) {
    WaitForSingleObject(handles[i], 1);
    FindCloseChangeNotification(handles[i]);
  }
  if (comReady) CoUninitialize();
}
