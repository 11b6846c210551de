#include "registry/hivestore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>

#include "registry/hivefile.h"
#include "registry/registry.h"
#include "win32/files.h"

namespace velmora::registry {

namespace {

const char* const kHiveFiles[] = {"classes_root.reg", "current_user.reg", "local_machine.reg"};

struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{};
  timespec ctime{};
  bool operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// The file a cached hive was read from stays open: its inode cannot then be reused by a
// later version of the hive, so a different inode number always means a new version,
// however close together two writes come.
struct CachedHive {
  bool loaded = false;
  bool exists = false;
  FileStamp stamp;
  int fd = -1;
  std::unique_ptr<RegKey> root;

  CachedHive() = default;
  CachedHive(const CachedHive&) = delete;
  CachedHive& operator=(const CachedHive&) = delete;

  void Hold(int newFd) {
    if (fd >= 0) ::close(fd);
    fd = newFd;
  }
  ~CachedHive() { Hold(-1); }
};

std::mutex g_mutex;
std::map<std::string, CachedHive> g_hives;  // by file path
std::function<bool(const std::string&)> g_beforeRename;

FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  return s;
}

bool ReadWhole(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, size_t(n));
  }
}

bool WriteWhole(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// Brings the cached hive up to date with its file. A file that cannot be parsed is
// reported as corrupt rather than treated as empty, so that no write replaces it.
LONG Refresh(const std::string& path, CachedHive& hive) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return ERROR_CANTREAD;
    if (!hive.loaded || hive.exists) {
      hive.root = std::make_unique<RegKey>();
      hive.exists = false;
      hive.loaded = true;
      hive.Hold(-1);
    }
    return ERROR_SUCCESS;
  }
  FileStamp stamp = StampOf(st);
  if (hive.loaded && hive.exists && hive.stamp == stamp) return ERROR_SUCCESS;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Refresh(path, hive) : ERROR_CANTREAD;
  std::string text;
  bool ok = ReadWhole(fd, text);
  // The stamp of what was actually read: the file may have been replaced meanwhile.
  if (ok && ::fstat(fd, &st) == 0) stamp = StampOf(st);
  if (!ok) {
    ::close(fd);
    return ERROR_CANTREAD;
  }
  std::unique_ptr<RegKey> root = ParseHive(text);
  if (!root) {
    ::close(fd);
    hive.loaded = false;
    return ERROR_REGISTRY_CORRUPT;
  }
  hive.Hold(fd);
  hive.root = std::move(root);
  hive.exists = true;
  hive.stamp = stamp;
  hive.loaded = true;
  return ERROR_SUCCESS;
}

std::string HivePath(HiveId id) { return RegistryDirectory() + "/" + kHiveFiles[int(id)]; }

class HiveLock {
 public:
  explicit HiveLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~HiveLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

LONG Persist(const std::string& fileName, const std::string& path, CachedHive& hive) {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  std::string temp = path + ".new." + std::to_string(::getpid()) + "." + std::to_string(counter++) + "." +
                     std::to_string(rd());
  int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return ERROR_CANTWRITE;
  bool ok = WriteWhole(fd, SerializeHive(*hive.root)) && ::fsync(fd) == 0;
  if (ok && g_beforeRename) ok = g_beforeRename(fileName);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return ERROR_REGISTRY_IO_FAILED;
  }
  // The folder is not flushed: after a crash the rename may be lost, but either version
  // found is complete, and flushing it would double the cost of every change.
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    hive.stamp = StampOf(st);
    hive.exists = true;
    hive.Hold(fd);
  } else {
    ::close(fd);
    hive.loaded = false;
  }
  return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryDirectory() {
  if (const char* dir = std::getenv("VELMORA_REGISTRY_DIR"); dir && *dir) return dir;
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = "/tmp";
  }
  return base + "/velmora/registry";
}

void SetBeforeRenameHook(std::function<bool(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_beforeRename = std::move(hook);
}

void DiscardCachedHives() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hives.clear();
}

LONG ReadHive(HiveId id, const std::function<LONG(const RegKey&)>& f) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string path = HivePath(id);
  CachedHive& hive = g_hives[path];
  if (LONG rc = Refresh(path, hive); rc != ERROR_SUCCESS) return rc;
  return f(*hive.root);
}

LONG WriteHive(HiveId id, const std::function<LONG(RegKey&, bool&)>& f) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string dir = RegistryDirectory();
  std::string fileName = kHiveFiles[int(id)];
  std::string path = dir + "/" + fileName;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  HiveLock fileLock(path + ".lock");
  if (!fileLock.ok()) return ERROR_ACCESS_DENIED;
  CachedHive& hive = g_hives[path];
  if (LONG rc = Refresh(path, hive); rc != ERROR_SUCCESS) return rc;
  bool changed = false;
  LONG rc = f(*hive.root, changed);
  if (rc != ERROR_SUCCESS || !changed) return rc;
  // New files that writers died with: with the hive lock held no other writer is half-way.
  win32::RemoveStaleTemporaries(dir, fileName + ".new.");
  rc = Persist(fileName, path, hive);
  // After a failed write the memory no longer matches the file: read it again.
  if (rc != ERROR_SUCCESS) hive.loaded = false;
  return rc;
}

}  // namespace velmora::registry
