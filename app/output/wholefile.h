// The files the output sinks hand on (to the operator, a hot folder, a minilab) appear whole or
// not at all. Each is written under a temporary of the sink's own prefix, which its writer marks
// in use for as long as it lives, and is renamed onto its name when complete. A writer killed
// half-way leaves only its temporary, and the sink's next print removes it (RemoveStale), never
// the temporary of a writer still at work in this process or another.
#pragma once

#include <atomic>
#include <thread>

#include "win32/cstring.h"
#include "win32/types.h"

class CWholeFile {
 public:
  // A new empty temporary named prefix, six letters or digits and ".tmp", in the user's
  // temporary folder.
  explicit CWholeFile(const char* prefix);
  // The same in the folder of target, so that it is renamed onto target in one step. The name
  // never ends as target does, so nothing that waits for target's kind of file takes it.
  CWholeFile(const CString& target, const char* prefix);
  // An uncommitted temporary is removed.
  ~CWholeFile();
  CWholeFile(const CWholeFile&) = delete;
  CWholeFile& operator=(const CWholeFile&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  const CString& Path() const { return m_path; }
  // The Win32 error of the last failed step.
  DWORD Error() const { return m_error; }

  // Makes the written file durable and gives it target's name; without replace an existing
  // target fails it with ERROR_ALREADY_EXISTS. Across file systems the file is copied whole
  // beside target first, under the prefix with a leading dot. On failure the temporary stays
  // until destruction.
  bool Commit(const CString& target, bool replace);
  // Makes what is written so far durable, so that a later Commit only renames; a failure is
  // kept and Commit tries again.
  bool Sync();
  // Makes what is written so far durable on a thread of its own while the writer goes on, so
  // that the sync of a file written over a long time has little left to do at its end; nothing
  // while an earlier one still runs. Its failure fails the next Sync or Commit.
  void SyncAhead();
  // For a writer done with the file: makes it durable as Sync does, on a thread of its own, so
  // that the writer goes on to other work and a later Commit only renames. Its failure fails
  // the next Sync or Commit, as a sync ahead's does.
  void SyncBehind();
  // Removes the temporary now.
  void Discard();

  // Copies from onto to (replacing it) through a temporary beside to; false with the last
  // error set when a step failed, and to untouched.
  static bool Copy(const CString& from, const CString& to, const char* prefix);
  // Removes the temporaries of prefix in folder that no live writer marks.
  static void RemoveStale(const CString& folder, const char* prefix);
  // The user's temporary folder, where temporaries without a target go.
  static CString TempFolder();

 private:
  void Create(const CString& folder, const char* prefix);
  void Fail(int err);
  // The failure of the syncs ahead that ended, once they all have; 0 when none failed.
  int WaitForSyncAhead();
  // whole: fsync, and the file counts as synced once it succeeded; else fdatasync.
  void StartSync(bool whole);

  CString m_path;
  int m_fd = -1;
  DWORD m_error = 0;
  bool m_synced = false;
  const char* m_prefix;
  std::thread m_syncAhead;
  std::atomic<bool> m_syncAheadRunning{false};
  std::atomic<int> m_syncAheadError{0};
  std::atomic<bool> m_syncedBehind{false};
};
