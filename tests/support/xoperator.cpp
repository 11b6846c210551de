/*
 * Runs xdotool and import as child processes against a private X display and hands back what they
 * did or printed. XDo and XShot start theirs through SpawnProcess and go by the exit code; XQuery
 * spawns its own so that it can catch stdout in a pipe, and XGeometry parses that text. The file
 * readers at the end let a test wait for a program's output.
 */
#include "support/xoperator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace velmora::test {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> XdotoolCommand(const std::vector<std::string>& args) {
  std::vector<std::string> command{"/usr/bin/xdotool"};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

}  // namespace

int XDo(const XvfbDisplay& display, const std::vector<std::string>& args, int settleMs) {
  const int code = WaitProcess(SpawnProcess(XdotoolCommand(args), {"DISPLAY=" + display.Name()}), 30);
  if (code != 0) ADD_FAILURE() << "xdotool " << (args.empty() ? "" : args.front()) << " ended with " << code;
  std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  // Counts on across displays and tests in this process, so later pictures don't overwrite
  // step1.png, step2.png; it moves only while the folder is set.
  static int step = 0;
  if (const char* folder = std::getenv("VELMORA_OPERATOR_SHOTS"))
    XShot(display, fs::path(folder) / ("step" + std::to_string(++step) + ".png"));
  return code;
}

std::string XQuery(const XvfbDisplay& display, const std::vector<std::string>& args) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  const std::vector<std::string> command = XdotoolCommand(args);
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string displayEntry = "DISPLAY=" + display.Name();
  std::vector<char*> envp;
  // The inherited DISPLAY is left out, since a lookup takes the first match and could find it
  // before ours.
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("DISPLAY=", 0) != 0) envp.push_back(*e);
  envp.push_back(const_cast<char*>(displayEntry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must close before the read loop, or read would never see the end of the
  // output.
  close(pipeEnds[1]);
  std::string out;
  if (spawned == 0) {
    char buffer[512];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(got));
    WaitProcess(pid, 30);
  }
  close(pipeEnds[0]);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool XShot(const XvfbDisplay& display, const fs::path& picture) {
  std::error_code ignored;
  // An older picture goes first, so that a file found afterwards was written by this run.
  fs::remove(picture, ignored);
  const pid_t pid =
      SpawnProcess({"/usr/bin/import", "-window", "root", picture.string()}, {"DISPLAY=" + display.Name()});
  return WaitProcess(pid, 60) == 0 && fs::exists(picture);
}

bool XGeometry(const XvfbDisplay& display, const std::string& window, XWindowGeometry& geometry) {
  const std::string text = XQuery(display, {"getwindowgeometry", window});
  // "Position: 40,25" gives x 40 and y 25. On false, geometry may already hold the position.
  const size_t at = text.find("Position: ");
  const size_t size = text.find("Geometry: ");
  if (at == std::string::npos || size == std::string::npos) return false;
  return std::sscanf(text.c_str() + at, "Position: %d,%d", &geometry.x, &geometry.y) == 2 &&
         std::sscanf(text.c_str() + size, "Geometry: %dx%d", &geometry.width, &geometry.height) == 2;
}

std::string WholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WaitForText(const fs::path& file, const std::string& word, int seconds) {
  // Twenty looks a second: 3 seconds make 60 reads. A file not there yet reads as empty, and a
  // limit of 0 answers false without looking.
  for (int i = 0; i < seconds * 20; ++i) {
    if (WholeFile(file).find(word) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace velmora::test
