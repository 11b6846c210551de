/*
 * Implements IStream directly over a POSIX file descriptor. SHCreateStreamOnFileEx turns the STGM
 * mode into open flags, opens the file, refuses directories and hands the descriptor to a
 * CFileStream, which closes it when destroyed. The descriptor's own offset is the stream position,
 * so reads, writes and seeks share it. System errors are translated to HRESULTs on the way out.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "com/atlbase.h"
#include "com/streams.h"
#include "win32/paths.h"

namespace {

// Errors without a case of their own, such as EMFILE, come back as STG_E_ACCESSDENIED.
HRESULT FromErrno(int e) {
  switch (e) {
    case ENOENT:
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS:
      return E_ACCESSDENIED;
    case EEXIST:
      return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    case ENOSPC:
      return STG_E_MEDIUMFULL;
    default:
      return STG_E_ACCESSDENIED;
  }
}

FILETIME ToFileTime(const timespec& ts) {
  // FILETIME counts 100 ns steps from 1601 and timespec counts from 1970, 11644473600 seconds
  // later. One second and 500 ns after the 1970 epoch gives 116444736000000000 + 10000000 + 5.
  ULONGLONG t = ULONGLONG(ts.tv_sec + 11644473600LL) * 10000000ull + ULONGLONG(ts.tv_nsec / 100);
  return FILETIME{DWORD(t), DWORD(t >> 32)};
}

class CFileStream : public velmora::com::CComObjectRootEx, public IStream {
 public:
  // Takes ownership of fd; the caller must not close it once the stream exists.
  CFileStream(int fd, DWORD mode, std::u16string name) : fd_(fd), mode_(mode), name_(std::move(name)) {}
  ~CFileStream() { ::close(fd_); }

  BEGIN_COM_MAP(CFileStream)
  COM_INTERFACE_ENTRY(IStream)
  COM_INTERFACE_ENTRY(ISequentialStream)
  END_COM_MAP()

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    // The low two bits of the mode hold the access kind: read 0, write 1, read-write 2. Comparing
    // them for equality lets read-write pass both this check and the one in Write.
    if ((mode_ & 3) == STGM_WRITE) return STG_E_ACCESSDENIED;
    ULONG done = 0;
    // One read call may deliver fewer bytes than asked, so the loop goes on until cb is reached or
    // the file ends. Hitting the end is still S_OK, and only *pcbRead shows the shortfall.
    while (done < cb) {
      ssize_t n = ::read(fd_, static_cast<BYTE*>(pv) + done, cb - done);
      // A signal interrupted the call before any byte moved; just try again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return STG_E_READFAULT;
      if (n == 0) break;
      done += ULONG(n);
    }
    if (pcbRead) *pcbRead = done;
    return S_OK;
  }

  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    if ((mode_ & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    ULONG done = 0;
    while (done < cb) {
      ssize_t n = ::write(fd_, static_cast<const BYTE*>(pv) + done, cb - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Bytes from earlier rounds are already in the file, so they are reported along with the
        // failure.
        if (pcbWritten) *pcbWritten = done;
        return errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
      }
      done += ULONG(n);
    }
    if (pcbWritten) *pcbWritten = done;
    return S_OK;
  }

  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    int whence;
    switch (origin) {
      case STREAM_SEEK_SET:
        whence = SEEK_SET;
        break;
      case STREAM_SEEK_CUR:
        whence = SEEK_CUR;
        break;
      case STREAM_SEEK_END:
        whence = SEEK_END;
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    // Seeking past the end is allowed and does not grow the file; a later write there leaves a gap
    // that reads as zeros.
    off_t at = ::lseek(fd_, off_t(move.QuadPart), whence);
    if (at < 0) return STG_E_INVALIDFUNCTION;
    if (newPosition) newPosition->QuadPart = ULONGLONG(at);
    return S_OK;
  }

  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    if ((mode_ & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    // Growing fills with zeros. The stream position stays put, even if the file now ends before
    // it.
    return ::ftruncate(fd_, off_t(size.QuadPart)) == 0 ? S_OK : STG_E_MEDIUMFULL;
  }
  STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                      ULARGE_INTEGER* pcbWritten) override {
    return velmora::com::CopyStream(this, target, cb, pcbRead, pcbWritten);
  }
  STDMETHODIMP Commit(DWORD) override {
    // fsync sets EINVAL for descriptors that do not support syncing, which counts as success here.
    // errno is consulted only after fsync has failed.
    return ::fsync(fd_) == 0 || errno == EINVAL ? S_OK : STG_E_WRITEFAULT;
  }
  // Writes go straight to the descriptor, so nothing is held back and earlier writes stay.
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  STDMETHODIMP Stat(STATSTG* stat, DWORD flag) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    if (flag != STATFLAG_DEFAULT && flag != STATFLAG_NONAME && flag != STATFLAG_NOOPEN)
      return STG_E_INVALIDFLAG;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return STG_E_ACCESSDENIED;
    // Clearing first leaves pwcsName null under STATFLAG_NONAME and zeroes the fields not set
    // below.
    std::memset(stat, 0, sizeof *stat);
    if (flag != STATFLAG_NONAME) {
      // The caller frees the name with CoTaskMemFree. The extra character is the terminator.
      stat->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc((name_.size() + 1) * sizeof(OLECHAR)));
      if (!stat->pwcsName) return E_OUTOFMEMORY;
      std::memcpy(stat->pwcsName, name_.c_str(), (name_.size() + 1) * sizeof(OLECHAR));
    }
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = ULONGLONG(st.st_size);
    stat->mtime = ToFileTime(st.st_mtim);
    stat->ctime = ToFileTime(st.st_ctim);
    stat->atime = ToFileTime(st.st_atim);
    stat->grfMode = mode_;
    return S_OK;
  }

  STDMETHODIMP Clone(IStream** ppstm) override {
    if (ppstm) *ppstm = nullptr;
    return E_NOTIMPL;
  }

 private:
  int fd_;
  DWORD mode_;
  std::u16string name_;
};

}  // namespace

HRESULT SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD, BOOL fCreate, IStream* pstmTemplate,
                               IStream** ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  if (!pszFile || !*pszFile || pstmTemplate) return E_INVALIDARG;
  int flags = O_CLOEXEC;
  switch (grfMode & 3) {
    case STGM_READ:
      flags |= O_RDONLY;
      break;
    case STGM_WRITE:
      flags |= O_WRONLY;
      break;
    case STGM_READWRITE:
      flags |= O_RDWR;
      break;
    default:
      return E_INVALIDARG;
  }
  // STGM_CREATE wins over fCreate and empties an existing file. With fCreate alone, O_EXCL makes
  // an existing file fail as ERROR_FILE_EXISTS. With neither, the file must already exist.
  if (grfMode & STGM_CREATE) {
    if ((grfMode & 3) == STGM_READ) return E_INVALIDARG;
    flags |= O_CREAT | O_TRUNC;
  } else if (fCreate) {
    if ((grfMode & 3) == STGM_READ) return E_INVALIDARG;
    flags |= O_CREAT | O_EXCL;
  }
  std::string path = win32::ToOsPath(pszFile);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return FromErrno(errno);
  struct stat st;
  // open succeeds on a directory when only reading is asked for, so that case has to be caught
  // here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return E_ACCESSDENIED;
  }
  std::u16string name(pszFile);
  // Stat reports only the last path component, with either slash as separator: "dir\sub/a.txt"
  // becomes "a.txt".
  size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  *ppstm = velmora::com::CComObjectNoLock<CFileStream>::CreateOwned(fd, grfMode, std::move(name));
  // No stream exists to own the descriptor, so it is closed here.
  if (!*ppstm) {
    ::close(fd);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT SHCreateStreamOnFileW(LPCWSTR pszFile, DWORD grfMode, IStream** ppstm) {
  return SHCreateStreamOnFileEx(pszFile, grfMode, 0, FALSE, nullptr, ppstm);
}
