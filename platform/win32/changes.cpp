/*
 * Implements folder change notifications on top of inotify. FindFirstChangeNotificationW checks
 * its arguments and starts a ChangeWatch, which sets up the watches and then a worker thread. The
 * worker reads events, adds watches for new subfolders and signals the handle when an event fits
 * the filter. FindNextChangeNotification rearms it, and a change that came in between signals it
 * again at once. The signal flags are shared with waiting threads and guarded by WaitMutex().
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "win32/errors.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

namespace {

constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// The result is wider than the filter: inotify cannot be asked for files or folders alone, and a
// subtree watch needs creation events for itself. Covered later drops what the caller did not ask
// for.
uint32_t InotifyMask(DWORD filter, bool subtree) {
  uint32_t mask = 0;
  if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME)) mask |= kNameEvents;
  if (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY)) mask |= IN_ATTRIB;
  if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) mask |= IN_MODIFY | IN_CLOSE_WRITE;
  if (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) mask |= IN_ACCESS;
  if (filter & FILE_NOTIFY_CHANGE_CREATION) mask |= IN_CREATE;
  // New folders must be seen to be watched, whatever the filter asks for.
  if (subtree) mask |= IN_CREATE | IN_MOVED_TO;
  return mask | IN_ONLYDIR;
}

// Whether an event is one the caller's filter covers.
bool Covered(uint32_t event, DWORD filter) {
  const bool isDir = event & IN_ISDIR;
  if (event & kNameEvents) {
    if (filter & (isDir ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME)) return true;
    // Creation counts under its own flag as well, even when the filter leaves out name changes.
    if ((event & IN_CREATE) && (filter & FILE_NOTIFY_CHANGE_CREATION)) return true;
  }
  if ((event & IN_ATTRIB) && (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY)))
    return true;
  if ((event & (IN_MODIFY | IN_CLOSE_WRITE)) &&
      (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)))
    return true;
  return (event & IN_ACCESS) && (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS);
}

class ChangeWatch : public win32::Waitable {
 public:
  ~ChangeWatch() override {
    // The byte in the pipe wakes the worker from poll. It must be joined before the descriptors
    // are closed, as it still uses them.
    if (worker_.joinable()) {
      const char stop = 1;
      [[maybe_unused]] ssize_t n = ::write(wake_[1], &stop, 1);
      worker_.join();
    }
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
  }

  // Errno on failure.
  bool Start(const std::string& root, bool subtree, DWORD filter) {
    subtree_ = subtree;
    filter_ = filter;
    mask_ = InotifyMask(filter, subtree);
    inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return false;
    if (!Watch(root)) return false;
    if (subtree_) WatchBelow(root);
    // Starts last: folders_ passes to the worker without a lock, and changes made after Start
    // returns already meet a watch.
    worker_ = std::thread([this] { Run(); });
    return true;
  }

  bool IsSignaled(DWORD) const override { return signaled_; }

  // Called with WaitMutex() held.
  void Rearm() {
    // Of two changes before a rearm, the first sets signaled_ and the second pending_. This rearm
    // therefore leaves the handle signaled, and the next one clears it if nothing new came.
    signaled_ = pending_;
    pending_ = false;
  }

 private:
  bool Watch(const std::string& folder) {
    const int wd = ::inotify_add_watch(inotify_, folder.c_str(), mask_);
    if (wd < 0) return false;
    folders_[wd] = folder;
    return true;
  }

  void WatchBelow(const std::string& folder) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      // Linked folders are left out, which keeps the walk inside the tree and out of link cycles.
      // A folder that cannot be watched is passed over.
      if (it->is_directory(ec) && !it->is_symlink(ec)) Watch(it->path().string());
    }
  }

  void Signal() {
    std::lock_guard lock(win32::WaitMutex());
    if (signaled_) {
      pending_ = true;
    } else {
      signaled_ = true;
      win32::NotifyWaiters();
    }
  }

  void Run() {
    alignas(inotify_event) char buffer[16384];
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The stop byte is looked at first, so a steady flow of events cannot delay the destructor.
      if (fds[1].revents) return;
      // A broken watch descriptor would wake poll at once for ever: the worker ends instead.
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n < 0 && errno != EINTR && errno != EAGAIN) return;
      if (n <= 0) continue;
      bool covered = false;
      for (ssize_t at = 0; at < n;) {
        // One read returns several events of different lengths; len counts the name bytes that
        // follow the fixed part.
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += ssize_t(sizeof(inotify_event) + event->len);
        // The kernel has dropped this watch, for instance because its folder was deleted, so the
        // descriptor no longer names a folder.
        if (event->mask & IN_IGNORED) {
          folders_.erase(event->wd);
          continue;
        }
        // Events were lost and nobody can tell which, so a change is reported to be on the sure
        // side.
        if (event->mask & IN_Q_OVERFLOW) {
          covered = true;
          continue;
        }
        if (subtree_ && (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len) {
          auto folder = folders_.find(event->wd);
          if (folder != folders_.end()) {
            const std::string path = folder->second + "/" + event->name;
            // Folders may have been made inside the new one before its watch existed, so what is
            // already there is walked too.
            if (Watch(path)) WatchBelow(path);
          }
        }
        covered = covered || Covered(event->mask, filter_);
      }
      if (covered) Signal();
    }
  }

  bool subtree_ = false;
  DWORD filter_ = 0;
  uint32_t mask_ = 0;
  int inotify_ = -1;
  int wake_[2] = {-1, -1};
  std::map<int, std::string> folders_;  // the worker's own once it runs
  std::thread worker_;
  bool signaled_ = false;  // guarded by WaitMutex()
  bool pending_ = false;
};

}  // namespace

HANDLE FindFirstChangeNotificationW(LPCWSTR path, BOOL watchSubtree, DWORD filter) {
  if (!path || !*path || filter == 0 || (filter & ~DWORD(0x17F))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string os = win32::ToOsPath(path);
  struct stat st;
  if (::stat(os.c_str(), &st) != 0) {
    win32::SetLastErrorFromErrno(errno, os.c_str());
    return INVALID_HANDLE_VALUE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  auto watch = std::make_shared<ChangeWatch>();
  if (!watch->Start(os, watchSubtree, filter)) {
    win32::SetLastErrorFromErrno(errno, os.c_str());
    return INVALID_HANDLE_VALUE;
  }
  return win32::AddHandle(watch);
}

BOOL FindNextChangeNotification(HANDLE change) {
  auto watch = win32::FindHandleAs<ChangeWatch>(change);
  if (!watch) return FALSE;
  // The worker sets the same flags under this mutex; without it a change arriving during the rearm
  // could be lost.
  std::lock_guard lock(win32::WaitMutex());
  watch->Rearm();
  return TRUE;
}

BOOL FindCloseChangeNotification(HANDLE change) {
  // The type is checked first so that a handle of another kind is refused and not closed.
  if (!win32::FindHandleAs<ChangeWatch>(change)) return FALSE;
  return CloseHandle(change);
}
