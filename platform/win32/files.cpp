/*
 * Implements Win32 file, folder and search calls, and a few C run-time ones, on Linux system
 * calls. Names are turned into OS paths, handles resolve to reference-counted objects that own the
 * descriptor or the search results, and failures come back as a last error or, for the run-time
 * calls, as errno. Windows share modes are kept between opens by marking lock bytes on the file
 * itself; opens, deletes and Win32 moves mark their bytes first, then look for a conflict, and
 * only then change anything. Searches read the whole folder at the start and afterwards walk that
 * list.
 */
#include "win32/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/paths.h"
#include "win32/wintime.h"

namespace {

// Share-mode bookkeeping lives in one-byte locks far beyond any real data, so it never
// meets a byte-range lock a caller takes on the contents.
using ShareSlot = win32::ShareLockSlot;
constexpr ShareSlot kHasRead = win32::kShareHasRead, kHasWrite = win32::kShareHasWrite,
                    kHasDelete = win32::kShareHasDelete, kDeniesRead = win32::kShareDeniesRead,
                    kDeniesWrite = win32::kShareDeniesWrite, kDeniesDelete = win32::kShareDeniesDelete;

// One kind of access as ClaimShare sees it: whether this open wants it, the byte that says
// "someone has it", the byte that says "someone denies it", and the share flag whose absence from
// the caller's mode means denial.
struct ShareKind {
  bool wanted;
  ShareSlot has;
  ShareSlot denies;
  DWORD shareFlag;
};

// Records what this open does and denies, then looks for a conflicting open. Marking
// before looking means two racing opens cannot both miss each other.
bool ClaimShare(int fd, bool read, bool write, bool del, DWORD share) {
  // Returning here also means such an open denies nothing, whatever share mode it passed.
  if (!read && !write && !del) return true;  // attribute-only opens take no part
  const ShareKind kinds[3] = {{read, kHasRead, kDeniesRead, FILE_SHARE_READ},
                              {write, kHasWrite, kDeniesWrite, FILE_SHARE_WRITE},
                              {del, kHasDelete, kDeniesDelete, FILE_SHARE_DELETE}};
  // Example: open A reads with FILE_SHARE_READ, so it marks kHasRead, kDeniesWrite and
  // kDeniesDelete. Open B then writes, sharing read and write; it marks kHasWrite and
  // kDeniesDelete, finds kDeniesWrite held by A, and is refused.
  for (const auto& k : kinds) {
    // If a mark cannot be placed, for instance because the descriptor is not open for reading, the
    // open is let through unchecked rather than refused.
    if (k.wanted && !win32::MarkShareSlot(fd, k.has)) return true;
    if (!(share & k.shareFlag) && !win32::MarkShareSlot(fd, k.denies)) return true;
  }
  // The test runs both ways: what this open wants against what others deny, and what it denies
  // against what others have. On refusal the marks stay on the descriptor, so the caller has to
  // close it to take them back.
  for (const auto& k : kinds) {
    if (k.wanted && win32::ShareSlotHeldByOther(fd, k.denies)) return false;
    if (!(share & k.shareFlag) && win32::ShareSlotHeldByOther(fd, k.has)) return false;
  }
  return true;
}

// Holds delete access on a file for the length of a delete or rename, so that it fails
// while the file is open without FILE_SHARE_DELETE and no such open slips in meanwhile.
class DeleteClaim {
 public:
  // Claims delete access while sharing everything, so only kHasDelete is marked and only
  // kDeniesDelete can refuse it. While the claim lives, a new open that does not share delete
  // meets kHasDelete and is turned away.
  explicit DeleteClaim(const std::string& osPath) {
    // O_NONBLOCK keeps a FIFO from stalling the open, and O_NOFOLLOW makes a symbolic link fail
    // here. When the open fails, fd_ stays -1 and refused_ stays false, so the delete or rename
    // goes ahead and reports its own result.
    fd_ = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd_ >= 0 &&
        !ClaimShare(fd_, false, false, true, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
      refused_ = true;
  }
  ~DeleteClaim() {
    // Closing drops the mark, so the claim object must outlive the unlink or rename it covers.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice and end the claim early.
  DeleteClaim(const DeleteClaim&) = delete;
  DeleteClaim& operator=(const DeleteClaim&) = delete;
  bool refused() const { return refused_; }

 private:
  int fd_ = -1;
  bool refused_ = false;
};

// The object behind a file or folder handle. It owns the descriptor, and its destructor runs when
// the last shared_ptr goes, which may be later than the closing of the handle if a call is still
// using it.
class File : public win32::KernelObject {
 public:
  ~File() override {
    // The name is removed before the descriptor is closed, so the share marks are still in force
    // while it disappears.
    if (deleteOnClose) {
      if (isDirectory)
        ::rmdir(path.c_str());
      else
        ::unlink(path.c_str());
    }
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  // The OS path as it was at open. It serves error reports and deleteOnClose, and is not updated
  // if the file is renamed later.
  std::string path;
  // The access the caller asked for, not what the descriptor allows: a write-only request is
  // normally opened O_RDWR, so this flag is what makes ReadFile refuse it.
  bool canRead = false;
  bool canWrite = false;
  bool isDirectory = false;
  bool deleteOnClose = false;
};

// The part of a statx result that the Win32 calls report, with times already converted to
// FILETIME.
struct Info {
  mode_t mode = 0;
  uint64_t size = 0;
  FILETIME creation{}, access{}, write{};
};

Info MakeInfo(const struct statx& sx) {
  Info info;
  info.mode = sx.stx_mode;
  info.size = sx.stx_size;
  auto ft = [](const statx_timestamp& t) {
    return win32::TimespecToFileTime(timespec{time_t(t.tv_sec), long(t.tv_nsec)});
  };
  info.access = ft(sx.stx_atime);
  info.write = ft(sx.stx_mtime);
  // Not every file system records a birth time. stx_mask tells whether the field was filled in; if
  // not, the last write time stands in for it.
  info.creation = (sx.stx_mask & STATX_BTIME) ? ft(sx.stx_btime) : info.write;
  return info;
}

// Follows symbolic links, so a link is described by its target and a dangling one fails. Info is
// left untouched on failure and errno is kept for the caller.
bool PathInfo(const std::string& osPath, Info& info) {
  struct statx sx;
  if (::statx(AT_FDCWD, osPath.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  info = MakeInfo(sx);
  return true;
}

bool HandleInfo(int fd, Info& info) {
  struct statx sx;
  // The empty path with AT_EMPTY_PATH makes statx describe the descriptor itself, so the answer
  // stays right even if the file has been renamed or removed since the open.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  info = MakeInfo(sx);
  return true;
}

// Read-only means that nobody has a write bit: 0444 counts, 0644 and 0200 do not. Folders are
// never read-only here, whatever their mode.
bool IsReadOnly(mode_t mode) { return !S_ISDIR(mode) && (mode & 0222) == 0; }

// Returns a view into the argument, which must outlive it. "/a/b/" gives "b", a name without a
// slash gives itself, and "/" gives an empty view.
std::string_view LastPart(std::string_view osPath) {
  while (osPath.size() > 1 && osPath.back() == '/') osPath.remove_suffix(1);
  const auto slash = osPath.rfind('/');
  return slash == std::string_view::npos ? osPath : osPath.substr(slash + 1);
}

DWORD Attributes(mode_t mode, std::string_view name) {
  DWORD attributes = 0;
  if (S_ISDIR(mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (IsReadOnly(mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  // Dot files are shown as hidden: ".profile" is, while "." fails the length test and ".." is
  // excluded by name.
  if (name.size() > 1 && name[0] == '.' && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
  // FILE_ATTRIBUTE_NORMAL is only valid alone, so it is used just when no other bit was set.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Returns FALSE so that a caller can report and leave in one statement. The error is passed as a
// value, which lets callers save errno before cleanup that could change it.
BOOL FailErrno(int err, const std::string& osPath) {
  win32::SetLastErrorFromErrno(err, osPath.c_str());
  return FALSE;
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// The shared_ptr keeps the File, and with it the descriptor, alive for the whole call even if
// another thread closes the handle meanwhile. Hold it in a local variable rather than keeping only
// the fd.
std::shared_ptr<File> FindFile(HANDLE handle) { return win32::FindHandleAs<File>(handle); }

// Repeats short writes until all bytes are out. With an offset it writes at that position and
// leaves the file position alone; with null it writes at the current position and advances it. On
// failure errno is set and written still holds the count that got through.
bool WriteAll(int fd, const char* data, size_t size, size_t& written, off_t* offset) {
  written = 0;
  while (written < size) {
    // The offset is not changed, so it is advanced by the bytes already written: with offset 1000
    // and a first write of 300 bytes, the next goes to 1300.
    const ssize_t n = offset ? ::pwrite(fd, data + written, size - written, *offset + off_t(written))
                             : ::write(fd, data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += size_t(n);
  }
  return true;
}

// A rename is a change to the folder, so making it durable takes an fsync of the folder rather
// than of the file. This is best effort: failures are not reported.
void SyncFolderOf(const std::string& osPath) {
  const auto slash = osPath.rfind('/');
  // "x" is in ".", "/x" is in "/", and "/a/x" is in "/a". The root needs its own case because
  // cutting at its slash would leave an empty path.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : osPath.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Copies contents, times and permissions to a new file that must not exist yet. The partial
// copy is removed on failure. Errno is kept.
bool CopyToNew(const std::string& from, const std::string& to, bool writeThrough) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0) {
    // close may overwrite errno, so the original error is put back after it.
    const int err = errno;
    ::close(in);
    errno = err;
    return false;
  }
  // O_EXCL guarantees that the file is ours, which is what makes removing it on failure right.
  // Mode 0600 keeps others out until the final permissions are set.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    errno = err;
    return false;
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the source and leaves ok true; a negative count is a real read error.
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    size_t written;
    if (!WriteAll(out, buffer.data(), size_t(n), written, nullptr)) {
      ok = false;
      break;
    }
  }
  if (ok) {
    // Times are set after the last write, since writing would move the modification time again.
    // The optional fsync comes after both times and permissions so that it covers them too.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    ::fchmod(out, st.st_mode & 07777);
    if (writeThrough && ::fsync(out) != 0) ok = false;
  }
  const int err = errno;
  ::close(in);
  // A close can report a delayed write error, so its result counts as part of the copy.
  if (::close(out) != 0 && ok) ok = false;
  if (!ok) {
    ::unlink(to.c_str());
    errno = err;
  }
  return ok;
}

// rename() that leaves an existing target alone (EEXIST).
int RenameNoReplace(const std::string& from, const std::string& to) {
  // The kernel checks and renames in one step, so no other process can create the target in
  // between. Only EINVAL and ENOSYS lead to the fallback; other errors are final.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // File systems without RENAME_NOREPLACE: a hard link fails on an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  // The file has both names until this succeeds, so it is never without one.
  return ::unlink(from.c_str());
}

// Tries a plain rename under delete claims on both files and falls back to a copy only when the
// two names are on different file systems. The claims last until the function returns, so they
// cover the fallback as well.
BOOL MoveOs(const std::string& from, const std::string& to, DWORD flags) {
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return Fail(ERROR_NOT_SUPPORTED);
  struct stat src;
  // lstat looks at the name itself, so a symbolic link is moved as a link and not as the file it
  // points to.
  if (::lstat(from.c_str(), &src) != 0) return FailErrno(errno, from);
  const bool replace = flags & MOVEFILE_REPLACE_EXISTING;
  DeleteClaim sourceClaim(from);
  if (sourceClaim.refused()) return Fail(ERROR_SHARING_VIOLATION);
  struct stat dst;
  const bool targetExists = ::lstat(to.c_str(), &dst) == 0;
  std::unique_ptr<DeleteClaim> targetClaim;
  // Two names for one file skip these target checks. Without the replace flag, RenameNoReplace
  // then fails with EEXIST, which is reported as ERROR_ALREADY_EXISTS further down.
  if (targetExists && !(src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)) {
    if (!replace) return Fail(ERROR_ALREADY_EXISTS);
    // rename itself ignores the target's write bits, and it can replace an empty folder with
    // another, so the Windows rules on folders and read-only targets have to be enforced
    // beforehand.
    if (S_ISDIR(dst.st_mode) || S_ISDIR(src.st_mode) || IsReadOnly(dst.st_mode))
      return Fail(ERROR_ACCESS_DENIED);
    targetClaim = std::make_unique<DeleteClaim>(to);
    if (targetClaim->refused()) return Fail(ERROR_SHARING_VIOLATION);
  }
  const int rc = replace ? ::rename(from.c_str(), to.c_str()) : RenameNoReplace(from, to);
  if (rc == 0) {
    if (flags & MOVEFILE_WRITE_THROUGH) SyncFolderOf(to);
    return TRUE;
  }
  // Reached when a target turned up after the check above, or when both names are the same file
  // and replacing was not asked for.
  if (errno == EEXIST || errno == ENOTEMPTY) return Fail(ERROR_ALREADY_EXISTS);
  // The source was found a moment ago, so ENOENT is put down to the target's path, usually a
  // missing folder.
  if (errno != EXDEV) return FailErrno(errno, errno == ENOENT ? to : from);
  // EXDEV from here on. Only regular files are copied; folders, links and devices are refused even
  // with MOVEFILE_COPY_ALLOWED.
  if (!(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(src.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);
  // Across file systems: copy beside the target, then put it in place in one step so the
  // target is never seen half written.
  const bool writeThrough = flags & MOVEFILE_WRITE_THROUGH;
  // The staging name is in the target's own folder so that the final rename stays within one file
  // system. For target "/d/a.txt" and process 812 it is "/d/a.txt.~mv812".
  std::string staging = to + ".~mv" + std::to_string(::getpid());
  if (!CopyToNew(from, staging, writeThrough)) return FailErrno(errno, to);
  const int placed = replace ? ::rename(staging.c_str(), to.c_str()) : RenameNoReplace(staging, to);
  if (placed != 0) {
    // Saved because the unlink below may change errno.
    const int err = errno;
    ::unlink(staging.c_str());
    return err == EEXIST ? Fail(ERROR_ALREADY_EXISTS) : FailErrno(err, to);
  }
  // The new name is flushed to disk before the source is removed, so a crash in between leaves at
  // least one copy.
  if (writeThrough) SyncFolderOf(to);
  ::unlink(from.c_str());
  return TRUE;
}

// Null becomes an empty string, which lets several A functions pass the result on and leave the
// refusal to the W function's check for empty names.
std::u16string WidenAnsi(LPCSTR text) { return text ? win32::AnsiToWide(text) : std::u16string(); }

// Matches with a single point of return: the last star. On a mismatch that star swallows one more
// character and matching resumes after it. "a*b" against "axbb": the star first takes nothing,
// then "x", then "xb", and the final "b" matches. Earlier stars need no second try, and no
// recursion is used.
bool Glob(std::u16string_view pattern, std::u16string_view name) {
  size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || win32::ToUpper(pattern[p]) == win32::ToUpper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      // Remembers the star and lets it match nothing at first.
      starP = p++;
      starN = n;
    } else if (starP != std::u16string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up, so what remains of the pattern must be nothing, once trailing stars are
  // skipped: "ab*" matches "ab", "ab?" does not.
  return p == pattern.size();
}

}  // namespace

namespace win32 {

namespace {
// Slots are counted from kShareLockBase. Zeroing the structure matters as well, because the F_OFD_
// commands require l_pid to be zero.
flock ShareLock(short type, off_t start, off_t length) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(kShareLockBase) + start;
  lock.l_len = length;
  return lock;
}
}  // namespace

// Shared locks never conflict with each other, so placing one only fails where the file
// system has no such locks; the caller then goes without enforcement.
bool MarkShareSlot(int fd, int slot) {
  flock lock = ShareLock(F_RDLCK, slot, 1);
  // An open file description lock belongs to this open rather than to the process. Two opens in
  // one process therefore see each other, and closing another descriptor of the file does not drop
  // the mark.
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Asks whether an exclusive lock would fit, without placing one. Any other open's shared lock on
// the byte is in its way, while marks made through this same open are not. If the query fails, the
// slot counts as free.
bool ShareSlotHeldByOther(int fd, int slot) {
  flock lock = ShareLock(F_WRLCK, slot, 1);
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  // The kernel sets l_type to F_UNLCK when nothing conflicts, and otherwise fills in the lock that
  // does.
  return lock.l_type != F_UNLCK;
}

// Clears all slots of this open with one range. Unlocking a byte that was not locked does no harm,
// and marks of other opens are unaffected.
void ReleaseShareSlots(int fd) {
  flock lock = ShareLock(F_UNLCK, 0, kShareSlotEnd);
  ::fcntl(fd, F_OFD_SETLK, &lock);
}

namespace {
// The one byte that users and cleaners of temporary files compete for: a user takes it shared, a
// cleaner takes it exclusively.
flock TemporaryLock(short type) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(kTemporaryInUseLock);
  lock.l_len = 1;
  return lock;
}

// An inode number is unique only within its device, so both must agree.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
}  // namespace

// Returns false when a cleaner holds the file or when the path no longer leads to fd; the caller
// must then not rely on the name. The descriptor has to be open for reading to take the shared
// lock.
bool MarkTemporaryInUse(int fd, const std::string& path) {
  flock lock = TemporaryLock(F_RDLCK);
  // EAGAIN and EACCES mean that a cleaner has the byte. Other errors mean that locking does not
  // work here, and the file is then used without a mark.
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) return errno != EAGAIN && errno != EACCES;
  // A cleaner that took the byte before us has let it go only after removing the name.
  struct stat mine, now;
  // The lock must be taken before this comparison. In the other order a cleaner could remove the
  // name between the check and the lock.
  return ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &now) == 0 && SameFile(mine, now);
}

// Removes files whose name is the prefix plus a suffix, unless someone has marked them in use. A
// nonzero suffixLength demands exactly that many ASCII letters or digits; zero accepts whatever
// follows. With prefix "tmp" and length 6, "tmpAb12Z9" qualifies while "tmp-12345" and "tmp" do
// not.
void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix, size_t suffixLength) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      std::string_view name = e->d_name;
      if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
      std::string_view suffix = name.substr(prefix.size());
      if (suffixLength &&
          (suffix.size() != suffixLength || !std::all_of(suffix.begin(), suffix.end(), [](char c) {
             return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           })))
        continue;
      // Names are collected first and removed afterwards, so the folder does not change while it
      // is being read.
      names.emplace_back(name);
    }
    ::closedir(dir);
  }
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    // An exclusive lock needs a descriptor open for writing. O_NOFOLLOW passes over symbolic
    // links, and O_NONBLOCK avoids hanging on a FIFO before the S_ISREG test can reject it.
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    // Held until the name is gone: a writer that marked the file first keeps us off it, and
    // one that marks it after us finds that its name no longer leads to it.
    flock lock = TemporaryLock(F_WRLCK);
    struct stat st, now;
    // The lock request does not wait, so a file in use is simply skipped. The second lookup
    // confirms that the name still leads to the locked file and not to one created under it since
    // the open.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 &&
        ::lstat(path.c_str(), &now) == 0 && SameFile(st, now))
      ::unlink(path.c_str());
    ::close(fd);
  }
}

// Wildcard match of a file name the way FindFirstFile does it: without regard to case,
// "*.*" matches every name and a final "." asks for names without an extension.
bool MatchFileName(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*" || pattern == u"*.*") return true;
  // "read*." is matched as "read*" against names that contain no dot, so it accepts "readme" and
  // rejects "readme.txt". The patterns "." and ".." are left as they are.
  if (pattern.size() > 1 && pattern.back() == u'.' && pattern != u"..") {
    if (name.find(u'.') != std::u16string_view::npos) return false;
    pattern.remove_suffix(1);
  }
  return Glob(pattern, name);
}

}  // namespace win32

namespace {

struct FindEntry {
  std::u16string name;
  std::u16string key;  // folded, for ordering
  Info info;
};

// A search in progress: the sorted results found at the start and the index of the one to hand out
// next. Later changes to the folder do not show up in it.
class FindState : public win32::KernelObject {
 public:
  std::vector<FindEntry> entries;
  size_t next = 0;
};

void FillFindData(const FindEntry& entry, LPWIN32_FIND_DATAW data) {
  *data = WIN32_FIND_DATAW{};
  data->dwFileAttributes = Attributes(entry.info.mode, win32::ToOsPath(entry.name));
  data->ftCreationTime = entry.info.creation;
  data->ftLastAccessTime = entry.info.access;
  data->ftLastWriteTime = entry.info.write;
  // Folders report size zero, not the size of their entry table. A larger size is split in two:
  // 5368709120 bytes gives high 1 and low 1073741824.
  const uint64_t size = S_ISDIR(entry.info.mode) ? 0 : entry.info.size;
  data->nFileSizeHigh = DWORD(size >> 32);
  data->nFileSizeLow = DWORD(size);
  // Longer names are cut to leave room for the terminator, which the zeroing above has already put
  // in place.
  const size_t n = std::min<size_t>(entry.name.size(), MAX_PATH - 1);
  std::copy(entry.name.begin(), entry.name.begin() + n, data->cFileName);
}

}  // namespace

// Checks the arguments and any existing target, opens or creates the file, claims the share mode,
// and only then truncates. On success a last error is set too, because some dispositions use it to
// say that the file already existed.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (!*fileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const bool all = desiredAccess & GENERIC_ALL;
  const bool read = all || (desiredAccess & (GENERIC_READ | GENERIC_EXECUTE | FILE_READ_DATA));
  const bool write = all || (desiredAccess & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA));
  // True only if appending is the sole write right asked for; a general write right allows writing
  // anywhere.
  const bool appendOnly =
      (desiredAccess & FILE_APPEND_DATA) && !all && !(desiredAccess & (GENERIC_WRITE | FILE_WRITE_DATA));
  const bool del = all || (desiredAccess & DELETE);
  if (disposition == TRUNCATE_EXISTING && !write) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string os = win32::ToOsPath(fileName);
  auto file = std::make_shared<File>();
  file->path = os;
  file->deleteOnClose = flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE;

  struct stat st;
  // A failed lookup is no error yet: the file may be about to be created, and the open below
  // reports the real reason otherwise.
  if (::stat(os.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      if (disposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      // Folders can be opened only with FILE_FLAG_BACKUP_SEMANTICS and without write access.
      // canRead and canWrite stay false for them, so ReadFile and WriteFile refuse the handle, and
      // no share claim is made.
      if (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || write) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
      }
      file->fd = ::open(os.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (file->fd < 0) {
        FailErrno(errno, os);
        return INVALID_HANDLE_VALUE;
      }
      file->isDirectory = true;
      SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
      return win32::AddHandle(file);
    }
    // The read-only attribute binds everyone, a privileged user included, as on Windows.
    if (disposition != CREATE_NEW && IsReadOnly(st.st_mode) &&
        (write || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }

  // Read access lets the share locks be placed; a write-only open falls back without them.
  int baseFlags = O_CLOEXEC | O_NOCTTY | (write ? O_RDWR : O_RDONLY);
  // O_DSYNC makes a write return only once its data has reached the device.
  if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) baseFlags |= O_DSYNC;
  // The umask still applies. A file created 0444 can be written through this handle, because the
  // mode is checked only at later opens.
  const mode_t createMode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  bool created = false;
  int fd = -1;
  // Creating with O_EXCL and opening plainly are tried in turn, so it is known for certain whether
  // this call made the file; truncation, cleanup and the last error depend on that. If the file
  // appears or vanishes between the two steps the loop goes round again, at most 16 times.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    if (disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) {
      fd = ::open(os.c_str(), baseFlags | O_CREAT | O_EXCL, createMode);
      if (fd >= 0) {
        created = true;
        break;
      }
      // For CREATE_NEW an existing file is the final answer. The other two go on to open what is
      // there.
      if (errno != EEXIST || disposition == CREATE_NEW) break;
    }
    fd = ::open(os.c_str(), baseFlags);
    // O_RDWR fails on a file that may be written but not read, so a caller who asked only to write
    // gets O_WRONLY instead.
    if (fd < 0 && errno == EACCES && write && !read)
      fd = ::open(os.c_str(), (baseFlags & ~O_RDWR) | O_WRONLY);
    // Attribute-only access needs no permission on the contents.
    if (fd < 0 && errno == EACCES && !write && !read) fd = ::open(os.c_str(), O_PATH | O_CLOEXEC);
    // Only ENOENT with a disposition that may create is worth another round; everything else is
    // settled.
    if (fd >= 0 || errno != ENOENT || disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) break;
    // Removed between the two opens: try creating again.
  }
  if (fd < 0) {
    const int err = errno;
    if (err == EEXIST)
      SetLastError(ERROR_FILE_EXISTS);
    else if (err == EISDIR)
      SetLastError(ERROR_ACCESS_DENIED);
    else
      win32::SetLastErrorFromErrno(err, os.c_str());
    return INVALID_HANDLE_VALUE;
  }
  file->fd = fd;
  file->canRead = read;
  file->canWrite = write;
  if (!ClaimShare(fd, read, write, del, shareMode)) {
    // Another open can slip in between creation and claim. The file made here is then removed
    // again, since the call as a whole fails.
    if (created) ::unlink(os.c_str());
    // Otherwise dropping the File on return would delete a file that belongs to someone else's
    // open. That same drop closes the descriptor and releases the marks.
    file->deleteOnClose = false;
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  // Truncate only once the share check has passed, so a refused open destroys nothing.
  if (!created && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) &&
      ::ftruncate(fd, 0) != 0) {
    FailErrno(errno, os);
    return INVALID_HANDLE_VALUE;
  }
  if (appendOnly) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND);
  // ERROR_ALREADY_EXISTS accompanies a valid handle here; callers read it to learn that an
  // existing file was opened or emptied.
  SetLastError(!created && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                        : ERROR_SUCCESS);
  return win32::AddHandle(file);
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(WidenAnsi(fileName).c_str(), desiredAccess, shareMode, security, disposition,
                     flagsAndAttributes, templateFile);
}

// Reads until the buffer is full or the file ends, so reaching the end is success with a smaller
// count, possibly zero. The call completes before it returns, with or without an OVERLAPPED.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (bytesRead) *bytesRead = 0;
  auto file = FindFile(handle);
  if (!file) return FALSE;
  if (!file->canRead) return Fail(ERROR_ACCESS_DENIED);
  if (!buffer && bytesToRead) return Fail(ERROR_INVALID_PARAMETER);
  // The two halves form one 64-bit position: OffsetHigh 1 and Offset 16 give 4294967312. pread
  // then leaves the file position where it was.
  const off_t offset = overlapped ? off_t((ULONGLONG(overlapped->OffsetHigh) << 32) | overlapped->Offset) : 0;
  size_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < bytesToRead) {
    const ssize_t n = overlapped ? ::pread(file->fd, out + done, bytesToRead - done, offset + off_t(done))
                                 : ::read(file->fd, out + done, bytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // What was read before the error is still in the buffer, so its length is reported along
      // with the failure.
      if (bytesRead) *bytesRead = DWORD(done);
      return FailErrno(errno, file->path);
    }
    if (n == 0) break;
    done += size_t(n);
  }
  if (bytesRead) *bytesRead = DWORD(done);
  if (overlapped) overlapped->InternalHigh = done;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
  if (bytesWritten) *bytesWritten = 0;
  auto file = FindFile(handle);
  if (!file) return FALSE;
  if (!file->canWrite) return Fail(ERROR_ACCESS_DENIED);
  if (!buffer && bytesToWrite) return Fail(ERROR_INVALID_PARAMETER);
  off_t offset = overlapped ? off_t((ULONGLONG(overlapped->OffsetHigh) << 32) | overlapped->Offset) : 0;
  size_t written = 0;
  const bool ok = WriteAll(file->fd, static_cast<const char*>(buffer), bytesToWrite, written,
                           overlapped ? &offset : nullptr);
  // Set before the result is looked at, so a write that fails halfway, on a full disk for
  // instance, still tells how much went out.
  if (bytesWritten) *bytesWritten = DWORD(written);
  if (overlapped) overlapped->InternalHigh = written;
  if (!ok) return FailErrno(errno, file->path);
  return TRUE;
}

// Works out the target position itself instead of leaving it to lseek, so that a move before the
// start gets its own error and leaves the position unchanged. From 100, a distance of -150 gives
// -50 and ERROR_NEGATIVE_SEEK. Moving past the end is allowed.
BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod) {
  auto file = FindFile(handle);
  if (!file) return FALSE;
  if (moveMethod > FILE_END) return Fail(ERROR_INVALID_PARAMETER);
  const int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  off_t base = 0;
  if (whence == SEEK_CUR) base = ::lseek(file->fd, 0, SEEK_CUR);
  if (whence == SEEK_END) {
    struct stat st;
    if (::fstat(file->fd, &st) != 0) return FailErrno(errno, file->path);
    base = st.st_size;
  }
  // Catches a failed lseek from the FILE_CURRENT case, as on a pipe; errno is still the one it
  // set.
  if (base < 0) return FailErrno(errno, file->path);
  if (distance.QuadPart < 0 && base + distance.QuadPart < 0) return Fail(ERROR_NEGATIVE_SEEK);
  const off_t position = ::lseek(file->fd, base + distance.QuadPart, SEEK_SET);
  if (position < 0) return FailErrno(errno, file->path);
  if (newPosition) newPosition->QuadPart = position;
  return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
  LARGE_INTEGER move;
  // With a high part the low half is taken as unsigned: high -1 and low 0xFFFFFFF0 make -16.
  // Without one, distance is signed and is simply widened.
  move.QuadPart =
      distanceHigh ? LONGLONG((ULONGLONG(DWORD(*distanceHigh)) << 32) | DWORD(distance)) : distance;
  LARGE_INTEGER position;
  if (!SetFilePointerEx(handle, move, &position, moveMethod)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) {
    *distanceHigh = LONG(position.QuadPart >> 32);
  } else if (position.QuadPart > 0xFFFFFFFFll) {
    SetLastError(ERROR_INVALID_PARAMETER);  // the position cannot be told in 32 bits
    return INVALID_SET_FILE_POINTER;
  }
  // Lets a caller tell a low part of 0xFFFFFFFF from a failure.
  SetLastError(ERROR_SUCCESS);
  return DWORD(position.QuadPart & 0xFFFFFFFF);
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  auto file = FindFile(handle);
  if (!file) return FALSE;
  struct stat st;
  if (::fstat(file->fd, &st) != 0) return FailErrno(errno, file->path);
  if (size) size->QuadPart = st.st_size;
  return TRUE;
}

// A low half of 0xFFFFFFFF equals INVALID_FILE_SIZE, so the last error is cleared on success to
// let callers tell the two apart.
DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = DWORD(ULONGLONG(size.QuadPart) >> 32);
  SetLastError(ERROR_SUCCESS);
  return DWORD(size.QuadPart & 0xFFFFFFFF);
}

// Cuts or extends the file at the current position; an extension reads as zeros. The position
// itself does not move.
BOOL SetEndOfFile(HANDLE handle) {
  auto file = FindFile(handle);
  if (!file) return FALSE;
  if (!file->canWrite) return Fail(ERROR_ACCESS_DENIED);
  const off_t position = ::lseek(file->fd, 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(file->fd, position) != 0) return FailErrno(errno, file->path);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  auto file = FindFile(handle);
  if (!file) return FALSE;
  // EINVAL means that the object, such as a pipe, cannot be synced; there is nothing to flush, so
  // it counts as success.
  if (::fsync(file->fd) != 0 && errno != EINVAL) return FailErrno(errno, file->path);
  return TRUE;
}

BOOL GetFileTime(HANDLE handle, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  auto file = FindFile(handle);
  if (!file) return FALSE;
  Info info;
  if (!HandleInfo(file->fd, info)) return FailErrno(errno, file->path);
  if (creation) *creation = info.creation;
  if (lastAccess) *lastAccess = info.access;
  if (lastWrite) *lastWrite = info.write;
  return TRUE;
}

// The creation time is accepted but not applied, as Linux offers no call to set it.
BOOL SetFileTime(HANDLE handle, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  auto file = FindFile(handle);
  if (!file) return FALSE;
  timespec times[2];
  // UTIME_OMIT tells futimens to leave that time alone, so a time the caller does not supply keeps
  // its value. Index 0 is access, index 1 is modification.
  times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
  // All ones means "stop updating" on Windows; leaving the time alone is the nearest.
  auto usable = [](const FILETIME* t) {
    // Null, all ones and all zeros each mean "do not change".
    return t && !(t->dwLowDateTime == 0xFFFFFFFF && t->dwHighDateTime == 0xFFFFFFFF) &&
           (t->dwLowDateTime || t->dwHighDateTime);
  };
  if (usable(lastAccess)) times[0] = win32::FileTimeToTimespec(*lastAccess);
  if (usable(lastWrite)) times[1] = win32::FileTimeToTimespec(*lastWrite);
  if (::futimens(file->fd, times) != 0) return FailErrno(errno, file->path);
  return TRUE;
}

DWORD GetFileType(HANDLE handle) {
  auto file = FindFile(handle);
  if (!file) return FILE_TYPE_UNKNOWN;
  struct stat st;
  if (::fstat(file->fd, &st) != 0) return FILE_TYPE_UNKNOWN;
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  // Everything else, folders and block devices included, is reported as a disk file.
  return FILE_TYPE_DISK;
}

BOOL DeleteFileW(LPCWSTR fileName) {
  if (!fileName || !*fileName) return Fail(ERROR_PATH_NOT_FOUND);
  const std::string os = win32::ToOsPath(fileName);
  struct stat st;
  if (::lstat(os.c_str(), &st) != 0) return FailErrno(errno, os);
  // unlink needs write permission on the folder, not on the file, so a read-only file has to be
  // refused explicitly.
  if (S_ISDIR(st.st_mode) || IsReadOnly(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // Stays in scope until after the unlink, so that no open denying delete can get in between.
  DeleteClaim claim(os);
  if (claim.refused()) return Fail(ERROR_SHARING_VIOLATION);
  if (::unlink(os.c_str()) != 0) return FailErrno(errno, os);
  return TRUE;
}

BOOL DeleteFileA(LPCSTR fileName) { return DeleteFileW(WidenAnsi(fileName).c_str()); }

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  if (!existing || !target || !*existing || !*target) return Fail(ERROR_INVALID_PARAMETER);
  return MoveOs(win32::ToOsPath(existing), win32::ToOsPath(target), flags);
}

// Allows a copy across file systems but not replacement, so an existing target makes it fail.
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target) {
  return MoveFileExW(existing, target, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
  if (!existing || !target) return Fail(ERROR_INVALID_PARAMETER);
  return MoveFileExW(WidenAnsi(existing).c_str(), WidenAnsi(target).c_str(), flags);
}

BOOL MoveFileA(LPCSTR existing, LPCSTR target) {
  return MoveFileExA(existing, target, MOVEFILE_COPY_ALLOWED);
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists) {
  if (!existing || !target) return Fail(ERROR_INVALID_PARAMETER);
  // A source still being written (a log, say) can be copied; copying a file onto itself
  // still fails, because the target open denies the source's read.
  HANDLE source = CreateFileW(existing, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (source == INVALID_HANDLE_VALUE) return FALSE;
  auto in = FindFile(source);
  Info info;
  if (!HandleInfo(in->fd, info)) {
    const int err = errno;
    CloseHandle(source);
    return FailErrno(err, in->path);
  }
  HANDLE dest = CreateFileW(target, GENERIC_WRITE, 0, nullptr, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (dest == INVALID_HANDLE_VALUE) {
    // Saved because CloseHandle may set a last error of its own.
    const DWORD err = GetLastError();
    CloseHandle(source);
    return Fail(err);
  }
  auto out = FindFile(dest);
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(in->fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      err = errno;
      break;
    }
    size_t written;
    if (!WriteAll(out->fd, buffer.data(), size_t(n), written, nullptr)) {
      ok = false;
      err = errno;
      break;
    }
  }
  if (ok) {
    // Applied after the data, because writing would change the times. A read-only mode does not
    // hinder the open descriptor.
    const timespec times[2] = {win32::FileTimeToTimespec(info.access), win32::FileTimeToTimespec(info.write)};
    ::futimens(out->fd, times);
    ::fchmod(out->fd, info.mode & 07777);
  }
  // The path is copied out because the File that holds it is about to go.
  const std::string destPath = out->path;
  // These references would keep both descriptors open past CloseHandle. Dropping them first lets
  // the handles close the files, and release their share marks, before the function goes on.
  out.reset();
  in.reset();
  CloseHandle(dest);
  CloseHandle(source);
  if (!ok) {
    // No half copy is left behind.
    ::unlink(destPath.c_str());
    return FailErrno(err, destPath);
  }
  // Overwriting an existing target left ERROR_ALREADY_EXISTS behind from CreateFileW; a successful
  // copy clears it.
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists) {
  if (!existing || !target) return Fail(ERROR_INVALID_PARAMETER);
  return CopyFileW(WidenAnsi(existing).c_str(), WidenAnsi(target).c_str(), failIfExists);
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
  if (!path || !*path) return Fail(ERROR_PATH_NOT_FOUND);
  const std::string os = win32::ToOsPath(path);
  if (::mkdir(os.c_str(), 0777) == 0) return TRUE;
  if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  // With mkdir, ENOENT speaks of a missing parent folder, hence "path" and not "file" not found.
  if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
  return FailErrno(errno, os);
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
  return CreateDirectoryW(WidenAnsi(path).c_str(), security);
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  if (!path || !*path) return Fail(ERROR_PATH_NOT_FOUND);
  const std::string os = win32::ToOsPath(path);
  if (::rmdir(os.c_str()) == 0) return TRUE;
  if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
  struct stat st;
  // ENOTDIR may concern the last name or one before it. If stat finds the path, the object exists
  // and is not a folder, which is ERROR_DIRECTORY; otherwise the general mapping applies.
  if (errno == ENOTDIR && ::stat(os.c_str(), &st) == 0) return Fail(ERROR_DIRECTORY);
  return FailErrno(errno, os);
}

BOOL RemoveDirectoryA(LPCSTR path) { return RemoveDirectoryW(WidenAnsi(path).c_str()); }

namespace {

// Uses TMPDIR if it is set and not empty, else "/tmp". A trailing separator is added because
// callers append a file name directly.
std::u16string TempFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = env && *env ? env : "/tmp";
  if (folder.back() != '/') folder += '/';
  return win32::FromOsPath(folder);
}

}  // namespace

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  const std::u16string folder = TempFolder();
  // The two results differ by the terminator. For a folder of 5 characters, a buffer of 6 or more
  // gets the text and 5 is returned; a smaller or null buffer gets nothing and 6 is returned.
  if (!buffer || folder.size() + 1 > bufferLength) return DWORD(folder.size() + 1);
  std::copy(folder.begin(), folder.end(), buffer);
  buffer[folder.size()] = 0;
  return DWORD(folder.size());
}

DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer) {
  const std::string folder = win32::ToAnsi(TempFolder());
  if (!buffer || folder.size() + 1 > bufferLength) return DWORD(folder.size() + 1);
  std::copy(folder.begin(), folder.end(), buffer);
  buffer[folder.size()] = 0;
  return DWORD(folder.size());
}

// Builds a name from up to three prefix characters, four hex digits and ".tmp": prefix "report"
// and number 0x1A2 give "rep01A2.tmp". With unique zero it searches for a free number and creates
// an empty file under that name to reserve it; zero is returned only on failure.
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  if (!path || !tempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string head(prefix ? prefix : u"");
  if (head.size() > 3) head.resize(3);
  auto makeName = [&](UINT number) {
    char digits[8];
    // Only the low 16 bits enter the name, so a unique of 0x12345 yields "2345", although the full
    // value is returned.
    std::snprintf(digits, sizeof digits, "%04X", number & 0xFFFF);
    std::u16string name = head;
    for (const char* d = digits; *d; ++d) name += char16_t(*d);
    name += u".tmp";
    return win32::JoinPaths(path, name);
  };
  auto store = [&](const std::u16string& name) {
    if (name.size() + 1 > MAX_PATH) return false;
    std::copy(name.begin(), name.end(), tempFileName);
    tempFileName[name.size()] = 0;
    return true;
  };
  if (unique != 0) {
    // Only the name is made: neither the folder nor the file is looked at.
    if (!store(makeName(unique))) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    return unique;
  }
  const std::string folder = win32::ToOsPath(path);
  struct stat st;
  // An empty path means the current folder, but stat would reject an empty string.
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  // Start somewhere that differs between processes and calls, then walk to a free number.
  const UINT start = UINT(GetTickCount() ^ (UINT(::getpid()) << 4));
  for (UINT i = 0; i < 0x10000; ++i) {
    const UINT number = (start + i) & 0xFFFF;
    // Zero is skipped since it would read as failure. Starting at 0xFFFE the walk goes 0xFFFE,
    // 0xFFFF, then 1.
    if (number == 0) continue;
    const std::u16string name = makeName(number);
    if (name.size() + 1 > MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    const std::string os = win32::ToOsPath(name);
    // O_EXCL makes the test and the reservation one step, so two processes cannot be given the
    // same name.
    const int fd = ::open(os.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      store(name);
      SetLastError(ERROR_SUCCESS);
      return number;
    }
    // Only a taken name is worth another number; a missing permission, for example, would fail for
    // all of them.
    if (errno != EEXIST) {
      win32::SetLastErrorFromErrno(errno, os.c_str());
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
  if (!path || !tempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WCHAR wide[MAX_PATH];
  const UINT result =
      GetTempFileNameW(WidenAnsi(path).c_str(), prefix ? WidenAnsi(prefix).c_str() : nullptr, unique, wide);
  // The wide buffer is filled only on success, so it must not be read otherwise.
  if (result) {
    const std::string narrow = win32::ToAnsi(wide);
    std::copy(narrow.begin(), narrow.end(), tempFileName);
    tempFileName[narrow.size()] = 0;
  }
  return result;
}

// Splits off the last path component as the pattern, collects the matching entries of the folder
// and returns the first. Wildcards work in that last component only. "." and ".." are listed when
// the pattern matches them.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
  if (!fileName || !findData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string os = win32::ToOsPath(fileName);
  const auto slash = os.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : os.substr(0, slash);
  const std::u16string pattern = win32::FromOsPath(slash == std::string::npos ? os : os.substr(slash + 1));
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    const int err = errno;
    SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : win32::Win32ErrorFromErrno(err));
    return INVALID_HANDLE_VALUE;
  }
  auto state = std::make_shared<FindState>();
  while (dirent* entry = ::readdir(dir)) {
    std::u16string name = win32::FromOsPath(entry->d_name);
    if (!win32::MatchFileName(pattern, name)) continue;
    FindEntry found;
    struct statx sx;
    // An entry that vanished meanwhile is left out; a dangling link is listed as itself.
    if (::statx(::dirfd(dir), entry->d_name, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 &&
        ::statx(::dirfd(dir), entry->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
      continue;
    found.info = MakeInfo(sx);
    found.key.reserve(name.size());
    // Folded once per entry, so the sort does not have to fold on every comparison.
    for (char16_t c : name) found.key += win32::ToUpper(c);
    found.name = std::move(name);
    state->entries.push_back(std::move(found));
  }
  ::closedir(dir);
  if (state->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // readdir gives no useful order, so entries are sorted without regard to case. The exact name
  // breaks ties, because a folder here may hold both "A" and "a".
  std::sort(state->entries.begin(), state->entries.end(), [](const FindEntry& a, const FindEntry& b) {
    return a.key != b.key ? a.key < b.key : a.name < b.name;
  });
  FillFindData(state->entries[0], findData);
  // Entry 0 has just been handed out, so FindNextFileW continues with entry 1.
  state->next = 1;
  SetLastError(ERROR_SUCCESS);
  return win32::AddHandle(state);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData) {
  auto state = win32::FindHandleAs<FindState>(find);
  if (!state) return FALSE;
  if (!findData) return Fail(ERROR_INVALID_PARAMETER);
  // The normal end of a search; callers tell it from a real failure by this code.
  if (state->next >= state->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  FillFindData(state->entries[state->next++], findData);
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  // Makes sure that the handle is a search, so a file handle passed by mistake is not closed here.
  if (!win32::FindHandleAs<FindState>(find)) return FALSE;
  return CloseHandle(find);
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string os = win32::ToOsPath(fileName);
  struct stat st;
  if (::stat(os.c_str(), &st) != 0) {
    FailErrno(errno, os);
    return INVALID_FILE_ATTRIBUTES;
  }
  // The mode comes from the link's target, while the hidden bit goes by the name as given.
  return Attributes(st.st_mode, LastPart(os));
}

DWORD GetFileAttributesA(LPCSTR fileName) { return GetFileAttributesW(WidenAnsi(fileName).c_str()); }

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
  if (level != GetFileExInfoStandard || !information) return Fail(ERROR_INVALID_PARAMETER);
  if (!fileName || !*fileName) return Fail(ERROR_PATH_NOT_FOUND);
  const std::string os = win32::ToOsPath(fileName);
  Info info;
  if (!PathInfo(os, info)) return FailErrno(errno, os);
  auto* data = static_cast<LPWIN32_FILE_ATTRIBUTE_DATA>(information);
  data->dwFileAttributes = Attributes(info.mode, LastPart(os));
  data->ftCreationTime = info.creation;
  data->ftLastAccessTime = info.access;
  data->ftLastWriteTime = info.write;
  const uint64_t size = S_ISDIR(info.mode) ? 0 : info.size;
  data->nFileSizeHigh = DWORD(size >> 32);
  data->nFileSizeLow = DWORD(size);
  return TRUE;
}

// Only the read-only attribute has an effect, through the write bits. Folders are accepted and
// left unchanged.
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
  if (!fileName || !*fileName) return Fail(ERROR_PATH_NOT_FOUND);
  const std::string os = win32::ToOsPath(fileName);
  struct stat st;
  if (::stat(os.c_str(), &st) != 0) return FailErrno(errno, os);
  if (S_ISDIR(st.st_mode)) return TRUE;
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY)
    mode &= ~mode_t(0222);
  else if ((mode & 0222) == 0)
    mode |= S_IWUSR;
  if (mode != (st.st_mode & 07777) && ::chmod(os.c_str(), mode) != 0) return FailErrno(errno, os);
  return TRUE;
}

BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes) {
  return SetFileAttributesW(WidenAnsi(fileName).c_str(), attributes);
}

namespace {

// Mode 0 asks for existence, 2 for writing, 4 for reading and 6 for both; other bits give EINVAL.
// The answer is 0 or -1 with errno.
int AccessOs(const std::string& os, int mode) {
  if (mode & ~6) {
    errno = EINVAL;
    return -1;
  }
  struct stat st;
  if (::stat(os.c_str(), &st) != 0) return -1;
  // access grants a privileged user writing even to a 0444 file, so the read-only rule is tested
  // separately.
  if ((mode & 2) && (IsReadOnly(st.st_mode) || ::access(os.c_str(), W_OK) != 0)) {
    errno = EACCES;
    return -1;
  }
  if ((mode & 4) && ::access(os.c_str(), R_OK) != 0) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

}  // namespace

// Like the run-time functions after it, this reports through its return value and errno and sets
// no last error itself.
int _waccess(const char16_t* path, int mode) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return AccessOs(win32::ToOsPath(path), mode);
}

int _access(const char* path, int mode) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return AccessOs(win32::AnsiToOsPath(path), mode);
}

int _wremove(const char16_t* path) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return ::unlink(win32::ToOsPath(path).c_str());
}

int _wrename(const char16_t* oldName, const char16_t* newName) {
  if (!oldName || !newName) {
    errno = EINVAL;
    return -1;
  }
  // The run-time library refuses an existing target, with EACCES.
  if (RenameNoReplace(win32::ToOsPath(oldName), win32::ToOsPath(newName)) != 0) {
    // RenameNoReplace says EEXIST for a taken name; other errors pass through unchanged.
    if (errno == EEXIST) errno = EACCES;
    return -1;
  }
  return 0;
}

int _wmkdir(const char16_t* path) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return ::mkdir(win32::ToOsPath(path).c_str(), 0777);
}

int _wrmdir(const char16_t* path) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  return ::rmdir(win32::ToOsPath(path).c_str());
}
