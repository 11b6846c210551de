#include "support/xvfbdisplay.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace velmora::test {

namespace fs = std::filesystem;

pid_t SpawnProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  if (args.empty()) return -1;
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& mine : env)
      if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1)) replaced = true;
    if (!replaced) envp.push_back(*e);
  }
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

int WaitProcess(pid_t pid, int limitSeconds) {
  if (pid <= 0) return -1;
  int status = 0;
  for (int i = 0; i < limitSeconds * 20; ++i) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

void StopProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  WaitProcess(pid, 10);
}

namespace {

// Whether a server takes connections on the socket: the file alone may be one a server killed
// before left behind, which the new server replaces only after it has written its lock.
bool AcceptsConnections(const fs::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket.string();
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool accepted = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return accepted;
}

// The process named in a display's lock file, which the server holding the display writes.
pid_t LockHolder(const fs::path& lock) {
  std::ifstream in(lock);
  long pid = -1;
  if (!(in >> pid)) return -1;
  return pid_t(pid);
}

}  // namespace

XvfbDisplay::XvfbDisplay(const std::string& screen, int offset) {
  int display = 90 + (int)((getpid() + offset) % 400);
  // Another run's server can take the number between the look at its lock and the start of ours,
  // which then exits: the display is ours only once its lock names our server.
  for (int attempt = 0; attempt < 8 && !m_ready; ++attempt, ++display) {
    while (fs::exists("/tmp/.X" + std::to_string(display) + "-lock")) ++display;
    m_name = ":" + std::to_string(display);
    m_server = SpawnProcess({"/usr/bin/Xvfb", m_name, "-screen", "0", screen, "-nolisten", "tcp"});
    if (m_server <= 0) return;
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
    const fs::path lock = "/tmp/.X" + std::to_string(display) + "-lock";
    bool exited = false;
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (waitpid(m_server, &status, WNOHANG) == m_server) {
        exited = true;
        break;
      }
      if (LockHolder(lock) == m_server && AcceptsConnections(socket)) {
        m_ready = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (exited) m_server = -1;
    if (!m_ready && !exited) return;  // started but never ready: left to the destructor
  }
}

XvfbDisplay::~XvfbDisplay() { StopProcess(m_server); }

int RunSelfOnDisplay(const XvfbDisplay& display, const std::string& filter, const fs::path& folder,
                     int limitSeconds) {
  if (!display.Ready()) return -1;
  const pid_t child = SpawnProcess({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + filter,
                                    "--gtest_also_run_disabled_tests"},
                                   {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb",
                                    std::string(kScreenshotDirVariable) + "=" + folder.string()});
  return child > 0 ? WaitProcess(child, limitSeconds) : -1;
}

}  // namespace velmora::test
