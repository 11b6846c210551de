// The grid under a real X server: the screenshot test runs again in a child process on a
// display of Xvfb's and leaves its pictures in the build folder's test artefacts.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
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

// The child's exit code; it is killed when it has not ended within the limit.
int WaitExit(pid_t pid, int limitSeconds) {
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

TEST(GridScreenshots, AFilledGridAndAnOpenEditorUnderXvfb) {
  if (std::getenv("VELMORA_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child";
  int display = 90 + (int)(getpid() % 400);
  while (fs::exists("/tmp/.X" + std::to_string(display) + "-lock")) ++display;
  const std::string name = ":" + std::to_string(display);
  const pid_t server = Spawn({"/usr/bin/Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {});
  ASSERT_GT(server, 0) << "Xvfb did not start";
  const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
  for (int i = 0; i < 200 && !fs::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool ready = fs::exists(socket);
  const fs::path folder = fs::path(ARTEFACTS_DIR) / "grid";
  fs::create_directories(folder);
  for (const char* file : {"grid_filled.png", "grid_editor.png"}) fs::remove(folder / file);
  int result = -1;
  if (ready) {
    const pid_t child =
        Spawn({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=GridTest.Screenshots"},
              {"DISPLAY=" + name, "QT_QPA_PLATFORM=xcb", "VELMORA_SCREENSHOT_DIR=" + folder.string()});
    result = child > 0 ? WaitExit(child, 120) : -1;
  }
  kill(server, SIGTERM);
  WaitExit(server, 10);
  ASSERT_TRUE(ready) << "Xvfb did not open its display";
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(fs::exists(folder / "grid_filled.png"));
  EXPECT_TRUE(fs::exists(folder / "grid_editor.png"));
}

}  // namespace
