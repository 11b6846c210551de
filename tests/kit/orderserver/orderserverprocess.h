// The stand-in order server program as a child process of a test or benchmark: it prints the
// port it listens on as its first line and ends when its input closes. The including target
// defines ORDERSERVER_PROGRAM.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orderservertest {

class OrderServerProcess {
 public:
  // Starts the program with args after its name and reads the port it prints.
  explicit OrderServerProcess(std::vector<std::string> args) {
    int in[2], output[2];
    if (pipe(in) != 0 || pipe(output) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    args.insert(args.begin(), ORDERSERVER_PROGRAM);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, ORDERSERVER_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(output[1]);
    m_input = in[1];
    m_output = output[0];
    m_port = ReadPort();
  }
  ~OrderServerProcess() { Stop(); }
  OrderServerProcess(const OrderServerProcess&) = delete;
  OrderServerProcess& operator=(const OrderServerProcess&) = delete;

  // The port it listens on; 0 when it never said within 20 seconds.
  unsigned Port() const { return m_port; }

  // Ends it and tells whether it ended by itself, with status 0, within ten seconds.
  bool Stop() {
    if (m_pid <= 0) return false;
    close(m_input);
    close(m_output);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return false;
  }

 private:
  unsigned ReadPort() {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
      pollfd p{m_output, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char c;
      if (read(m_output, &c, 1) != 1) break;
      if (c == '\n') return unsigned(std::strtoul(line.c_str(), nullptr, 10));
      line += c;
    }
    return 0;
  }

  pid_t m_pid = -1;
  int m_input = -1;
  int m_output = -1;
  unsigned m_port = 0;
};

}  // namespace orderservertest
