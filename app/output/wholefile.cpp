#include "output/wholefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

#include "core/pathutils.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

namespace {

constexpr char kWholeFileSuffix[] = ".tmp";

std::string WholeFileOsPath(const CString& path) { return win32::ToOsPath(path.GetStdString()); }

// The permissions a file created the ordinary way would get. A temporary is made private, but the
// file it becomes is read by others (a hot folder's service, the operator's colleagues). The mask is
// read, not set and restored, because umask() changes it for every thread at once.
mode_t WholeFileMode() {
  static const mode_t mode = [] {
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("Umask:", 0) == 0) {
        mask = mode_t(std::stoul(line.substr(6), nullptr, 8));
        break;
      }
    return mode_t(0666 & ~mask);
  }();
  return mode;
}

}  // namespace

CWholeFile::CWholeFile(const char* prefix) : m_prefix(prefix) { Create(TempFolder(), prefix); }

CWholeFile::CWholeFile(const CString& target, const char* prefix) : m_prefix(prefix) {
  const CString folder = PathGetFolder(target);
  Create(folder.IsEmpty() ? CString(u".") : folder, prefix);
}

CWholeFile::~CWholeFile() { Discard(); }

void CWholeFile::Fail(int err) {
  win32::SetLastErrorFromErrno(err);
  m_error = GetLastError();
}

void CWholeFile::Create(const CString& folder, const char* prefix) {
  std::string base = WholeFileOsPath(folder);
  if (base.empty() || base.back() != '/') base += '/';
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string path = base + prefix + "XXXXXX" + kWholeFileSuffix;
    const int fd = ::mkostemps(path.data(), int(sizeof kWholeFileSuffix - 1), O_CLOEXEC);
    if (fd < 0) {
      Fail(errno);
      return;
    }
    // A sweep that claimed the name first has removed it or is about to: take another.
    if (win32::MarkTemporaryInUse(fd, path)) {
      m_fd = fd;
      m_path = CString(win32::FromOsPath(path));
      m_error = 0;
      return;
    }
    ::close(fd);
    m_error = ERROR_SHARING_VIOLATION;
  }
}

void CWholeFile::Discard() {
  WaitForSyncAhead();
  if (m_fd < 0) return;
  // Only while the name still leads to this file: a writer may have removed it already, and
  // another temporary may have taken the name since.
  const std::string path = WholeFileOsPath(m_path);
  struct stat mine, named;
  if (::fstat(m_fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
      mine.st_ino == named.st_ino)
    ::unlink(path.c_str());  // before the close ends the mark
  ::close(m_fd);
  m_fd = -1;
}

bool CWholeFile::Sync() {
  if (m_fd < 0) return false;
  if (const int err = WaitForSyncAhead()) {
    Fail(err);
    return false;
  }
  if (::fsync(m_fd) != 0) {
    Fail(errno);
    return false;
  }
  m_synced = true;
  return true;
}

void CWholeFile::SyncAhead() { StartSync(false); }

void CWholeFile::SyncBehind() { StartSync(true); }

void CWholeFile::StartSync(bool whole) {
  if (m_fd < 0 || m_syncAheadRunning.load(std::memory_order_acquire)) return;
  if (m_syncAhead.joinable()) m_syncAhead.join();
  m_syncAheadRunning.store(true, std::memory_order_relaxed);
  try {
    m_syncAhead = std::thread([this, fd = m_fd, whole] {
      // The system reports a write-back failure to one sync of a descriptor only: it is kept for
      // the sync that makes the file durable.
      if ((whole ? ::fsync(fd) : ::fdatasync(fd)) != 0) {
        int none = 0;
        m_syncAheadError.compare_exchange_strong(none, errno);
      } else if (whole) {
        m_syncedBehind.store(true, std::memory_order_relaxed);
      }
      m_syncAheadRunning.store(false, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    m_syncAheadRunning.store(false, std::memory_order_relaxed);  // the sync at the end does it all
  }
}

int CWholeFile::WaitForSyncAhead() {
  if (m_syncAhead.joinable()) m_syncAhead.join();
  return m_syncAheadError.load();
}

bool CWholeFile::Commit(const CString& target, bool replace) {
  if (m_fd < 0) {
    if (!m_error) m_error = ERROR_INVALID_HANDLE;
    return false;
  }
  // A sync ahead still running holds the descriptor, and its failure is this file's.
  if (const int err = WaitForSyncAhead()) {
    Fail(err);
    return false;
  }
  if (m_syncedBehind.load(std::memory_order_relaxed)) m_synced = true;
  if (!m_synced && !Sync()) return false;
  if (::fchmod(m_fd, WholeFileMode()) != 0) {
    Fail(errno);
    return false;
  }
  if (MoveFileExW(m_path.GetString(), target.GetString(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    ::close(m_fd);
    m_fd = -1;
    return true;
  }
  m_error = GetLastError();
  if (m_error != ERROR_NOT_SAME_DEVICE) return false;
  // A rename cannot cross file systems: a whole copy beside target takes its place instead,
  // hidden there.
  const std::string placing = m_prefix[0] == '.' ? std::string(m_prefix) : "." + std::string(m_prefix);
  CWholeFile copy(target, placing.c_str());
  if (!copy.IsOpen()) {
    m_error = copy.Error();
    return false;
  }
  if (!CopyFileW(m_path.GetString(), copy.Path().GetString(), FALSE)) {
    m_error = GetLastError();
    return false;
  }
  if (!copy.Commit(target, replace)) {
    m_error = copy.Error();
    return false;
  }
  Discard();
  return true;
}

bool CWholeFile::Copy(const CString& from, const CString& to, const char* prefix) {
  CWholeFile file(to, prefix);
  if (file.IsOpen() && CopyFileW(from.GetString(), file.Path().GetString(), FALSE) && file.Commit(to, true))
    return true;
  if (file.Error()) SetLastError(file.Error());
  return false;
}

void CWholeFile::RemoveStale(const CString& folder, const char* prefix) {
  win32::RemoveStaleTemporaries(WholeFileOsPath(folder), prefix);
}

CString CWholeFile::TempFolder() {
  char16_t folder[MAX_PATH + 1] = {};
  return GetTempPathW(MAX_PATH, folder) ? CString(folder) : CString(u".");
}
