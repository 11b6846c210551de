/*
 * Implements the os_ functions on Linux system calls and the C library: memory, time, paths,
 * files, directory search, formatted output, text conversion and process start. Paths come in as
 * UTF-16 text, have backslashes treated as slashes where the code normalises them, and go through
 * OsPath to the narrow string a system call takes. Failure is mostly reported by -1 or a null
 * pointer, while os_execconsole and os_getvolumesize can also hand back an error number. A
 * directory search keeps its state on the heap between os_findfirst and os_closefind, so each
 * successful first call needs one close. Formatted output is built as UTF-16 by FormatWide and
 * written as UTF-8 by WriteWide.
 */
#include "trelby/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "trelby/codepage.h"
#include "trelby/directorystack.h"
#include "trelby/error.h"

extern char** environ;

namespace qel {

using detail::OsPath;
using detail::WideLength;

namespace {

// Cuts text that does not fit and still terminates it: with capacity 4, "abcdef" arrives as "abc".
// Callers that must not hand out shortened text compare the size themselves before they call.
void CopyOut(const std::u16string& s, char16_t* dst, std::size_t capacity) {
  if (!dst || capacity == 0) return;
  std::size_t n = s.size() < capacity ? s.size() : capacity - 1;
  std::memcpy(dst, s.data(), n * sizeof(char16_t));
  dst[n] = 0;
}

// A null path becomes an empty string, so callers can search and compare the result without a
// further check.
std::u16string Normalised(const char16_t* path) {
  std::u16string s(path ? path : u"");
  for (char16_t& c : s)
    if (c == u'\\') c = u'/';
  return s;
}

}  // namespace

// ---- memory, errors, process and time -----------------------------------------------------------

void* os_malloc(std::size_t size) { return std::malloc(size); }
void* os_calloc(std::size_t count, std::size_t size) { return std::calloc(count, size); }
void* os_realloc(void* p, std::size_t size) { return std::realloc(p, size); }
void os_free(void* p) { std::free(p); }

// errno is the system's last error here.
int os_errno() { return errno; }
void os_errno(int e) { errno = e; }

// The process id is the same for all threads; os_tid asks the kernel for the id of the calling
// thread.
unsigned int os_pid() { return static_cast<unsigned int>(getpid()); }
unsigned int os_tid() { return static_cast<unsigned int>(syscall(SYS_gettid)); }

// Milliseconds since boot, time spent suspended included: 5 s and 250000000 ns give 5250. The cast
// keeps the low 32 bits, so the value starts again at 0 after about 49.7 days; an unsigned
// difference of two stamps stays right across one such wrap.
unsigned int os_timestamp() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  unsigned long long ms = static_cast<unsigned long long>(ts.tv_sec) * 1000ull + ts.tv_nsec / 1000000;
  return static_cast<unsigned int>(ms);
}

void os_sleep(unsigned int milliseconds) {
  // The two parts keep the nanosecond field below one second, as nanosleep demands: 1500 ms
  // becomes 1 s and 500000000 ns.
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // When a signal interrupts the sleep, nanosleep writes the time still left into ts, so the next
  // round sleeps only the rest and not the whole span again.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// The three mac_thread functions do nothing here and report 0; they give no mutual exclusion.
int mac_threadBeginCritical() { return 0; }
int mac_threadEndCritical() { return 0; }
int mac_threadYield() { return 0; }

// ---- paths and directories ----------------------------------------------------------------------

char16_t* os_path(char16_t* path) {
  if (!path) return nullptr;
  for (char16_t* p = path; *p; ++p)
    if (*p == u'\\') *p = u'/';
  return path;
}

// The caller's dst must hold the whole source and its terminator, as no size is passed.
char16_t* os_path(const char16_t* src, char16_t* dst) {
  if (!src || !dst) return dst;
  std::size_t n = WideLength(src);
  // memmove and not memcpy, so src and dst may be the same buffer or overlap.
  std::memmove(dst, src, (n + 1) * sizeof(char16_t));
  return os_path(dst);
}

// Any of the four outputs may be null and is then skipped. The pieces joined again give the path
// with forward slashes: "a\b.c\d.tar.gz" splits into "a/b.c/", "d.tar" and ".gz". Each buffer
// needs room for its piece, up to 1024 units with the terminator.
void os_splitpath(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* name, char16_t* ext) {
  if (drive) drive[0] = 0;
  if (dir) dir[0] = 0;
  if (name) name[0] = 0;
  if (ext) ext[0] = 0;
  if (!path) return;
  // No drives on this system: the drive part stays empty and the directory keeps everything.
  std::u16string s = Normalised(path);
  std::size_t slash = s.rfind(u'/');
  std::size_t baseStart = slash == std::u16string::npos ? 0 : slash + 1;
  std::size_t dot = s.rfind(u'.');
  // A dot in a folder name is no extension: in "a.b/c" the last dot lies before the base name, so
  // the extension is empty. A name that starts with its only dot, such as ".profile", is all
  // extension and has an empty name part.
  if (dot == std::u16string::npos || dot < baseStart) dot = s.size();
  CopyOut(s.substr(0, baseStart), dir, 1024);
  CopyOut(s.substr(baseStart, dot - baseStart), name, 1024);
  CopyOut(s.substr(dot), ext, 1024);
}

char16_t* os_getcwd(char16_t* dst, int size) {
  if (!dst || size <= 0) return nullptr;
  dst[0] = 0;
  std::vector<char> buf(4096);
  if (!getcwd(buf.data(), buf.size())) return nullptr;
  std::u16string s = detail::Utf8ToWide(buf.data());
  // A folder that does not fit with its terminator is a failure, not a shortened path, since a cut
  // path would name some other place. The buffer then holds an empty text.
  if (s.size() >= static_cast<std::size_t>(size)) return nullptr;
  CopyOut(s, dst, size);
  return dst;
}

// Makes a path absolute without looking at the disk, so the path need not exist and symbolic links
// are not followed. With "/a" as current folder, "b\..\c\" becomes "/a/b/../c/" and then "/a/c/".
char16_t* os_fullpath(const char16_t* src, char16_t* dst, int size) {
  if (!src || !dst || size <= 0) return nullptr;
  // At most 1024 units are used, however large the caller says the buffer is.
  if (size > 1024) size = 1024;
  std::u16string s = Normalised(src);
  if (s.empty() || s[0] != u'/') {
    char16_t cwd[4096];
    if (!os_getcwd(cwd, 4096)) return nullptr;
    s = std::u16string(cwd) + u"/" + s;
  }
  // Resolve "." and ".." by the text alone, like the system's full-path function.
  std::vector<std::u16string> parts;
  std::size_t i = 0;
  // The bound includes s.size() so that the last part is handled too; for a path ending in a slash
  // that part is empty and is dropped below.
  while (i <= s.size()) {
    std::size_t j = s.find(u'/', i);
    if (j == std::u16string::npos) j = s.size();
    std::u16string part = s.substr(i, j - i);
    if (part == u"..") {
      // ".." at the root has nothing to remove and stays at the root, so "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::u16string full;
  for (const auto& p : parts) full += u"/" + p;
  // A trailing slash in the source is kept, and a path whose parts all cancelled out becomes "/".
  // The single condition keeps the root from getting two slashes.
  if (full.empty() || s.back() == u'/') full += u"/";
  if (full.size() < static_cast<std::size_t>(size)) {
    CopyOut(full, dst, size);
  } else {
    // If the resolved path is too long, the source with its slashes turned is given instead,
    // unresolved and possibly still relative; only if that does not fit either is the result null.
    std::u16string normalised = Normalised(src);
    if (normalised.size() >= static_cast<std::size_t>(size)) return nullptr;
    CopyOut(normalised, dst, size);
  }
  return dst;
}

// The current folder belongs to the whole process, so the change is seen by every thread and by
// each later relative path.
int os_chdir(const char16_t* path) {
  if (!path) return -1;
  return chdir(OsPath(path).c_str()) == 0 ? 0 : -1;
}

// There are no drives to change to.
int os_chdrive(int) { return 0; }

// Fills in a template that must end in six "X" and gives the same buffer back. It only looks for
// an unused name and creates nothing. The slashes in the template are turned even when the call
// then fails.
char16_t* os_mktemp(char16_t* templ) {
  if (!templ) return nullptr;
  os_path(templ);
  std::size_t n = WideLength(templ);
  if (n < 6) return nullptr;
  for (std::size_t i = n - 6; i < n; ++i)
    if (templ[i] != u'X') return nullptr;
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char rnd[6];
    if (getrandom(rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) return nullptr;
    for (int k = 0; k < 6; ++k) templ[n - 6 + k] = static_cast<char16_t>(kChars[rnd[k] % 36]);
    struct stat st;
    // lstat does not follow a link, so a dangling symbolic link counts as a name in use. Only
    // ENOENT accepts the name; any other error leads to another try.
    if (lstat(OsPath(templ).c_str(), &st) != 0 && errno == ENOENT) return templ;
  }
  // Puts the template back after 100 used names, so the caller can pass the same buffer again.
  for (std::size_t i = n - 6; i < n; ++i) templ[i] = u'X';
  return nullptr;
}

// Creates missing parent folders as well: "a/b" makes "a" and then "a/b".
int os_mkdir(const char16_t* path) {
  if (!path) return -1;
  std::string p = OsPath(path);
  // Starting at 1 skips a leading slash, which would otherwise give an empty prefix. The result of
  // each mkdir is ignored because parents usually exist already; the os_stat at the end decides
  // whether the path is there.
  for (std::size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') mkdir(p.substr(0, i).c_str(), 0777);
  }
  return os_stat(path, nullptr);
}

// Without recursive, only an empty folder can go. With it, the entries are removed first, and the
// first failure ends the work, leaving whatever had not been reached.
int os_rmdir(const char16_t* path, bool recursive) {
  if (!path) return -1;
  std::u16string dir = Normalised(path);
  if (recursive) {
    os_findfile entry;
    std::intptr_t h = os_findfirst(dir.c_str(), &entry);
    int rc = 0;
    // A folder that cannot be listed is not reported here; the rmdir at the end gives the result
    // for it.
    if (h != -1) {
      do {
        std::u16string name(entry.name);
        // In a do-while loop, continue goes to the condition, so the next entry is still fetched.
        // Without this test the recursion would enter the folder itself and its parent.
        if (name == u"." || name == u"..") continue;
        std::u16string child = dir + u"/" + name;
        rc = (entry.attrib & 0x10) ? os_rmdir(child.c_str(), true) : os_unlink(child.c_str());
      } while (rc == 0 && os_findnext(h, &entry) == 0);
      os_closefind(h);
    }
    if (rc != 0) return rc;
  }
  return rmdir(OsPath(dir).c_str()) == 0 ? 0 : -1;
}

namespace {

// What lies behind a search handle: the open directory stream and its path with a closing slash,
// so an entry's name can be appended directly.
struct Search {
  DIR* dir;
  std::string base;
};

// Fills entry with the next name, "." and ".." included, in whatever order the system lists them.
// Names of 1024 units or more are passed over rather than cut, since a cut name could not be
// opened.
bool NextEntry(Search* s, os_findfile* entry) {
  while (dirent* d = readdir(s->dir)) {
    std::u16string name = detail::Utf8ToWide(d->d_name);
    if (name.size() >= 1024) continue;
    CopyOut(name, entry->name, 1024);
    // The attributes stay 0 if stat fails, as for a dangling link, and the entry is still
    // reported. Otherwise 0x10 marks a directory, 0x20 anything else, and 0x01 is added when the
    // owner may not write.
    entry->attrib = 0;
    struct stat st;
    if (stat((s->base + d->d_name).c_str(), &st) == 0) {
      entry->attrib = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
      if (!(st.st_mode & S_IWUSR)) entry->attrib |= 0x01;
    }
    return true;
  }
  return false;
}

}  // namespace

// Takes a plain folder and no pattern; null or empty means the current folder. The handle is the
// address of a Search, valid until os_closefind frees it.
std::intptr_t os_findfirst(const char16_t* dir, os_findfile* entry) {
  if (!entry) return -1;
  std::string base = (dir && *dir) ? OsPath(dir) : std::string(".");
  DIR* d = opendir(base.c_str());
  if (!d) return -1;
  if (base.back() != '/') base += '/';
  auto* s = new Search{d, base};
  // With no first entry the caller gets -1 and has nothing to close, so stream and state are
  // released here.
  if (!NextEntry(s, entry)) {
    closedir(d);
    delete s;
    return -1;
  }
  return reinterpret_cast<std::intptr_t>(s);
}

// The end of the list also gives -1, but the handle stays open and must still go to os_closefind.
int os_findnext(std::intptr_t handle, os_findfile* entry) {
  if (handle == -1 || handle == 0 || !entry) return -1;
  return NextEntry(reinterpret_cast<Search*>(handle), entry) ? 0 : -1;
}

void os_closefind(std::intptr_t handle) {
  if (handle == -1 || handle == 0) return;
  auto* s = reinterpret_cast<Search*>(handle);
  closedir(s->dir);
  delete s;
}

// ---- files --------------------------------------------------------------------------------------

int os_chmod(const char16_t* path, int mode) {
  if (!path) return -1;
  std::string p = OsPath(path);
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return -1;
  // Only "writable or read-only" carries over; other permission bits are left alone.
  mode_t m = st.st_mode & 07777;
  // Making a file writable gives the right to its owner alone, while making it read-only takes it
  // from all three classes: 0444 becomes 0644, and 0666 becomes 0444.
  m = (mode & 0x0080) ? (m | S_IWUSR) : (m & ~(S_IWUSR | S_IWGRP | S_IWOTH));
  return chmod(p.c_str(), m) == 0 ? 0 : -1;
}

int os_unlink(const char16_t* path) {
  if (!path) return -1;
  return unlink(OsPath(path).c_str()) == 0 ? 0 : -1;
}

// An existing file of the new name is replaced. Both names must lie on the same file system,
// otherwise rename fails.
int os_rename(const char16_t* oldPath, const char16_t* newPath) {
  if (!oldPath || !newPath) return -1;
  return rename(OsPath(oldPath).c_str(), OsPath(newPath).c_str()) == 0 ? 0 : -1;
}

// With out null this is a plain test of existence, as os_mkdir uses it. The result is cleared
// first, so a failed call leaves zeros and not old values.
int os_stat(const char16_t* path, struct os_stat* out) {
  if (out) *out = {};
  if (!path) return -1;
  std::string p = OsPath(path);
  // With a closing slash the system accepts only a directory, so one slash is taken off; a lone
  // "/" is kept.
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  struct statx sx;
  if (statx(AT_FDCWD, p.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return -1;
  if (out) {
    // The creation time is used where the file system reports one; otherwise the time of the last
    // status change takes its place.
    out->ctime =
        static_cast<std::uint32_t>((sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec);
    out->mtime = static_cast<std::uint32_t>(sx.stx_mtime.tv_sec);
    out->mode = sx.stx_mode & 0xFFFF;
    out->size = static_cast<std::uint32_t>(sx.stx_size);
  }
  return 0;
}

// An existing file is emptied as soon as it is opened. bytes must not be null even for length 0,
// which makes an empty file.
int os_writefile(const char16_t* path, const void* bytes, unsigned int length) {
  if (!path || !bytes) return -1;
  std::string p = OsPath(path);
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) return -1;
  if (length && std::fwrite(bytes, 1, length, f) != length) {
    std::fclose(f);
    unlink(p.c_str());
    return -1;
  }
  // Buffered bytes may reach the system only at fclose, so its result counts as part of the write.
  return std::fclose(f) == 0 ? 0 : -1;
}

int os_copyfile(const char16_t* src, const char16_t* dst) {
  if (!src || !dst) return -1;
  // Equal paths count as done without touching the disk. The comparison is by text after the
  // slashes are turned, so two spellings of one file still go through the copy.
  if (Normalised(src) == Normalised(dst)) return 0;
  std::string from = OsPath(src);
  std::string to = OsPath(dst);
  // The source is opened and copied into a fresh file beside the target, which then replaces
  // the target: a copy that fails at any point leaves an existing target as it was.
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  std::string temp;
  int out = -1;
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    unsigned int rnd = 0;
    if (getrandom(&rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) break;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".~%08x", rnd);
    temp = to + suffix;
    // O_EXCL makes open fail if the name exists, so no other file is overwritten; only that case
    // is worth another random suffix. The new file gets default permissions, not those of the
    // source.
    out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    // close may change errno, so the reason for the failure is kept across it.
    int e = errno;
    close(in);
    errno = e;
    return -1;
  }
  bool ok = true;
  // The kernel copies the bytes itself where the file systems allow; whatever it leaves (another
  // file system, a file that reports no size, an error) goes on through a buffer from where it stopped.
  struct stat source;
  off_t copied = 0;
  if (fstat(in, &source) == 0 && S_ISREG(source.st_mode) && source.st_size > 0) {
    for (;;) {
      // Null offsets make the call move both files' own positions, which is why the read loop
      // below can carry on exactly where it stopped. Each call asks for at most 1 GiB, and 0 means
      // there is nothing more to copy this way.
      const ssize_t n = copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      if (n > 0) copied += n;
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      break;
    }
  }
  // Only the end needs confirming after a whole kernel copy.
  char small[4096];
  std::unique_ptr<char[]> large;
  char* buf = small;
  std::size_t chunk = sizeof small;
  // A 3 MiB file copied whole by the kernel leaves copied equal to st_size, and the 4096-byte
  // buffer is enough to meet the end. If nothing or too little was copied, a 1 MiB buffer keeps
  // the number of calls low.
  if (copied == 0 || copied < source.st_size) {
    chunk = std::size_t{1} << 20;
    large.reset(new char[chunk]);
    buf = large.get();
  }
  for (;;) {
    ssize_t n = read(in, buf, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    // write may take fewer bytes than offered, so the rest is offered again from buf + done.
    while (done < n) {
      ssize_t w = write(out, buf + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += w;
    }
    if (done != n) {
      ok = false;
      errno = 28;
      break;
    }
  }
  int e = errno;
  close(in);
  // close stands first in the condition so that it runs even after a failure. It comes before the
  // rename because some file systems report a failed write only at close, and the old target must
  // still be in place then.
  if (close(out) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok && rename(temp.c_str(), to.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    errno = e;
    return -1;
  }
  return 0;
}

namespace {

// printf of a wide format: %s, %ls and %c take wide text, %hs and %S narrow text
// (Windows-1252); numbers as printf has them.
std::u16string FormatWide(const char16_t* format, va_list args) {
  std::u16string out;
  if (!format) return out;
  va_list ap;
  // Works on a copy, so the caller's va_list is not advanced and the caller still ends its own.
  va_copy(ap, args);
  for (const char16_t* p = format; *p; ++p) {
    if (*p != u'%') {
      out.push_back(*p);
      continue;
    }
    const char16_t* start = p++;
    if (*p == u'%') {
      out.push_back(u'%');
      continue;
    }
    // The specification is rebuilt in narrow characters, and the value is then formatted by the C
    // library's snprintf. Arguments must be fetched in the order of the format: star width, star
    // precision, then the value.
    std::string printfFormat = "%";
    int width = -1, precision = -1;
    // The test against 0x80 matters because the cast keeps only the low byte: U+012D would
    // otherwise pass for "-".
    while (*p && std::strchr("-+ #0", static_cast<char>(*p)) && *p < 0x80)
      printfFormat += static_cast<char>(*p++);
    if (*p == u'*') {
      width = va_arg(ap, int);
      printfFormat += '*';
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') printfFormat += static_cast<char>(*p++);
    }
    if (*p == u'.') {
      printfFormat += '.';
      ++p;
      if (*p == u'*') {
        precision = va_arg(ap, int);
        printfFormat += '*';
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') printfFormat += static_cast<char>(*p++);
      }
    }
    enum { kNone, kShort, kLong, kLongLong, kSize, kLongDouble } length = kNone;
    if (*p == u'h') {
      length = kShort;
      ++p;
      if (*p == u'h') ++p;
    } else if (*p == u'l') {
      length = kLong;
      ++p;
      if (*p == u'l') {
        length = kLongLong;
        ++p;
      }
    } else if (*p == u'L') {
      length = kLongDouble;
      ++p;
    } else if (*p == u'z') {
      length = kSize;
      ++p;
    } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
      length = kLongLong;
      p += 3;
    }
    char16_t conv = *p;
    if (!conv) {
      // A format that ends inside a specification has its unfinished tail copied as it stands, and
      // no value is fetched for it.
      out.append(start);
      break;
    }
    char buf[512];
    // Formats one value with the collected flags and the given length modifier, passing star
    // values only where the format took them. Output beyond 511 bytes is cut at the end of buf.
    auto emit = [&](auto value, const char* lengthMod, char c) {
      std::string f = printfFormat + lengthMod + c;
      if (width >= 0 && precision >= 0)
        std::snprintf(buf, sizeof buf, f.c_str(), width, precision, value);
      else if (width >= 0)
        std::snprintf(buf, sizeof buf, f.c_str(), width, value);
      else if (precision >= 0)
        std::snprintf(buf, sizeof buf, f.c_str(), precision, value);
      else
        std::snprintf(buf, sizeof buf, f.c_str(), value);
      out += detail::Utf8ToWide(buf);
    };
    switch (conv) {
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        char c = static_cast<char>(conv);
        if (length == kLong)
          emit(va_arg(ap, long), "l", c);
        else if (length == kLongLong)
          emit(va_arg(ap, long long), "ll", c);
        else if (length == kSize)
          emit(va_arg(ap, std::size_t), "z", c);
        else
          emit(va_arg(ap, int), "", c);
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        if (length == kLongDouble)
          emit(va_arg(ap, long double), "L", static_cast<char>(conv));
        else
          emit(va_arg(ap, double), "", static_cast<char>(conv));
        break;
      case u'p':
        emit(va_arg(ap, void*), "", 'p');
        break;
      case u'c':
      case u'C': {
        int c = va_arg(ap, int);
        std::u16string one(1, static_cast<char16_t>(c));
        // Exactly one of "C" and "h" makes the character narrow, so %C and %hc are read as
        // Windows-1252 while %c and %hC are wide.
        if ((conv == u'C') != (length == kShort) && c < 0x100)
          one = detail::AnsiToWide(reinterpret_cast<const char*>(&c), 1);
        emit(detail::WideToUtf8(one.data(), one.size()).c_str(), "", 's');
        break;
      }
      case u's':
      case u'S': {
        bool narrow = (conv == u'S') ? length != kLong : length == kShort;
        std::string text;
        if (narrow) {
          const char* s = va_arg(ap, const char*);
          std::u16string w = s ? detail::AnsiToWide(s, std::strlen(s)) : u"(null)";
          text = detail::WideToUtf8(w.data(), w.size());
        } else {
          const char16_t* s = va_arg(ap, const char16_t*);
          text = s ? detail::WideToUtf8(s, WideLength(s)) : "(null)";
        }
        std::string f = printfFormat + "s";
        // Large enough in each case: a width can pad the text to at most that many bytes, and a
        // precision can only shorten it.
        std::vector<char> big(text.size() + (width > 0 ? width : 0) + 512);
        if (width >= 0 && precision >= 0)
          std::snprintf(big.data(), big.size(), f.c_str(), width, precision, text.c_str());
        else if (width >= 0)
          std::snprintf(big.data(), big.size(), f.c_str(), width, text.c_str());
        else if (precision >= 0)
          std::snprintf(big.data(), big.size(), f.c_str(), precision, text.c_str());
        else
          std::snprintf(big.data(), big.size(), f.c_str(), text.c_str());
        out += detail::Utf8ToWide(big.data());
        break;
      }
      default:
        // An unknown conversion is copied literally and takes no argument, so any later ones still
        // match their values.
        out.append(start, p + 1);
        break;
    }
  }
  va_end(ap);
  return out;
}

// Returns the number of UTF-16 units, not of bytes written, or -1 if the stream took less than the
// whole text.
int WriteWide(std::FILE* stream, const std::u16string& text) {
  std::string utf8 = detail::WideToUtf8(text.data(), text.size());
  if (std::fwrite(utf8.data(), 1, utf8.size(), stream) != utf8.size()) return -1;
  std::fflush(stream);
  return static_cast<int>(text.size());
}

}  // namespace

int os_stdout(const char16_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::u16string text = FormatWide(format, ap);
  va_end(ap);
  return WriteWide(stdout, text);
}

int os_stderr(const char16_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::u16string text = FormatWide(format, ap);
  va_end(ap);
  return WriteWide(stderr, text);
}

// Reads one line and keeps its newline; the end of input with nothing read gives null. A line
// longer than size - 1 bytes comes in pieces, the next call reading on.
char16_t* os_stdin(char16_t* buffer, int size) {
  if (!buffer || size <= 0) return nullptr;
  std::string line;
  int c;
  // The length is tested before fgetc, so no byte is taken from the stream that could not be
  // stored.
  while (static_cast<int>(line.size()) < size - 1 && (c = std::fgetc(stdin)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (line.empty()) return nullptr;
  CopyOut(detail::Utf8ToWide(line), buffer, size);
  return buffer;
}

// ---- volumes ------------------------------------------------------------------------------------

int os_getvolumes(char16_t* buffer, unsigned int size) {
  if (!buffer || size == 0) return -1;
  // Clearing the whole buffer leaves empty text after the root, which ends the list for a caller
  // that walks from one terminator to the next.
  std::memset(buffer, 0, size * sizeof(char16_t));
  // One tree of mounted volumes: its root is the only drive-like root.
  static const char16_t kRoots[] = u"/";
  if (WideLength(kRoots) + 1 > size) return -1;
  std::memcpy(buffer, kRoots, sizeof kRoots);
  return 0;
}

// Writes the size in units of 1024 bytes as decimal text; out needs room for 64 characters. Kind 1
// is the space open to ordinary users, 2 the total and 3 all free space. For 2621440 blocks of
// 4096 bytes the total reads "10485760".
int os_getvolumesize(const char16_t* root, int kind, char* out) {
  if (!root) return TRELBY_E_NULLSOURCE;
  if (!out) return TRELBY_E_NULLBUFFER;
  out[0] = 0;
  struct statvfs vfs;
  if (statvfs(OsPath(root).c_str(), &vfs) != 0) return errno;
  unsigned long long bytes;
  switch (kind) {
    case 1:
      bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
      break;
    case 2:
      bytes = static_cast<unsigned long long>(vfs.f_blocks) * vfs.f_frsize;
      break;
    case 3:
      bytes = static_cast<unsigned long long>(vfs.f_bfree) * vfs.f_frsize;
      break;
    default:
      return -1;
  }
  std::snprintf(out, 64, "%llu", bytes / 1024);
  return 0;
}

// ---- texts --------------------------------------------------------------------------------------

// Case changes as the "C" locale has them: only A to Z and a to z.
char os_tolowerA(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char os_toupperA(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char16_t os_tolowerW(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }
char16_t os_toupperW(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

namespace {

// Gives the difference of the first unlike characters in lower case: "abc" against "ABD" gives 99
// - 100 = -1. A null text sorts before any other and equals another null. The unsigned cast puts
// bytes from 0x80 up after ASCII, whether or not char is signed.
template <typename Ch, typename Lower>
int CompareNoCase(const Ch* a, const Ch* b, unsigned long long n, Lower lower) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (unsigned long long i = 0; i < n; ++i) {
    int ca = static_cast<std::make_unsigned_t<Ch>>(lower(a[i]));
    int cb = static_cast<std::make_unsigned_t<Ch>>(lower(b[i]));
    // Equal characters that are both 0 end the texts, so nothing is read past a terminator, even
    // with the bound ~0ull.
    if (ca != cb || ca == 0) return ca - cb;
  }
  return 0;
}

}  // namespace

int os_stricmpA(const char* a, const char* b) { return CompareNoCase(a, b, ~0ull, os_tolowerA); }
int os_stricmpW(const char16_t* a, const char16_t* b) { return CompareNoCase(a, b, ~0ull, os_tolowerW); }
int os_strnicmpA(const char* a, const char* b, unsigned int n) { return CompareNoCase(a, b, n, os_tolowerA); }
int os_strnicmpW(const char16_t* a, const char16_t* b, unsigned int n) {
  return CompareNoCase(a, b, n, os_tolowerW);
}

// Text that does not fit gives an empty dst, not a cut one: with size 4, "abc" is copied and
// "abcd" leaves "". A null source gives an empty text as well.
char* os_a2a(const char* src, char* dst, unsigned int size) {
  if (!dst || size == 0) return dst;
  std::size_t n = src ? std::strlen(src) : 0;
  if (n < size)
    std::memcpy(dst, src ? src : "", n + 1);
  else
    dst[0] = 0;
  return dst;
}

char16_t* os_w2w(const char16_t* src, char16_t* dst, unsigned int size) {
  if (!dst || size == 0) return dst;
  std::size_t n = WideLength(src);
  if (src && n < size)
    std::memcpy(dst, src, (n + 1) * sizeof(char16_t));
  else
    dst[0] = 0;
  return dst;
}

// One unit more than the text needs must be left: length plus terminator below size.
char16_t* os_a2w(const char* src, char16_t* dst, unsigned int size) {
  if (!dst || size == 0) return nullptr;
  dst[0] = 0;
  if (!src) return nullptr;
  std::u16string w = detail::AnsiToWide(src, std::strlen(src));
  // With size 5, three characters pass (4 < 5) and four do not. On failure dst is left empty and
  // the result is null, whereas os_a2a returns dst in either case.
  if (w.size() + 1 >= size) return nullptr;
  std::memcpy(dst, w.c_str(), (w.size() + 1) * sizeof(char16_t));
  return dst;
}

char* os_w2a(const char16_t* src, char* dst, unsigned int size) {
  if (!dst || size == 0) return nullptr;
  dst[0] = 0;
  if (!src) return nullptr;
  std::string a;
  // A false result from WideToAnsi is treated like text that is too long: null is returned and dst
  // stays empty.
  if (!detail::WideToAnsi(src, WideLength(src), a) || a.size() + 1 >= size) return nullptr;
  std::memcpy(dst, a.c_str(), a.size() + 1);
  return dst;
}

// Changes the text in place and leaves its length alone. Entries at the same index of the two
// tables belong together, so both must keep the same order: 0x84 at index 0 becomes 0xE4, or the
// reverse for the other direction.
char16_t* os_umlauts(OS_UMLAUT_E kind, char16_t* text) {
  static const char16_t kDos[7] = {0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A, 0xE1};
  static const char16_t kLatin1[7] = {0xE4, 0xF6, 0xFC, 0xC4, 0xD6, 0xDC, 0xDF};
  if (!text || (kind != OS_UMLAUT_DOS2LATIN1 && kind != OS_UMLAUT_LATIN12DOS)) return text;
  const char16_t* from = kind == OS_UMLAUT_DOS2LATIN1 ? kDos : kLatin1;
  const char16_t* to = kind == OS_UMLAUT_DOS2LATIN1 ? kLatin1 : kDos;
  for (char16_t* p = text; *p; ++p)
    for (int k = 0; k < 7; ++k)
      if (*p == from[k]) {
        *p = to[k];
        break;
      }
  return text;
}

char16_t* os_uuid(char16_t* buffer, int size) {
  if (!buffer) return nullptr;
  if (size > 0) buffer[0] = 0;
  unsigned char b[16];
  if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) return nullptr;
  // Only the high four bits are fixed, the rest stay random: 0xAB becomes 0x4B. In the same way
  // the next line turns 0xFF into 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4, random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[40];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  // 32 digits and 4 hyphens need 37 units with the terminator. A smaller buffer gives null, and
  // holds an empty text if its size is above 0.
  if (size <= 36) return nullptr;
  for (int i = 0; i <= 36; ++i) buffer[i] = static_cast<char16_t>(text[i]);
  return buffer;
}

// ---- processes ----------------------------------------------------------------------------------

namespace {

// The words of a command line by the system's rules for a process's command line: blanks and
// tabs part words; double quotes group a stretch that holds blanks; 2n backslashes before a quote
// give n backslashes and the quote groups, 2n+1 give n backslashes and a literal quote; other
// backslashes stand for themselves. The program's own name (the first word) takes quotes only.
std::vector<std::string> CommandLineWords(const std::u16string& line) {
  std::vector<std::string> words;
  std::u16string word;
  bool inWord = false;
  bool quoted = false;
  std::size_t i = 0;
  const auto isBlank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  const auto finish = [&] {
    words.push_back(detail::WideToUtf8(word.data(), word.size()));
    word.clear();
    inWord = false;
  };
  while (i < line.size() && isBlank(line[i])) ++i;
  // The program's name: a quoted stretch or everything up to the first blank.
  if (i < line.size()) {
    inWord = true;
    // Quotes are dropped and what follows directly is joined on, so "a b"c gives the one word a
    // bc. Backslashes have no special meaning in this first word.
    for (; i < line.size(); ++i) {
      if (line[i] == u'"') {
        quoted = !quoted;
      } else if (!quoted && isBlank(line[i])) {
        break;
      } else {
        word.push_back(line[i]);
      }
    }
    finish();
    quoted = false;
  }
  while (i < line.size()) {
    const char16_t c = line[i];
    if (!quoted && isBlank(c)) {
      if (inWord) finish();
      ++i;
      continue;
    }
    // Set even when only quotes follow, so that "" yields an empty argument instead of vanishing.
    inWord = true;
    if (c == u'\\') {
      std::size_t n = 0;
      while (i < line.size() && line[i] == u'\\') ++n, ++i;
      if (i < line.size() && line[i] == u'"') {
        // Three backslashes and a quote give one backslash and a literal quote. With two, one
        // backslash is added and the quote is left for the next round, where it opens or closes a
        // group.
        word.append(n / 2, u'\\');
        if (n % 2) {
          word.push_back(u'"');
          ++i;
        }
      } else {
        word.append(n, u'\\');
      }
      continue;
    }
    if (c == u'"') {
      // A doubled quote inside a quoted stretch stands for one quote.
      if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
        word.push_back(u'"');
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    word.push_back(c);
    ++i;
  }
  // The end of the line closes the last word, even if its quote was never closed.
  if (inWord) finish();
  return words;
}

// Whether a program of this name can be started: a path as it stands, a bare name from PATH.
bool IsProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The bound includes the end so that a closing colon counts as one more empty entry. An empty
  // entry means the current folder: "/a::/b" is searched as "/a", "." and "/b".
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = end > start ? folders.substr(start, end - start) : std::string(".");
    if (access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// Returns 0 once the program has started or, with flag 16, has ended; its own exit status is not
// passed on. A null command gives -1, other failures an error number. Flags 1, 2 and 4 tie
// standard input, output and error to fixed file names in the current folder, after any change to
// workdir.
int os_execconsole(const char16_t* command, const char16_t* arguments, const char16_t* workdir,
                   unsigned int flags) {
  if (!command) return -1;
  CDirectoryStack saved;
  if (workdir && *workdir && os_chdir(workdir) != 0) {
    // Read before the message is printed, since the output itself may change errno.
    int e = os_errno();
    os_stderr(u"os_execconsole: chdir(%s) failed, errno=%i\n", workdir, e);
    return e;
  }
  struct Redirect {
    unsigned int bit;
    const char* name;
    int flags;
    int target;
    // The value -1 means not opened, so closeAll can run after any of the three steps and closes
    // just what was opened.
    int fd = -1;
  } redirects[3] = {{1, "stdin.txt", O_RDONLY, 0},
                    {2, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 1},
                    {4, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 2}};
  auto closeAll = [&] {
    for (auto& r : redirects)
      if (r.fd >= 0) close(r.fd);
  };
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (auto& r : redirects) {
    if (!(flags & r.bit)) continue;
    // The opened descriptor is closed when the child starts its program, but the copy that dup2
    // makes on the target number is not, so the program sees only the standard stream. stdin.txt
    // must already exist.
    r.fd = open(r.name, r.flags | O_CLOEXEC, 0666);
    if (r.fd < 0) {
      int e = errno;
      posix_spawn_file_actions_destroy(&actions);
      closeAll();
      return e;
    }
    posix_spawn_file_actions_adddup2(&actions, r.fd, r.target);
  }
  // The command line is split into words as the system's process start splits one (blanks part
  // words, double quotes group them, backslashes escape quotes) and the words are handed to the
  // program itself: no shell sees them, so no character of a name or argument runs anything.
  const std::u16string wideLine =
      std::u16string(command) + u" " + (arguments ? std::u16string(arguments) : std::u16string());
  std::vector<std::string> words = CommandLineWords(wideLine);
  if (words.empty()) {
    posix_spawn_file_actions_destroy(&actions);
    closeAll();
    return ENOENT;
  }
  // Only the program's name is a path for certain; backslashes in arguments may have another
  // meaning and stay.
  for (char& c : words[0])
    if (c == '\\') c = '/';
  // Without a wait the program runs as a grandchild: the shell that starts it ends at once and is
  // reaped below, so no thread of this library is left waiting for it. An asynchronous command's
  // standard input would be /dev/null; it gets the one set above. The words reach it as the
  // shell's positional parameters, which it passes on unread.
  const bool wait = flags & 16;
  // The shell puts the program in the background and ends at once, so it could not report a
  // missing program. The check is made here to give the caller ENOENT, as a waiting start would.
  if (!wait && !IsProgram(words[0])) {
    posix_spawn_file_actions_destroy(&actions);
    closeAll();
    return ENOENT;
  }
  std::vector<char*> argv;
  static char kShell[] = "/bin/sh";
  static char kDashC[] = "-c";
  static char kDetach[] = "exec 3<&0; \"$@\" <&3 3<&- &";
  static char kName[] = "sh";
  if (!wait) argv.insert(argv.end(), {kShell, kDashC, kDetach, kName});
  // argv holds pointers into words, so words must not change or go away before the spawn call
  // returns.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = wait ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                : posix_spawn(&pid, kShell, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies by now, so the parent's descriptors are no longer needed.
  closeAll();
  // The posix_spawn functions return the error number themselves; errno is not consulted.
  if (rc != 0) return rc;
  int status = 0;
  // A signal may interrupt the wait, which is then resumed. Without flag 16 the process reaped
  // here is the short-lived shell, and a failed wait still counts as a successful start.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return wait ? errno : 0;
  }
  return 0;
}

}  // namespace qel
